// Shapes from the loopback data server: a collection written by the shape
// builder is served as its table of contents and records; the handler
// fetches the table of contents, then asks for records through the
// dispatching protocol and checks each one.

#include "ShapeCollectionWriter.h"

#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/shapes/shptoc/ShapeTocHandler.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"
#include "engine/streaming/tests/support/DataServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using korvaneNet::KorvaneClientProtocol;
using korvaneNet::ShapeTocHandler;
using shapebuilder::ShapeCollection;
using streamingtest::DataServer;

namespace {

std::string item(std::uint32_t shape) {
  return korvaneNet::StringEncoding<korvaneNet::ShapeTocDataRequest>::encode(
      korvaneNet::ShapeTocDataRequest(shape));
}

// Points of interest with a name and a height; the record of each is what
// the builder writes for it.
ShapeCollection collection(unsigned version) {
  shptoc::ShapeTemplate poi;
  poi.fieldDefs()["name"] = {shptoc::ShapeTemplate::String, 64, 0};
  poi.fieldDefs()["height"] = {shptoc::ShapeTemplate::Integer, 10, 0};
  poi.setGeometryType(1);
  ShapeCollection c;
  c.toc().shapeTemplates()[0] = poi;
  c.toc().setSpatialReference("+proj=utm +zone=13 +datum=WGS84");
  const char* names[] = {"Blanca Peak", "Little Bear", "Ellingwood", "Mount Lindsey", "Twin Peaks"};
  for (std::uint32_t i = 0; i < 5; ++i) {
    const std::string record = shapebuilder::encodeRecord(
        poi, {{"name", std::string(names[i])}, {"height", std::int32_t(4000 + i)}}, "");
    // A TOC2 files the later shapes under the second language only.
    const std::string key = version == 1 ? "" : (i < 3 ? "DE" : "EN");
    c.addShape(key, {"Summits"}, names[i], 0x10000 + i, 0, record);
  }
  return c;
}

// Records what reaches the callback, from the dispatch thread.
struct Deliveries {
  void add(unsigned shape, std::string data) {
    std::lock_guard<std::mutex> lock(mutex);
    got.emplace(shape, std::move(data));
    ++count;
  }
  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return count;
  }
  std::multimap<unsigned, std::string> snapshot() const {
    std::lock_guard<std::mutex> lock(mutex);
    return got;
  }
  mutable std::mutex mutex;
  std::multimap<unsigned, std::string> got;
  std::size_t count = 0;
};

class ShapeTocNetTest : public ::testing::Test {
protected:
  void SetUp() override {
    ndCrypt::enableEncryption();
    m_server.start();
    m_server.addResource("keep-alive", "message", 1, "");
    m_savedInfo = DEBUG_INFO_LEVEL.load();
    DEBUG_INFO_LEVEL = 100;
  }
  void TearDown() override {
    // The protocol's dispatch thread calls the handler: it goes first.
    m_protocol.reset();
    m_handler.reset();
    m_server.stop();
    DEBUG_INFO_LEVEL = m_savedInfo;
  }

  // Serves the collection (scrambled, as the server does, and zipped when
  // asked), connects and sets the handler up.
  void open(const ShapeCollection& c, unsigned version, bool zip) {
    const std::string base = (m_dir / "shapes").string();
    c.write(base, version);
    ASSERT_EQ(m_server.addShapeCollection(base, zip, true), c.records().size());
    auto* data = new korvaneNet::ClientConnectionData();
    data->m_serverHost = "127.0.0.1";
    data->m_serverPort = m_server.port();
    data->m_collectionId = "coll";
    data->setLanguageName("en");
    m_protocol.reset(new KorvaneClientProtocol(data, true));
    ASSERT_TRUE(m_protocol->connect());
    m_handler = std::make_shared<ShapeTocHandler>();
    m_protocol->registerResourceHandler(m_handler);
    m_handler->setConnection(m_protocol.get());
    m_handler->setCallback([this](unsigned shape, std::string bytes) { m_got.add(shape, std::move(bytes)); });
  }

  std::size_t requestsFor(std::uint32_t shape) const {
    std::size_t n = 0;
    for (const auto& packet : m_server.received())
      n += packet.type == "shapetoc" && packet.item == item(shape);
    return n;
  }

  testsupport::TempDir m_dir;
  DataServer m_server;
  std::unique_ptr<KorvaneClientProtocol> m_protocol;
  std::shared_ptr<ShapeTocHandler> m_handler;
  Deliveries m_got;
  int m_savedInfo = 0;
};

} // namespace

// The table of contents arrives whole; then every record once, byte for
// byte, each asked for once.
class ShapeTocFetchTest : public ShapeTocNetTest {
public:
  void fetchesEverything(unsigned version, bool zip) {
    const ShapeCollection c = collection(version);
    open(c, version, zip);
    ASSERT_TRUE(m_handler->receiveTocFile());
    const shptoc::TocFile toc = m_handler->getTocFile();
    EXPECT_EQ(toc.getGroups().size(), version == 1 ? 1u : 2u);
    EXPECT_EQ(toc.getSpatialReference(), c.toc().getSpatialReference());
    EXPECT_EQ(toc.getShapeTemplates().size(), 1u);

    ASSERT_TRUE(m_protocol->startDispatch());
    for (const auto& record : c.records())
      m_handler->enqueueRequest(record.first, 1.0f);
    ASSERT_TRUE(testsupport::waitFor([&] { return m_got.size() >= c.records().size(); }));
    const std::multimap<unsigned, std::string> expected(c.records().begin(), c.records().end());
    EXPECT_EQ(m_got.snapshot(), expected);
    for (const auto& record : c.records())
      EXPECT_EQ(requestsFor(record.first), 1u) << record.first;
    EXPECT_TRUE(testsupport::waitFor([&] { return m_handler->getFreeSlots() == 2; }));
  }
};

TEST_F(ShapeTocFetchTest, Toc1Scrambled) { fetchesEverything(1, false); }

// The later shapes stand only under the second language's tree.
TEST_F(ShapeTocFetchTest, Toc2ZippedAndScrambled) { fetchesEverything(2, true); }

TEST_F(ShapeTocNetTest, BadRecordsAndUnlistedShapesDoNotBlockTheOthers) {
  const ShapeCollection c = collection(1);
  open(c, 1, true);
  ASSERT_TRUE(m_handler->receiveTocFile());
  // Shape 0x10001 is garbled on the server, every time; 0x999 is no shape of
  // the collection (the server answers with nothing).
  m_server.addResource("shapetoc", item(0x10001), 1, DataServer::pack("garbled", true, true));
  ASSERT_TRUE(m_protocol->startDispatch());
  std::size_t mismatches = 0, twice = 0, unlisted = 0;
  {
    testsupport::LogCapture log;
    m_handler->enqueueRequest(0x999, 1.0f);
    m_handler->enqueueRequest(0x999, 1.0f);
    for (const auto& record : c.records())
      m_handler->enqueueRequest(record.first, 1.0f);
    testsupport::waitFor([&] { return m_got.size() >= c.records().size() - 1 && requestsFor(0x10001) == 2 &&
                                      m_handler->getFreeSlots() == 2; });
    mismatches = log.count("TOC data shape 65537 CRC mismatch. forcing a download");
    twice = log.count("TOC data shape 65537 CRC mismatched twice. ignoring");
    unlisted = log.count("TOC data shape 2457 is not in the table of contents. ignoring");
  }
  EXPECT_EQ(mismatches, 1u);
  EXPECT_EQ(twice, 1u);
  EXPECT_EQ(unlisted, 2u);
  EXPECT_EQ(requestsFor(0x10001), 2u);
  EXPECT_EQ(m_handler->getFreeSlots(), 2);
  const auto got = m_got.snapshot();
  EXPECT_EQ(got.size(), c.records().size() - 1);
  EXPECT_EQ(got.count(0x10001), 0u);
  for (const auto& record : c.records()) {
    if (record.first == 0x10001)
      continue;
    const auto found = got.find(record.first);
    ASSERT_NE(found, got.end()) << record.first;
    EXPECT_EQ(found->second, record.second) << record.first;
  }
}

TEST_F(ShapeTocNetTest, AMissingTableOfContentsKeepsTheOldOne) {
  const ShapeCollection c = collection(1);
  open(c, 1, false);
  shptoc::TocFile previous;
  previous.setSpatialReference("kept");
  m_handler->setTocFile(previous);
  // The server has nothing under "tocfile": the empty answer is no table of
  // contents.
  m_server.addResource("shapetoc", "tocfile", 1, "");
  EXPECT_FALSE(m_handler->receiveTocFile());
  EXPECT_EQ(m_handler->getTocFile().getSpatialReference(), "kept");
  // A garbled one is refused too.
  m_server.addResource("shapetoc", "tocfile", 1, DataServer::pack("TOC1 is not reversed", false, true));
  EXPECT_FALSE(m_handler->receiveTocFile());
  EXPECT_EQ(m_handler->getTocFile().getSpatialReference(), "kept");
}

// Hostile answers to the table of contents: each is refused with a line
// naming why, the table of contents read before stays, and the connection
// goes on serving.
TEST_F(ShapeTocNetTest, OversizedTruncatedAndHostileTablesOfContentsAreRefusedWithALine) {
  const ShapeCollection c = collection(2);
  open(c, 2, true);
  ASSERT_TRUE(m_handler->receiveTocFile());
  const std::string before = m_handler->getTocFile().getSpatialReference();
  const std::string valid = shapebuilder::encodeToc(c.toc(), 2);
  // "Zip" bytes whose size field claims more than a table of contents may
  // hold: refused before anything is inflated.
  std::string bomb = DataServer::pack(std::string(4096, 'x'), true, false);
  const std::uint32_t claimed = static_cast<std::uint32_t>(shptoc::kMaxTocBytes + 1);
  for (int i = 0; i < 4; ++i)
    bomb[4 + i] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
  // A count the bytes could hold but the item limit does not take.
  std::string many = valid.substr(0, 4) + std::string(4, '\0') + std::string(4, '\0') + std::string(4, '\0');
  const std::uint32_t groups = static_cast<std::uint32_t>(shptoc::kMaxTocItems + 1);
  for (int i = 0; i < 4; ++i)
    many += static_cast<char>((groups >> (8 * i)) & 0xFF);
  many += std::string((shptoc::kMaxTocItems + 1) * 12, '\0');
  const struct {
    const char* name;
    std::string served;
    const char* line;
  } cases[] = {
      {"oversized", DataServer::pack(bomb, false, true), "more than the 67108864 taken"},
      {"truncated", DataServer::pack(valid.substr(0, valid.size() / 2), true, true), "error reading from stream"},
      {"garbled", DataServer::pack("TOC9" + valid.substr(4), false, true), "unknown FourCC code in stream"},
      {"broken zip", DataServer::pack(DataServer::pack(valid, true, false).substr(0, 40), false, true), "refused"},
      {"too many items", DataServer::pack(many, true, true), "templates, fields, groups and entries"},
  };
  for (const auto& hostile : cases) {
    SCOPED_TRACE(hostile.name);
    m_server.addResource("shapetoc", "tocfile", 1, hostile.served);
    testsupport::LogCapture log;
    EXPECT_FALSE(m_handler->receiveTocFile());
    EXPECT_EQ(m_handler->getTocFile().getSpatialReference(), before);
    EXPECT_EQ(log.count(hostile.line), 1u) << log.out() << log.err();
  }
  // The connection still serves a good answer.
  m_server.addResource("shapetoc", "tocfile", 1, DataServer::pack(valid, true, true));
  EXPECT_TRUE(m_handler->receiveTocFile());
}

TEST(ShapeTocHandlerPlugIn, ServesTheMainCollectionOfEveryManager) {
  korvaneNet::ShapeTocHandler::plugIntoCollectionManagers();
  korvaneNet::ShapeTocHandler* handler = korvaneNet::ShapeTocHandler::getInstance();
  {
    korvaneNet::NetworkCollectionManager region(false), main(false);
    region.setConnectionData(new korvaneNet::ClientConnectionData());
    main.setConnectionData(new korvaneNet::ClientConnectionData());
    region.registerHandler(false);
    EXPECT_EQ(handler->getConnection(), nullptr);
    main.registerHandler(true);
    EXPECT_EQ(handler->getConnection(), main.getClientProtocol());
  }
  // The manager is gone: the handler keeps no pointer to its protocol.
  EXPECT_EQ(handler->getConnection(), nullptr);
  korvaneNet::NetworkCollectionManager::setTocHandlerHook(
      korvaneNet::NetworkCollectionManager::TocHandlerHook());
}

// The engine's own path: the main collection's open fetches the table of
// contents into the process-wide handler once its connection is up, a
// region collection's does not, and records asked for while streaming was
// off go out when it starts.
TEST_F(ShapeTocNetTest, TheMainCollectionsOpenFetchesTheTableOfContentsAndStreamingSendsWhatWaited) {
  const ShapeCollection c = collection(1);
  const std::string base = (m_dir / "shapes").string();
  c.write(base, 1);
  ASSERT_EQ(m_server.addShapeCollection(base, true, true), c.records().size());
  ShapeTocHandler::plugIntoCollectionManagers();
  struct Unplug {
    ~Unplug() {
      ShapeTocHandler::getInstance()->setTocFile(shptoc::TocFile());
      ShapeTocHandler::getInstance()->setCallback(nullptr);
      korvaneNet::NetworkCollectionManager::setTocHandlerHook(korvaneNet::NetworkCollectionManager::TocHandlerHook());
    }
  } unplug;
  ShapeTocHandler* handler = ShapeTocHandler::getInstance();
  const auto tocRequests = [this] {
    std::size_t n = 0;
    for (const auto& packet : m_server.received())
      n += packet.type == "shapetoc" && packet.item == "tocfile";
    return n;
  };

  {
    // A region collection leaves the table of contents alone.
    korvaneNet::NetworkCollectionManager region(true);
    region.connect(m_server.clientData(), nullptr);
    region.registerHandler(false);
    testsupport::LogCapture log;
    EXPECT_FALSE(region.open()); // no persistent files: no datasets
    EXPECT_EQ(tocRequests(), 0u);
  }
  {
    // Without connection permission nothing is asked.
    korvaneNet::NetworkCollectionManager offline(false);
    offline.connect(m_server.clientData(), nullptr);
    offline.registerHandler(true);
    testsupport::LogCapture log;
    EXPECT_FALSE(offline.open());
    EXPECT_EQ(tocRequests(), 0u);
    EXPECT_TRUE(handler->getTocFile().getGroups().empty());
  }

  korvaneNet::NetworkCollectionManager main(true);
  main.connect(m_server.clientData(), nullptr);
  main.registerHandler(true);
  {
    testsupport::LogCapture log;
    EXPECT_FALSE(main.open());
    EXPECT_EQ(log.count("received the shape table of contents of coll"), 1u) << log.out();
  }
  EXPECT_EQ(tocRequests(), 1u);
  const shptoc::TocFile toc = handler->getTocFile();
  EXPECT_EQ(toc.getSpatialReference(), c.toc().getSpatialReference());
  ASSERT_FALSE(toc.getGroups().empty());

  // Streaming is off after the open: the records wait in the queue.
  KorvaneClientProtocol* protocol = main.getClientProtocol();
  protocol->stopNetworkStreaming();
  ASSERT_TRUE(protocol->startDispatch());
  handler->setCallback([this](unsigned shape, std::string bytes) { m_got.add(shape, std::move(bytes)); });
  for (const auto& record : c.records())
    handler->enqueueRequest(record.first, 1.0f);
  EXPECT_EQ(handler->getQueuedShapes().size(), c.records().size());
  EXPECT_TRUE(main.startNetworkStreaming());
  ASSERT_TRUE(testsupport::waitFor([&] { return m_got.size() == c.records().size(); }))
      << m_got.size() << " of " << c.records().size();
  handler->setCallback(nullptr);
}
