/*
 * Drives NetBase objects directly, without a network: resources go in through deliverResource() or
 * handleResource(), and the handlers registered beforehand show where they ended up and with which
 * bytes. On the way a handler is looked up by type and item, and the flags decide whether the data
 * is descrambled and inflated before the handler sees it. A handler that is missing, refuses or
 * throws gives false and a log line, while data that cannot be inflated raises an exception.
 * Encryption and DEBUG_INFO_LEVEL are shared by the whole process, so a test that changes them can
 * affect those run after it.
 */
#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/NetBase.h"
#include "engine/streaming/tests/StreamingTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <vector>

using korvaneNet::NetBase;
using korvaneNet::ResourceHandler;
using streamingtest::bytes;
using streamingtest::contents;

namespace {

// Records what it gets; accepts items by an optional prefix test.
class RecordingHandler : public ResourceHandler {
public:
  // The prefix counts only for a handler without a specific item; result is what handleResource()
  // answers, so false stands for a handler that was found but failed.
  RecordingHandler(const std::string& type, const std::string& item, std::string prefix = "",
                   bool result = true)
      : ResourceHandler(type, item), m_prefix(std::move(prefix)), m_result(result) {}

  // With the default empty prefix, compare() looks at zero characters and gives 0, so a generic
  // handler takes any item. With "geometry" it refuses "texturemap", and an item shorter than the
  // prefix simply compares unequal.
  bool supportsItem(const std::string& item) const override {
    return hasSpecificSupportedItem() ? ResourceHandler::supportsItem(item)
                                      : item.compare(0, m_prefix.size(), m_prefix) == 0;
  }
  bool handleResource(std::string type, std::string item, const utils::ByteBuffer& data,
                      unsigned offset) override {
    // The call is recorded before m_result is returned, so a refused resource still shows up here.
    // Only the bytes from the offset on are kept: "xxTOC" with offset 2 leaves "TOC".
    received.push_back(type + "/" + item);
    lastData = contents(data).substr(offset);
    return m_result;
  }
  void notifyCanceledRequests() override { ++cancels; }

  std::vector<std::string> received;
  std::string lastData;
  int cancels = 0;

private:
  std::string m_prefix;
  bool m_result;
};

// Fails in one of two ways, since NetBase has to stop both a std::exception and anything else that
// is thrown.
class ThrowingHandler : public ResourceHandler {
public:
  explicit ThrowingHandler(bool standard) : ResourceHandler("cell", "bad"), m_standard(standard) {}
  bool handleResource(std::string, std::string, const utils::ByteBuffer&, unsigned) override {
    if (m_standard)
      throw std::runtime_error("broken blob");
    // An int is no std::exception, so only a catch-all stops it, and there is no text to add to
    // the log line.
    throw 42;
  }

private:
  bool m_standard;
};


// Builds a Zip resource: four marker bytes, the declared size in four bytes, then the zlib stream.
// The declared size is separate from the plain text's so that tests can state a wrong one.
std::string zipFramed(const std::string& plain, std::uint32_t declared) {
  // compressBound() is the worst case. compress2() writes the real length back, and without the
  // resize below the unused zero bytes would stay behind the stream.
  uLongf length = compressBound(plain.size());
  std::string packed(length, '\0');
  compress2(reinterpret_cast<Bytef*>(&packed[0]), &length,
            reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 9);
  packed.resize(length);
  std::string framed("\x70\x69\x5A\xFF", 4);
  // Lowest byte first: 1000 is 0x3E8 and becomes E8 03 00 00.
  for (int i = 0; i < 4; ++i)
    framed += static_cast<char>((declared >> (8 * i)) & 0xFF);
  return framed + packed;
}

} // namespace

// Both generic handlers would accept "tocfile" as well, so this shows that the specific item goes
// first and that among generic ones the earliest registered wins.
TEST(NetBaseDispatch, ChoosesTheHandlerByTypeThenItem) {
  NetBase base(new korvaneNet::ClientConnectionData());
  auto tocItem = std::make_shared<RecordingHandler>("shape", "tocfile");
  auto firstGeneric = std::make_shared<RecordingHandler>("shape", "", "");
  auto secondGeneric = std::make_shared<RecordingHandler>("shape", "", "");
  base.registerResourceHandler(tocItem);
  base.registerResourceHandler(firstGeneric);
  base.registerResourceHandler(secondGeneric);
  // A null handler must be ignored; the deliveries below have to work as if it had not been
  // registered.
  base.registerResourceHandler(nullptr);

  EXPECT_TRUE(base.deliverResource("shape", "tocfile", 0, bytes("xxTOC"), 2));
  EXPECT_TRUE(base.deliverResource("shape", "blob7", 0, bytes("B"), 0));
  EXPECT_EQ(tocItem->received, std::vector<std::string>{"shape/tocfile"});
  EXPECT_EQ(tocItem->lastData, "TOC");
  EXPECT_EQ(firstGeneric->received, std::vector<std::string>{"shape/blob7"});
  EXPECT_TRUE(secondGeneric->received.empty());
}

TEST(NetBaseDispatch, RefusesWhatNobodyHandles) {
  NetBase base(new korvaneNet::ClientConnectionData());
  auto onlyCells = std::make_shared<RecordingHandler>("cell", "", "geometry");
  auto refusing = std::make_shared<RecordingHandler>("persistent", "conf", "", false);
  base.registerResourceHandler(onlyCells);
  base.registerResourceHandler(refusing);
  // The first case has no handler for its type, the second has one whose prefix does not match;
  // both count as not found. The third finds its handler, which answers false, and gets a
  // different message.
  const struct {
    const char* type;
    const char* item;
    const char* line;
  } cases[] = {
      {"t", "i", "Could not find ResourceHandler for resource t/i"},
      {"cell", "texturemap", "Could not find ResourceHandler for resource cell/texturemap"},
      {"persistent", "conf", "Error handling resource persistent/conf"},
  };
  for (const auto& c : cases) {
    testsupport::LogCapture log;
    EXPECT_FALSE(base.deliverResource(c.type, c.item, bytes("data"), 0)) << c.type;
    EXPECT_EQ(log.count(c.line), 1u) << log.err();
  }
}

TEST(NetBaseDispatch, AThrowingHandlerYieldsFalse) {
  for (bool standard : {true, false}) {
    NetBase base(new korvaneNet::ClientConnectionData());
    base.registerResourceHandler(std::make_shared<ThrowingHandler>(standard));
    testsupport::LogCapture log;
    EXPECT_FALSE(base.deliverResource("cell", "bad", 0, bytes("x"), 0));
    const char* line = standard ? "exception in resource handler for resource cell/bad:broken blob"
                                : "Unhandled exception in resource handler for resource cell/bad";
    EXPECT_EQ(log.count(line), 1u) << log.err();
  }
}

TEST(NetBaseRegistry, ReplacesAndUnregistersHandlers) {
  NetBase base(new korvaneNet::ClientConnectionData());
  auto first = std::make_shared<RecordingHandler>("shape", "tocfile");
  auto second = std::make_shared<RecordingHandler>("shape", "tocfile");
  auto generic = std::make_shared<RecordingHandler>("shape", "");
  base.registerResourceHandler(first);
  base.registerResourceHandler(second);
  // The one reference left is the test's own pointer.
  EXPECT_EQ(first.use_count(), 1) << "the replaced handler is released";
  EXPECT_TRUE(base.deliverResource("shape", "tocfile", 0, bytes("a"), 0));
  EXPECT_TRUE(first->received.empty());
  EXPECT_EQ(second->received.size(), 1u);

  // Unregistering the replaced one still empties the item's slot.
  EXPECT_TRUE(base.unregisterResourceHandler(first));
  EXPECT_EQ(second.use_count(), 1);
  // The generic "shape" handler is not registered yet, so nothing else can take the item.
  EXPECT_FALSE(base.deliverResource("shape", "tocfile", 0, bytes("a"), 0));

  EXPECT_FALSE(base.unregisterResourceHandler(std::make_shared<RecordingHandler>("other", "")));
  // This handler itself was not registered; the answer depends on the type "shape" being known
  // from the earlier registrations.
  EXPECT_TRUE(base.unregisterResourceHandler(generic)) << "a type once registered answers true";

  base.registerResourceHandler(generic);
  base.registerResourceHandler(generic);
  // One reference is the test's and two are list entries: generic handlers are appended without a
  // check for duplicates.
  EXPECT_EQ(generic.use_count(), 3);
  EXPECT_TRUE(base.unregisterResourceHandler(generic));
  EXPECT_EQ(generic.use_count(), 1) << "every list entry of it goes";
}

TEST(NetBaseRegistry, CancelReachesEveryHandlerAndDestructionReleasesThem) {
  auto item = std::make_shared<RecordingHandler>("a", "x");
  auto generic = std::make_shared<RecordingHandler>("b", "");
  {
    // The inner scope destroys the NetBase before the reference counts are checked.
    NetBase base(new korvaneNet::ClientConnectionData());
    base.registerResourceHandler(item);
    base.registerResourceHandler(generic);
    base.canceledAllRequests();
    EXPECT_EQ(item->cancels, 1);
    EXPECT_EQ(generic->cancels, 1);
  }
  EXPECT_EQ(item.use_count(), 1);
  EXPECT_EQ(generic.use_count(), 1);
}

TEST(NetBaseUnpack, FlagsDecideDescramblingAndInflating) {
  ndCrypt::enableEncryption();
  const std::string plain(1000, 'k');
  const std::string zipped = zipFramed(plain, 1000);
  std::string scrambledZip = zipped;
  // The whole frame is scrambled, marker included, so the marker can be recognised only after
  // descrambling. That fixes the order of the two steps.
  ndCrypt::encryptUCHAR_P(reinterpret_cast<unsigned char*>(&scrambledZip[0]),
                          scrambledZip.size(), NetBase::RESOURCE_KEY);
  // If encryption were off, the scrambled and plain frames could be equal and the flags 3 case
  // would prove nothing.
  ASSERT_NE(scrambledZip, zipped);
  // The explicit length keeps the three zero bytes, at which a plain C string would end. The frame
  // is a header with no stream behind it.
  const std::string eightBytes("\x70\x69\x5A\xFF\x01\x00\x00\x00", 8);

  const struct {
    const char* name;
    std::string data;
    korvaneNet::ResourceFlags flags;
    std::string expected;
  } cases[] = {
      {"flags 0 keep the bytes", zipped, 0, zipped},
      {"flags 2 without Zip keep the bytes", "plain bytes", 2, "plain bytes"},
      {"an 8-byte Zip buffer is not inflated", eightBytes, 2, eightBytes},
      {"flags 2 inflate to the declared size", zipped, 2, plain},
      {"flags 3 descramble, then inflate", scrambledZip, 3, plain},
  };
  for (const auto& c : cases) {
    NetBase base(new korvaneNet::ClientConnectionData());
    auto handler = std::make_shared<RecordingHandler>("cell", "c");
    base.registerResourceHandler(handler);
    // Three bytes stand before the payload, so unpacking has to start at the offset and not at the
    // start of the buffer.
    const utils::ByteBuffer data = bytes("hdr" + c.data);
    EXPECT_TRUE(base.deliverResource("cell", "c", c.flags, data, 3)) << c.name;
    EXPECT_EQ(handler->lastData, c.expected) << c.name;
    EXPECT_EQ(contents(data), "hdr" + c.data) << c.name << ": the caller's buffer is untouched";
  }

  // Received resources take flags 3.
  NetBase base(new korvaneNet::ClientConnectionData());
  auto handler = std::make_shared<RecordingHandler>("cell", "c");
  base.registerResourceHandler(handler);
  EXPECT_TRUE(base.handleResource(korvaneNet::Resource("cell", "c", 9, bytes("ab" + scrambledZip), 2)));
  EXPECT_EQ(handler->lastData, plain);
  // The returned buffer holds the plain text alone; the two bytes before the offset are gone.
  EXPECT_EQ(contents(base.unpackResourceData(
                korvaneNet::Resource("cell", "c", 9, bytes("ab" + scrambledZip), 2))),
            plain);
}

TEST(NetBaseUnpack, ResourceAfterReceiveCopiesOnlyWhenAsked) {
  const utils::ByteBuffer data = bytes("abc");
  EXPECT_TRUE(NetBase::resourceAfterReceive(data, 0, false).sharesWith(data));
  const utils::ByteBuffer copy = NetBase::resourceAfterReceive(data, 0, true);
  EXPECT_FALSE(copy.sharesWith(data));
  EXPECT_EQ(contents(copy), "abc");
}

// Unlike an exception from a handler, a failed inflate is not turned into false: it reaches the
// caller, and the handler is not called.
TEST(NetBaseUnpack, BrokenZipDataRaisesOutOfDelivery) {
  std::string broken = zipFramed(std::string(100, 'z'), 100);
  // Eight header bytes and the two-byte zlib header come first, so index 10 is the first byte of
  // the compressed data. XOR with a nonzero value is certain to change it.
  broken[10] = static_cast<char>(broken[10] ^ 0x55);
  const std::string cases[] = {
      broken,
      zipFramed(std::string(100, 'z'), 99),                         // inflates beyond its size
      zipFramed(std::string(100, 'z'), 101),                        // falls short of it
      std::string("\x70\x69\x5A\xFF\xFF\xFF\xFF\xFF", 8) + "tiny",  // a size it cannot hold
  };
  for (const auto& data : cases) {
    NetBase base(new korvaneNet::ClientConnectionData());
    auto handler = std::make_shared<RecordingHandler>("cell", "c");
    base.registerResourceHandler(handler);
    EXPECT_THROW(base.deliverResource("cell", "c", 2, bytes(data), 0), std::runtime_error);
    EXPECT_TRUE(handler->received.empty());
  }
}

TEST(NetBaseTransport, RefusesToSendWithoutAThread) {
  NetBase base(new korvaneNet::ClientConnectionData());
  std::string message;
  korvaneNet::Packet packet;
  EXPECT_EQ(streamingtest::errorCode([&] { base.sendPacket(korvaneNet::Packet("x")); }, &message), 100);
  EXPECT_EQ(message, "Send/Receive thread not running.");
  EXPECT_EQ(streamingtest::errorCode([&] { base.receivePacket(packet, 0); }), 100);
  EXPECT_EQ(streamingtest::errorCode([&] { base.requestResource("cell", "c"); }), 100);
}

// A big table of contents asks for hundreds of thousands of records: at the
// default threshold the first twenty requests are logged, then each tenfold
// count. A request that cannot go still fails every time.
TEST(NetBaseTransport, RequestsAreLoggedBoundedly) {
  // The level is global, so it is put back after the loop for the tests that follow.
  const int savedInfo = DEBUG_INFO_LEVEL;
  DEBUG_INFO_LEVEL = 10;
  NetBase base(new korvaneNet::ClientConnectionData());
  testsupport::LogCapture log;
  int failed = 0;
  for (int record = 1; record <= 2000; ++record)
    if (streamingtest::errorCode([&] { base.requestResource("shapetoc", std::to_string(record)); }) == 100)
      ++failed;
  DEBUG_INFO_LEVEL = savedInfo;
  EXPECT_EQ(failed, 2000);
  // Requests 1 to 20, then 200 and 2000, make 22 lines.
  EXPECT_EQ(log.count("[i 10] Creating resource request for shapetoc/"), 22u) << log.out();
  EXPECT_EQ(log.count("Creating resource request for shapetoc/19"), 1u) << log.out();
  EXPECT_EQ(log.count("Creating resource request for shapetoc/21"), 0u) << log.out();
  EXPECT_EQ(log.count("Creating resource request for shapetoc/2000 (2000 requests so far; only each "
                      "tenfold count is logged)"),
            1u)
      << log.out();
  // The failures themselves add nothing to this output.
  EXPECT_EQ(log.outLines().size(), 22u) << log.out();
}
