// Shapes from the data server: the two request slots and the queue behind
// them, the CRC check of every record with its one retry, cancellations,
// answers the table of contents does not list, and the decoding of the
// table of contents itself.

#include "ShapeTestSupport.h"

#include "engine/foundation/util/Log.h"
#include "engine/shapes/shptoc/ShapeTocHandler.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using korvaneNet::ShapeTocHandler;
using shapebuilder::ShapeCollection;

namespace {

// A protocol that records its requests and sends or refuses them as the
// test says, without a network.
class ScriptedProtocol : public korvaneNet::KorvaneClientProtocol {
public:
  ScriptedProtocol() : KorvaneClientProtocol(new korvaneNet::ClientConnectionData(), false) {}
  ~ScriptedProtocol() override { shutdown(); }
  bool requestResource(std::string type, std::string item, bool useCache) override {
    if (succeed)
      requested.push_back(type + "/" + item + (useCache ? "" : " (server)"));
    return succeed;
  }
  std::vector<std::string> requested;
  bool succeed = true;
};

std::string item(std::uint32_t shape) {
  return korvaneNet::StringEncoding<korvaneNet::ShapeTocDataRequest>::encode(
      korvaneNet::ShapeTocDataRequest(shape));
}

std::string req(std::uint32_t shape) { return "shapetoc/" + item(shape); }

// What fn writes to the log, captured only while it runs so that failures
// of the test itself still show.
std::string logOf(const std::function<void()>& fn) {
  testsupport::LogCapture log;
  fn();
  return log.out() + log.err();
}

std::size_t countOf(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

std::string recordOf(std::uint32_t shape) { return "record of shape " + std::to_string(shape); }

// Shapes 1 to 6 in a TOC1 collection.
ShapeCollection collection() {
  ShapeCollection c;
  for (std::uint32_t shape = 1; shape <= 6; ++shape)
    c.addShape("", {"Peaks"}, "shape " + std::to_string(shape), shape, 0, recordOf(shape));
  return c;
}

class ShapeTocHandlerTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_savedInfo = DEBUG_INFO_LEVEL.load();
    DEBUG_INFO_LEVEL = 100;
    m_handler.setTocFile(collection().toc());
    m_handler.setCallback([this](unsigned shape, std::string data) {
      if (onDelivery)
        onDelivery();
      delivered.emplace_back(shape, std::move(data));
    });
    m_handler.setConnection(&m_protocol);
  }
  void TearDown() override { DEBUG_INFO_LEVEL = m_savedInfo; }

  // An answer as the dispatch hands it over: four bytes of packet in front.
  bool answer(std::uint32_t shape, const std::string& record) {
    const std::string bytes = "head" + record;
    return m_handler.handleResource("shapetoc", item(shape),
                                    utils::ByteBuffer::copyOf(bytes.data(), bytes.size()), 4);
  }
  std::vector<std::string> takeRequests() {
    std::vector<std::string> r;
    r.swap(m_protocol.requested);
    return r;
  }

  int m_savedInfo = 0;
  ScriptedProtocol m_protocol;
  ShapeTocHandler m_handler;
  std::vector<std::pair<unsigned, std::string>> delivered;
  std::function<void()> onDelivery;
};

using Delivered = std::vector<std::pair<unsigned, std::string>>;
using Shapes = std::vector<std::uint32_t>;
using Requests = std::vector<std::string>;

} // namespace

TEST(ShapeTocItems, OnlyShapeItemsAreClaimed) {
  ShapeTocHandler handler;
  EXPECT_EQ(handler.getSupportedType(), "shapetoc");
  EXPECT_FALSE(handler.hasSpecificSupportedItem());
  EXPECT_EQ(item(1), "00000001");
  const struct {
    const char* item;
    bool claimed;
  } cases[] = {{"00000001", true}, {"1", true}, {"ffffffff", true}, {"tocfile", false},
               {"", false},        {"100000000", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(handler.supportsItem(c.item), c.claimed) << c.item;
    EXPECT_EQ(handler.supportsResource("shapetoc", c.item), c.claimed) << c.item;
  }
  EXPECT_FALSE(handler.supportsResource("cell_request", "00000001"));
}

TEST(ShapeTocItems, TypeNamesAndTheSingleton) {
  EXPECT_EQ(korvaneNet::shapelib_toc_network_type_id(), "shapetoc");
  EXPECT_EQ(korvaneNet::network_type_id<shptoc::TocFile>(), "shapetoc");
  EXPECT_EQ(korvaneNet::network_type_id<korvaneNet::ShapeTocDataRequest>(), "shapetoc");
  ShapeTocHandler* instance = ShapeTocHandler::getInstance();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(ShapeTocHandler::getInstance(), instance);
  // The shared form does not own it.
  ShapeTocHandler::getSharedInstance().reset();
  EXPECT_EQ(ShapeTocHandler::getSharedInstance().get(), instance);
  EXPECT_EQ(instance->getFreeSlots(), 2);
}

TEST(ShapeTocDeserialize, ReadsTheWholePayloadAsATableOfContents) {
  ShapeCollection c = collection();
  const std::string toc1 = shapebuilder::encodeToc(c.toc(), 1);
  const std::string toc2 = shapebuilder::encodeToc(c.toc(), 2);
  // A table without groups ends in its group count: one that claims far
  // more groups than the bytes hold.
  shptoc::TocFile bare;
  bare.setSpatialReference("+proj=longlat");
  std::string lying = shapebuilder::encodeToc(bare, 2);
  lying.replace(lying.size() - 4, 4, std::string(4, '\xff'));
  const struct {
    const char* name;
    std::string bytes;
    bool ok;
    std::size_t groups;
  } cases[] = {
      {"empty payload", "", true, 0},
      {"TOC1", toc1, true, 1},
      {"TOC2", toc2, true, 1},
      {"cut short", toc1.substr(0, toc1.size() - 3), false, 1},
      {"FourCC not reversed", "TOC1" + toc1.substr(4), false, 0},
      {"group count past the bytes", lying, false, 0},
  };
  for (const auto& cs : cases) {
    shptoc::TocFile toc;
    toc.setSpatialReference("left over");
    toc.getRootGroup("XX").entries().push_back(shapetest::entry("old", 99));
    utils::ByteBuffer data = utils::ByteBuffer::copyOf(cs.bytes.data(), cs.bytes.size());
    EXPECT_EQ(shptoc::deserialize(data, toc), cs.ok) << cs.name;
    // Cleared first, whatever follows.
    EXPECT_EQ(toc.getGroups().count("XX"), 0u) << cs.name;
    EXPECT_EQ(toc.getGroups().size(), cs.groups) << cs.name;
    if (cs.ok && cs.groups) {
      EXPECT_EQ(toc.getChecksumForShape(3), c.toc().getChecksumForShape(3)) << cs.name;
    }
  }
}

TEST_F(ShapeTocHandlerTest, TwoSlotsAndEachAnswerSendsTheNext) {
  for (std::uint32_t shape : {1u, 2u, 3u})
    m_handler.enqueueRequest(shape, 1.0f);
  EXPECT_EQ(takeRequests(), (Requests{req(1), req(2)}));
  EXPECT_EQ(m_handler.getQueuedShapes(), Shapes{3});
  EXPECT_EQ(m_handler.getShapesInFlight(), (Shapes{1, 2}));
  EXPECT_EQ(m_handler.getFreeSlots(), 0);

  bool handled = false;
  const std::string log = logOf([&] { handled = answer(2, recordOf(2)); });
  EXPECT_TRUE(handled);
  EXPECT_EQ(takeRequests(), Requests{req(3)});
  // Exactly the bytes after the offset.
  EXPECT_EQ(delivered, (Delivered{{2, recordOf(2)}}));
  const std::string size = std::to_string(recordOf(2).size());
  EXPECT_EQ(countOf(log, "received TOC data: 2 with size " + size + "\n"), 1u) << log;

  EXPECT_TRUE(answer(1, recordOf(1)));
  EXPECT_TRUE(answer(3, recordOf(3)));
  EXPECT_EQ(takeRequests(), Requests{});
  EXPECT_EQ(m_handler.getFreeSlots(), 2);
  EXPECT_EQ(delivered.size(), 3u);
}

TEST_F(ShapeTocHandlerTest, QueueOrdersByPriorityThenArrival) {
  // Lowest priority first; equal ones in the order queued.
  m_handler.releaseConnection(&m_protocol);
  const std::pair<std::uint32_t, float> requests[] = {{10, 1.0f}, {11, 0.5f}, {12, 1.0f},
                                                      {13, 2.0f}, {14, 0.5f}, {15, 1.0f}};
  for (const auto& r : requests)
    m_handler.enqueueRequest(r.first, r.second);
  // Nothing goes out without a connection.
  EXPECT_EQ(m_handler.getQueuedShapes(), (Shapes{11, 14, 10, 12, 15, 13}));
  EXPECT_EQ(takeRequests(), Requests{});
  m_handler.setConnection(&m_protocol);
  m_handler.enqueueRequest(16, 0.25f);
  EXPECT_EQ(takeRequests(), (Requests{req(16), req(11)}));
  EXPECT_EQ(m_handler.getQueuedShapes(), (Shapes{14, 10, 12, 15, 13}));
}

// A run of requests queues as the same requests one by one would: behind
// those of its priority, in its order, the free slots sent at once.
TEST_F(ShapeTocHandlerTest, ARunOfRequestsQueuesInItsOrder) {
  m_handler.enqueueRequest(5, 1.0f);
  m_handler.enqueueRequest(6, 0.5f);
  EXPECT_EQ(takeRequests(), (Requests{req(5), req(6)}));
  m_handler.enqueueRequest(7, 1.0f);
  m_handler.enqueueRequests({}, 1.0f);
  m_handler.enqueueRequests({1, 2, 3, 2}, 1.0f);
  m_handler.enqueueRequests({4}, 0.5f);
  EXPECT_EQ(takeRequests(), Requests{});
  EXPECT_EQ(m_handler.getQueuedShapes(), (Shapes{4, 7, 1, 2, 3, 2}));
  EXPECT_TRUE(answer(5, recordOf(5)));
  EXPECT_TRUE(answer(6, recordOf(6)));
  EXPECT_EQ(takeRequests(), (Requests{req(4), req(7)}));
  EXPECT_EQ(m_handler.getQueuedShapes(), (Shapes{1, 2, 3, 2}));
  m_handler.enqueueRequests({6, 5}, 1.0f);
  EXPECT_TRUE(answer(4, recordOf(4)));
  EXPECT_EQ(takeRequests(), Requests{req(1)});
  EXPECT_EQ(m_handler.getQueuedShapes(), (Shapes{2, 3, 2, 6, 5}));
  EXPECT_EQ(m_handler.getShapesInFlight(), (Shapes{1, 7}));
}

TEST_F(ShapeTocHandlerTest, ARefusedRequestStaysFirstInTheQueue) {
  m_protocol.succeed = false;
  m_handler.enqueueRequest(1, 1.0f);
  m_handler.enqueueRequest(2, 1.0f);
  EXPECT_EQ(m_handler.getQueuedShapes(), (Shapes{1, 2}));
  EXPECT_EQ(m_handler.getFreeSlots(), 2);
  m_protocol.succeed = true;
  m_handler.enqueueRequest(3, 1.0f);
  EXPECT_EQ(takeRequests(), (Requests{req(1), req(2)}));
  EXPECT_EQ(m_handler.getQueuedShapes(), Shapes{3});
}

// A server that spoils every record: the first twenty records dropped for
// good are named in the log, then only each tenfold count.
TEST_F(ShapeTocHandlerTest, RecordsSpoiltTwiceAreLoggedBoundedly) {
  ShapeCollection many;
  for (std::uint32_t shape = 1; shape <= 300; ++shape)
    many.addShape("", {"Peaks"}, "shape " + std::to_string(shape), shape, 0, recordOf(shape));
  m_handler.setTocFile(many.toc());
  const std::string log = logOf([&] {
    for (std::uint32_t shape = 1; shape <= 300; ++shape) {
      answer(shape, "garbled");
      answer(shape, "garbled again");
    }
  });
  EXPECT_EQ(countOf(log, "CRC mismatched twice. ignoring"), 21u) << log;
  EXPECT_EQ(countOf(log, "TOC data shape 20 CRC mismatched twice. ignoring"), 1u) << log;
  EXPECT_EQ(countOf(log, "TOC data shape 21 CRC mismatched twice"), 0u) << log;
  EXPECT_EQ(countOf(log, "TOC data shape 200 CRC mismatched twice. ignoring (200 records so far; only each "
                         "tenfold count is logged)"),
            1u)
      << log;
  EXPECT_EQ(delivered, Delivered{});
}

TEST_F(ShapeTocHandlerTest, AWrongChecksumIsRetriedOnceAtTheServer) {
  m_handler.enqueueRequest(1, 1.0f);
  m_handler.enqueueRequest(2, 1.0f);
  m_handler.enqueueRequest(3, 1.0f);
  takeRequests();

  // First failure: not delivered; asked again behind the queue, past the
  // disk cache, once a slot is free.
  bool handled = false;
  std::string log = logOf([&] { handled = answer(1, "garbled"); });
  EXPECT_TRUE(handled);
  EXPECT_EQ(delivered, Delivered{});
  EXPECT_EQ(countOf(log, "TOC data shape 1 CRC mismatch. forcing a download"), 1u) << log;
  EXPECT_EQ(takeRequests(), Requests{req(3)});
  EXPECT_EQ(m_handler.getQueuedShapes(), Shapes{1});
  EXPECT_TRUE(answer(2, recordOf(2)));
  EXPECT_EQ(takeRequests(), Requests{req(1) + " (server)"});

  // Second failure: dropped for good, and the slot serves later shapes.
  log = logOf([&] { handled = answer(1, "garbled again"); });
  EXPECT_TRUE(handled);
  EXPECT_EQ(countOf(log, "TOC data shape 1 CRC mismatched twice. ignoring"), 1u) << log;
  EXPECT_EQ(m_handler.getFreeSlots(), 1);
  m_handler.enqueueRequest(4, 1.0f);
  m_handler.enqueueRequest(5, 1.0f);
  EXPECT_EQ(takeRequests(), (Requests{req(4)}));
  EXPECT_TRUE(answer(3, recordOf(3)));
  EXPECT_TRUE(answer(4, recordOf(4)));
  EXPECT_TRUE(answer(5, recordOf(5)));
  EXPECT_EQ(takeRequests(), (Requests{req(5)}));
  EXPECT_EQ(delivered, (Delivered{{2, recordOf(2)}, {3, recordOf(3)}, {4, recordOf(4)}, {5, recordOf(5)}}));
  EXPECT_EQ(m_handler.getFreeSlots(), 2);

  // A good record on the retry is delivered; a shape asked for later goes
  // through the disk cache again.
  m_handler.enqueueRequest(6, 1.0f);
  takeRequests();
  EXPECT_TRUE(answer(6, "garbled"));
  EXPECT_EQ(takeRequests(), Requests{req(6) + " (server)"});
  EXPECT_TRUE(answer(6, recordOf(6)));
  EXPECT_EQ(delivered.back(), std::make_pair(6u, recordOf(6)));
  m_handler.enqueueRequest(6, 1.0f);
  EXPECT_EQ(takeRequests(), Requests{req(6)});
}

TEST_F(ShapeTocHandlerTest, CancellationRequeuesTheShapesInFlight) {
  for (std::uint32_t shape : {9u, 4u, 7u, 8u})
    m_handler.enqueueRequest(shape, 1.0f);
  EXPECT_EQ(takeRequests(), (Requests{req(9), req(4)}));
  m_handler.notifyCanceledRequests();
  // Ascending ids, behind what waited already; nothing goes out yet.
  EXPECT_EQ(m_handler.getQueuedShapes(), (Shapes{7, 8, 4, 9}));
  EXPECT_EQ(m_handler.getShapesInFlight(), Shapes{});
  EXPECT_EQ(m_handler.getFreeSlots(), 2);
  EXPECT_EQ(takeRequests(), Requests{});
  m_handler.enqueueRequest(1, 1.0f);
  EXPECT_EQ(takeRequests(), (Requests{req(7), req(8)}));
  EXPECT_EQ(m_handler.getQueuedShapes(), (Shapes{4, 9, 1}));
}

// The database files its shapes anew and asks again for what they lack:
// the requests still waiting go, those on the connection are answered and
// delivered, and a shape that failed its check still goes past the disk
// cache when it is asked for again.
TEST_F(ShapeTocHandlerTest, DroppingTheQueueKeepsWhatIsInFlightAndARetryPastTheCache) {
  for (std::uint32_t shape : {1u, 2u, 3u, 4u})
    m_handler.enqueueRequest(shape, 1.0f);
  EXPECT_EQ(takeRequests(), (Requests{req(1), req(2)}));
  EXPECT_TRUE(answer(1, "garbled"));
  EXPECT_EQ(takeRequests(), Requests{req(3)});
  EXPECT_EQ(m_handler.getQueuedShapes(), (Shapes{4, 1}));

  m_handler.dropQueuedRequests();
  EXPECT_EQ(m_handler.getQueuedShapes(), Shapes{});
  EXPECT_EQ(m_handler.getShapesInFlight(), (Shapes{2, 3}));
  EXPECT_EQ(m_handler.getFreeSlots(), 0);
  EXPECT_TRUE(answer(2, recordOf(2)));
  EXPECT_EQ(takeRequests(), Requests{});
  EXPECT_EQ(m_handler.getFreeSlots(), 1);

  m_handler.enqueueRequests({1, 4}, 1.0f);
  EXPECT_EQ(takeRequests(), Requests{req(1) + " (server)"});
  EXPECT_TRUE(answer(3, recordOf(3)));
  EXPECT_TRUE(answer(1, recordOf(1)));
  EXPECT_EQ(takeRequests(), Requests{req(4)});
  EXPECT_EQ(delivered, (Delivered{{2, recordOf(2)}, {3, recordOf(3)}, {1, recordOf(1)}}));
}

TEST_F(ShapeTocHandlerTest, AnswersNobodyWaitsForGiveNoSlotBack) {
  // Late answers after a cancellation are not delivered and must not let
  // more than two requests onto the connection.
  m_handler.enqueueRequest(1, 1.0f);
  m_handler.enqueueRequest(2, 1.0f);
  m_handler.notifyCanceledRequests();
  m_handler.enqueueRequest(3, 1.0f);
  EXPECT_EQ(takeRequests(), (Requests{req(1), req(2), req(1), req(2)}));
  // The new requests of 1 and 2 are in flight; one late answer for 4 (never
  // asked for) and a good one for 1.
  EXPECT_TRUE(answer(4, recordOf(4)));
  EXPECT_EQ(m_handler.getFreeSlots(), 0);
  EXPECT_TRUE(answer(1, recordOf(1)));
  EXPECT_EQ(m_handler.getFreeSlots(), 0); // taken by 3 at once
  EXPECT_EQ(takeRequests(), Requests{req(3)});
  EXPECT_TRUE(answer(1, recordOf(1))); // the second answer for 1: nobody waits
  EXPECT_EQ(m_handler.getFreeSlots(), 0);
  EXPECT_EQ(delivered, (Delivered{{1, recordOf(1)}}));

  // A shape asked for twice is in flight twice and delivered twice.
  EXPECT_TRUE(answer(2, recordOf(2)));
  EXPECT_TRUE(answer(3, recordOf(3)));
  m_handler.enqueueRequest(5, 1.0f);
  m_handler.enqueueRequest(5, 1.0f);
  EXPECT_EQ(m_handler.getShapesInFlight(), (Shapes{5, 5}));
  EXPECT_TRUE(answer(5, recordOf(5)));
  EXPECT_TRUE(answer(5, recordOf(5)));
  EXPECT_EQ(m_handler.getFreeSlots(), 2);
  EXPECT_EQ(delivered.size(), 5u);
}

TEST_F(ShapeTocHandlerTest, ShapesTheTableOfContentsLacksGiveTheirSlotBack) {
  const struct {
    const char* name;
    bool emptyToc;
    const char* line;
  } cases[] = {
      {"unlisted shape", false, "is not in the table of contents. ignoring"},
      {"empty table of contents", true, "TOC contains no data!"},
  };
  for (const auto& c : cases) {
    ShapeTocHandler handler;
    ScriptedProtocol protocol;
    handler.setConnection(&protocol);
    handler.setTocFile(c.emptyToc ? shptoc::TocFile() : collection().toc());
    std::vector<unsigned> got;
    handler.setCallback([&got](unsigned shape, std::string) { got.push_back(shape); });
    for (std::uint32_t shape : {42u, 43u, 44u, 45u})
      handler.enqueueRequest(shape, 1.0f);
    // Empty records: their CRC is 0, what an empty table of contents gives.
    const std::string bytes = "head";
    bool results[2] = {true, true};
    const std::string log = logOf([&] {
      results[0] = handler.handleResource("shapetoc", item(42), utils::ByteBuffer::copyOf(bytes.data(), 4), 4);
      results[1] = handler.handleResource("shapetoc", item(43), utils::ByteBuffer::copyOf(bytes.data(), 4), 4);
    });
    EXPECT_FALSE(results[0]) << c.name;
    EXPECT_FALSE(results[1]) << c.name;
    EXPECT_EQ(countOf(log, c.line), 2u) << c.name << log;
    EXPECT_EQ(protocol.requested, (Requests{req(42), req(43), req(44), req(45)})) << c.name;
    EXPECT_EQ(got, std::vector<unsigned>{}) << c.name;
  }
}

TEST_F(ShapeTocHandlerTest, ShapesOfEveryLanguageTreeAreChecked) {
  // Shape 2 is only under the later key: it is checked against that tree's
  // checksum instead of being refused.
  ShapeCollection c;
  c.addShape("DE", {}, "Gipfel", 1, 0, recordOf(1));
  c.addShape("EN", {}, "Summit", 2, 0, recordOf(2));
  c.addShape("EN", {}, "Gipfel", 1, 0, recordOf(1));
  m_handler.setTocFile(c.toc());
  m_handler.enqueueRequest(1, 1.0f);
  m_handler.enqueueRequest(2, 1.0f);
  EXPECT_TRUE(answer(1, recordOf(1)));
  EXPECT_TRUE(answer(2, recordOf(2)));
  EXPECT_EQ(delivered, (Delivered{{1, recordOf(1)}, {2, recordOf(2)}}));
}

TEST_F(ShapeTocHandlerTest, ErrorsOfTheCallbackAreLoggedAndTheSlotStaysFree) {
  m_handler.enqueueRequest(1, 1.0f);
  m_handler.enqueueRequest(2, 1.0f);
  m_handler.enqueueRequest(3, 1.0f);
  takeRequests();
  bool handled[2] = {true, true};
  const std::string log = logOf([&] {
    onDelivery = [] { throw std::runtime_error("boom"); };
    handled[0] = answer(1, recordOf(1));
    onDelivery = [] { throw 7; };
    handled[1] = answer(2, recordOf(2));
  });
  EXPECT_FALSE(handled[0]);
  EXPECT_FALSE(handled[1]);
  EXPECT_EQ(countOf(log, "[e] unhandled and unexpected exception: boom\n"), 1u) << log;
  EXPECT_EQ(countOf(log, "[e] unhandled and unexpected exception\n"), 1u) << log;
  EXPECT_EQ(takeRequests(), Requests{req(3)});
  EXPECT_EQ(m_handler.getFreeSlots(), 1);
}

TEST_F(ShapeTocHandlerTest, TheConnectionIsSetOnce) {
  ScriptedProtocol other;
  std::string message;
  try {
    m_handler.setConnection(&other);
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "ShapeTocHandler::setConnection: connection already set");
  EXPECT_EQ(m_handler.getConnection(), &m_protocol);

  // Another protocol cannot release it; its own can, and its requests in
  // flight wait for the next connection.
  m_handler.enqueueRequest(1, 1.0f);
  m_handler.releaseConnection(&other);
  EXPECT_EQ(m_handler.getConnection(), &m_protocol);
  m_handler.releaseConnection(&m_protocol);
  EXPECT_EQ(m_handler.getConnection(), nullptr);
  EXPECT_EQ(m_handler.getQueuedShapes(), Shapes{1});
  EXPECT_EQ(m_handler.getFreeSlots(), 2);
  EXPECT_FALSE(m_handler.receiveTocFile());
  m_handler.setConnection(&other);
  m_handler.enqueueRequest(2, 1.0f);
  EXPECT_EQ(other.requested, (Requests{req(1), req(2)}));
}
