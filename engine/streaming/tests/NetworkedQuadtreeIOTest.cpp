// The streamed channel back end: matching answers with pending requests,
// cancellation, and what it does when a request cannot go out.

#include "engine/streaming/CellRequest.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/datasets/NetworkedQuadtreeIO.h"
#include "engine/streaming/tests/StreamingTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace korvaneNet;

namespace {

// Every callback writes what happened to it into a shared journal.
struct Journal {
  std::vector<std::string> events;
};

class RecordingCallback : public ASyncCallback {
public:
  RecordingCallback(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
  ~RecordingCallback() override { m_journal.events.push_back(m_name + ":destroyed"); }
  void io_completed(utils::ByteBuffer data, unsigned offset) override {
    m_journal.events.push_back(m_name + ":completed:" +
                               std::string(reinterpret_cast<const char*>(data.data()) + offset,
                                           data.size() - offset));
  }
  void io_error(ErrorCode code) override {
    m_journal.events.push_back(m_name + ":error:" + std::to_string(code));
  }
  void io_canceled() override { m_journal.events.push_back(m_name + ":canceled"); }

private:
  Journal& m_journal;
  std::string m_name;
};

// A protocol whose requests succeed or fail as the test says, without a
// network; it is streaming so that back ends initialise.
class ScriptedProtocol : public KorvaneClientProtocol {
public:
  ~ScriptedProtocol() override { shutdown(); }
  ScriptedProtocol() : KorvaneClientProtocol(new ClientConnectionData(), false) {
    stopNetworkStreaming();
  }
  bool requestResource(std::string type, std::string item, bool) override {
    requested.push_back(type + "/" + item);
    if (onRequest)
      onRequest();
    return succeed;
  }
  std::vector<std::string> requested;
  bool succeed = true;
  std::function<void()> onRequest;
};

std::string itemFor(unsigned x, unsigned y, unsigned level, const std::string& channel = "geometry") {
  CellRequest cell;
  cell.x = x;
  cell.y = y;
  cell.level = level;
  cell.channel = channel;
  return StringEncoding<CellRequest>::encode(cell);
}

class NetworkedQuadtreeIOTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_backend = std::dynamic_pointer_cast<NetworkedQuadtreeIO>(m_protocol.createIOBackend("geometry"));
    ASSERT_TRUE(m_backend);
  }
  ASyncCallback* callback(const std::string& name) { return new RecordingCallback(m_journal, name); }

  Journal m_journal;
  ScriptedProtocol m_protocol;
  std::shared_ptr<NetworkedQuadtreeIO> m_backend;
};

} // namespace

TEST_F(NetworkedQuadtreeIOTest, AnswersCompleteTheirPendingRequest) {
  ASSERT_TRUE(m_backend->requestCellData(5, 3, 4, callback("a")));
  EXPECT_EQ(m_protocol.requested, std::vector<std::string>{"cell_request/" + itemFor(5, 3, 4)});
  EXPECT_TRUE(m_backend->hasAsyncRequestsPending());
  // Through the client's dispatch, as an answer arrives.
  EXPECT_TRUE(m_protocol.deliverResource("cell_request", itemFor(5, 3, 4), 0,
                                         streamingtest::bytes("cellbytes"), 0));
  EXPECT_EQ(m_journal.events, (std::vector<std::string>{"a:completed:cellbytes", "a:destroyed"}));
  EXPECT_FALSE(m_backend->hasAsyncRequestsPending());
}

TEST_F(NetworkedQuadtreeIOTest, AnswerCases) {
  ASSERT_TRUE(m_backend->requestCellData(1, 1, 2, callback("first")));
  ASSERT_TRUE(m_backend->requestCellData(1, 1, 2, callback("second")));
  ASSERT_TRUE(m_backend->requestCellData(2, 2, 2, callback("empty")));

  // Another type is not this handler's.
  EXPECT_FALSE(m_backend->handleResource("shapetoc", itemFor(1, 1, 2), streamingtest::bytes("x"), 0));
  EXPECT_TRUE(m_journal.events.empty());
  // Nobody waits for this one: consumed and dropped.
  {
    testsupport::LogCapture log;
    EXPECT_TRUE(m_backend->handleResource("cell_request", itemFor(9, 9, 9), streamingtest::bytes("x"), 0));
    EXPECT_TRUE(m_journal.events.empty());
  }
  // Two requests for one cell: each answer completes one of them.
  EXPECT_TRUE(m_backend->handleResource("cell_request", itemFor(1, 1, 2), streamingtest::bytes("one"), 0));
  EXPECT_TRUE(m_backend->handleResource("cell_request", itemFor(1, 1, 2), streamingtest::bytes("two"), 0));
  // An answer without data at the offset.
  EXPECT_TRUE(m_backend->handleResource("cell_request", itemFor(2, 2, 2), streamingtest::bytes("abc"), 3));
  EXPECT_EQ(m_journal.events, (std::vector<std::string>{
                                  "first:completed:one", "first:destroyed", "second:completed:two",
                                  "second:destroyed", "empty:error:1", "empty:destroyed"}));
  EXPECT_FALSE(m_backend->hasAsyncRequestsPending());
}

TEST_F(NetworkedQuadtreeIOTest, ItemsOfOtherChannelsAreNotSupported) {
  EXPECT_TRUE(m_backend->supportsItem(itemFor(1, 2, 3)));
  EXPECT_FALSE(m_backend->supportsItem(itemFor(1, 2, 3, "texturemap")));
  EXPECT_FALSE(m_backend->supportsItem("not a cell"));
  EXPECT_FALSE(m_backend->supportsItem(""));
  // The client hands the texture answer to nobody: this back end declines it.
  EXPECT_FALSE(m_protocol.deliverResource("cell_request", itemFor(1, 2, 3, "texturemap"), 0,
                                          streamingtest::bytes("t"), 0));
}

TEST_F(NetworkedQuadtreeIOTest, CancellingCallsEveryCallbackInOrder) {
  for (const char* name : {"a", "b", "c"})
    ASSERT_TRUE(m_backend->requestCellData(1, 2, 3, callback(name)));
  // A connection error reaches every handler of the client.
  m_protocol.canceledAllRequests();
  EXPECT_EQ(m_journal.events,
            (std::vector<std::string>{"a:canceled", "a:destroyed", "b:canceled", "b:destroyed",
                                      "c:canceled", "c:destroyed"}));
  EXPECT_FALSE(m_backend->hasAsyncRequestsPending());
}

TEST_F(NetworkedQuadtreeIOTest, ARefusedRequestDestroysItsCallbackUncalled) {
  m_protocol.succeed = false;
  EXPECT_FALSE(m_backend->requestCellData(4, 4, 4, callback("refused")));
  EXPECT_EQ(m_journal.events, std::vector<std::string>{"refused:destroyed"});
  EXPECT_FALSE(m_backend->hasAsyncRequestsPending());

  // The answer came (from the disk cache thread) before the failure was
  // seen: the request counts as done.
  m_journal.events.clear();
  m_protocol.onRequest = [&] {
    m_backend->handleResource("cell_request", itemFor(6, 6, 6), streamingtest::bytes("fast"), 0);
  };
  EXPECT_TRUE(m_backend->requestCellData(6, 6, 6, callback("fast")));
  EXPECT_EQ(m_journal.events, (std::vector<std::string>{"fast:completed:fast", "fast:destroyed"}));
}

TEST_F(NetworkedQuadtreeIOTest, FixedShapeAndNoSynchronousReads) {
  unsigned size = 77;
  EXPECT_EQ(m_backend->readCellData(1, 1, 1, size), nullptr);
  EXPECT_EQ(size, 77u);
  EXPECT_TRUE(m_backend->hasCellData(123, 456, 20));
  EXPECT_EQ(m_backend->levels(), 23u);
  EXPECT_EQ(m_backend->trunk_levels(), 20u);
  EXPECT_EQ(m_backend->crown_levels(), 3u);
  EXPECT_EQ(m_backend->getAuxHeaderSize(), 0u);
  EXPECT_EQ(m_backend->channels(), 1u);
  EXPECT_TRUE(m_backend->supportsAsyncRequests());
  EXPECT_TRUE(m_backend->open("ignored", 7, true));
}

TEST(NetworkedQuadtreeIOSetup, NoBackendBeforeStreaming) {
  KorvaneClientProtocol protocol(new ClientConnectionData(), false);
  EXPECT_FALSE(protocol.createIOBackend("geometry"));
  // Nothing was registered for cells.
  EXPECT_FALSE(protocol.deliverResource("cell_request", itemFor(1, 1, 1), 0, streamingtest::bytes("x"), 0));
  NetworkedQuadtreeIO unconnected("geometry");
  EXPECT_FALSE(unconnected.isInitialized());
  EXPECT_FALSE(unconnected.open("x", 0, true));
}
