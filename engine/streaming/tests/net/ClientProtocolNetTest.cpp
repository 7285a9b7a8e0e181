// The client protocol against the loopback data server: connecting and
// handshaking, the end of a session, requests and their dispatch, instance
// downloads, reconnection, and servers that close after every answer.

#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/streaming/ConnectionListener.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/NetworkTranslator.h"
#include "engine/streaming/datasets/NetworkedQuadtreeIO.h"
#include "engine/streaming/NoteFromServer.h"
#include "engine/streaming/tests/StreamingTestSupport.h"
#include "engine/streaming/tests/support/DataServer.h"
#include "engine/streaming/cache/DiskCache.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace korvaneNet;
using streamingtest::DataServer;
using streamingtest::ServedResource;
using streamingtest::ServerFaults;

namespace {

// Remembers the listener calls in order.
class RecordingListener : public ConnectionListener {
public:
  void connectionCreated(KorvaneClientProtocol*) override { add("created"); }
  // Left unrecorded, like the progress calls below, so that tests can compare the complete list of
  // recorded calls.
  void sendKeepAlivePacket() override {}
  void sendEndOfSessionMessage() override { add("endOfSession"); }
  // Locks by itself instead of calling add(): both vectors change under one lock, and std::mutex
  // must not be locked twice by the same thread.
  void displayMessage(const NoteFromServer& note) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    calls.push_back("note");
    notes.push_back(note);
  }
  void showSplashScreenMessage(ConnectionMessage) override {}
  // giveUp is the listener's answer to the client: true ends the attempts to reconnect, false asks
  // for another one.
  void forwardException(const ConnectionError& error, bool& giveUp) override {
    add(std::string("error:") + error.what());
    giveUp = giveUpOnError.load();
  }
  void setPersistentResourceSize(unsigned int, unsigned int) override {}
  void downloadPersistentResourceProgress(const std::string&, DownloadProgress) override {}
  void connectionDestroying() override { add("destroying"); }
  void persistentsDownloadSuccessful() override { add("persistents"); }
  void tocDownloadSuccessful() override {}
  void setSyncPersistentsProgressCallback(SyncPersistentsProgressCallback*) override {}
  void downloadPersistentResourceProgress(const std::string&, float) override {}

  // Returns a copy made under the lock, because the dispatch thread may add calls while the test
  // looks at them.
  std::vector<std::string> snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return calls;
  }
  std::size_t errorCount() const {
    std::size_t n = 0;
    for (const auto& call : snapshot())
      n += call.compare(0, 6, "error:") == 0;
    return n;
  }

  // Read these directly only when no other thread can add to them, as after connect() without a
  // dispatch; otherwise use snapshot().
  std::vector<std::string> calls;
  std::vector<NoteFromServer> notes;
  // Atomic because a test sets it while another thread may be inside forwardException().
  std::atomic<bool> giveUpOnError{true};

private:
  void add(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    calls.push_back(call);
  }
  mutable std::mutex m_mutex;
};

// Takes every cell answer; counts cancellations.
class CellRecorder : public ResourceHandler {
public:
  CellRecorder() : ResourceHandler("cell_request", "") {}
  bool supportsItem(const std::string&) const override { return true; }
  // The payload begins at offset, not at the start of the buffer. A second answer for the same
  // item replaces the first, so count() gives the number of different cells and not of answers.
  bool handleResource(std::string, std::string item, const utils::ByteBuffer& data,
                      unsigned offset) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    got[item] = std::string(reinterpret_cast<const char*>(data.data()) + offset,
                            data.size() - offset);
    return true;
  }
  // Counts notifications, not requests: one call stands for everything that was in flight.
  void notifyCanceledRequests() override { ++cancellations; }

  std::size_t count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return got.size();
  }
  // Returns an empty string for an item that has not arrived, which looks the same as an empty
  // payload; use count() to tell them apart.
  std::string get(const std::string& item) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = got.find(item);
    return it == got.end() ? std::string() : it->second;
  }

  // Forgets the answers but keeps the cancellation count.
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    got.clear();
  }

  std::atomic<int> cancellations{0};

private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::string> got;
};

// Requests that differ in x alone are enough for most tests; the channel is "geometry" unless the
// caller changes it.
CellRequest cell(unsigned x, unsigned y = 0, unsigned level = 5) {
  CellRequest request;
  request.x = x;
  request.y = y;
  request.level = level;
  request.channel = "geometry";
  return request;
}

// The encoded request is the item name under which the server keeps a cell and under which
// CellRecorder stores the answer, so both sides of a test must build it here.
std::string itemOf(const CellRequest& request) {
  std::string item;
  stringEncode(request, item);
  return item;
}

// Encodes text the way the client sends a string: four bytes of prefix, then the characters.
std::string wireString(const std::string& text) {
  utils::ByteBuffer buffer;
  NetworkTranslator out(buffer);
  out.append(text);
  return streamingtest::contents(buffer);
}

// Leaves connecting and dispatching to each test. The protocol is declared last and reset first in
// TearDown(), because its destructor still calls the listener and may still send to the server.
class ClientProtocolNetTest : public ::testing::Test {
protected:
  void SetUp() override {
    ndCrypt::enableEncryption();
    m_server.start();
    // The framing the settings ask for does not matter: the client always
    // speaks stateless HTTP.
    m_server.addResource("keep-alive", "message", 1, "");
  }
  void TearDown() override {
    m_protocol.reset();
    m_server.stop();
  }

  // Replaces the current protocol. The new one is constructed before the old one is destroyed, and
  // the old one still reports "destroying" to m_listener, so a test that calls this twice finds
  // that entry in the list. Port 0 keeps the server's own port.
  KorvaneClientProtocol& make(bool connectionsAllowed = true, int port = 0) {
    auto* data = m_server.clientData();
    if (port)
      data->m_serverPort = port;
    m_protocol.reset(new KorvaneClientProtocol(data, connectionsAllowed));
    m_protocol->attachListener(&m_listener);
    return *m_protocol;
  }

  DataServer m_server;
  RecordingListener m_listener;
  std::unique_ptr<KorvaneClientProtocol> m_protocol;
};

} // namespace

TEST_F(ClientProtocolNetTest, ConnectForcesStatelessHttpAndHandshakes) {
  KorvaneClientProtocol& protocol = make();
  // The protocol works on this very object, so the changes made by connect() show through the
  // pointer taken before it.
  ClientConnectionData* data = protocol.getConnectionData();
  ASSERT_FALSE(data->isHttp());
  ASSERT_FALSE(data->m_stateless);
  EXPECT_EQ(protocol.getState(), KorvaneClientProtocol::Initial);

  EXPECT_TRUE(protocol.connect());
  EXPECT_TRUE(data->isHttp());
  EXPECT_TRUE(data->m_stateless);
  EXPECT_NE(data->getHttpCodec(), nullptr);
  EXPECT_TRUE(protocol.isStreaming());
  EXPECT_TRUE(protocol.isConnected());
  EXPECT_EQ(data->m_connects.load(), 1);

  const auto received = m_server.received();
  // The handshake is an ordinary resource request and counts as a packet. Tests that wait for two
  // packets therefore wait for the handshake and one more.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].packet.id, "res_req");
  EXPECT_EQ(received[0].type, "keep-alive");
  EXPECT_EQ(received[0].item, "message");
  EXPECT_EQ(received[0].collection, "coll");
}

TEST_F(ClientProtocolNetTest, HandshakeAnswers) {
  // A note reaches the listener; any other resource is taken silently; with
  // no listener the answer is still accepted.
  std::string note;
  // The length 8 is needed because the literal contains zero bytes. The first four give the flags,
  // 7, and the next four the text length, 5, both with the high byte first; "hello" follows.
  note += std::string("\0\0\0\x07\0\0\0\x05", 8) + "hello";
  // The same bytes are sent in each case; the announced type and the presence of a listener decide
  // what becomes of them.
  const struct {
    const char* name;
    const char* answerType;
    bool listener;
    std::size_t notes;
    std::size_t noListenerLines;
  } cases[] = {
      {"note", "note_from_server", true, 1, 0},
      {"other type", "channel_list", true, 0, 0},
      {"no listener", "note_from_server", false, 0, 1},
  };
  for (const auto& c : cases) {
    ServedResource answer;
    answer.revision = 1;
    answer.data = DataServer::pack(note, false, true);
    answer.answerType = c.answerType;
    m_server.addResource("keep-alive", "message", answer);
    RecordingListener listener;
    KorvaneClientProtocol& protocol = make();
    // Takes the place of the listener that make() attached; null leaves the protocol without one.
    protocol.attachListener(c.listener ? &listener : nullptr);
    testsupport::LogCapture log;
    EXPECT_TRUE(protocol.connect()) << c.name;
    EXPECT_EQ(log.count("executing handshake with no ConnectionListener set"), c.noListenerLines)
        << c.name;
    ASSERT_EQ(listener.notes.size(), c.notes) << c.name;
    if (c.notes) {
      EXPECT_EQ(listener.notes[0].note, "hello");
      EXPECT_EQ(listener.notes[0].flags, 7u);
    }
    // The listener lives for one round of the loop and the destructor of the protocol calls it, so
    // the protocol has to go first.
    m_protocol.reset();
  }
}

TEST_F(ClientProtocolNetTest, ConnectFailures) {
  const std::string port = std::to_string(m_server.port());
  {
    // Not permitted: nothing reaches the network.
    KorvaneClientProtocol& protocol = make(false);
    testsupport::LogCapture log;
    std::string message;
    // Code 2 is raised without a connection attempt. The text speaks of a proxy although none is
    // set, which also explains the empty host and port 0 in the log line.
    EXPECT_EQ(streamingtest::errorCode([&] { protocol.connect(); }, &message), 2);
    EXPECT_EQ(message, "TCP connection to proxy could not be established");
    EXPECT_EQ(log.count("could not connect to 127.0.0.1:" + port + " via :0"), 1u) << log.err();
    EXPECT_EQ(m_server.connectionCount(), 0);
    EXPECT_FALSE(protocol.isConnected());
  }
  {
    // The server takes the connection and stays silent.
    ServerFaults faults;
    faults.neverAnswer = true;
    m_server.setFaults(faults);
    KorvaneClientProtocol& protocol = make();
    // The short first timeout lets the handshake give up after 0.3 instead of holding up the test.
    protocol.setTimeouts(0.3f, 30.0f);
    testsupport::LogCapture log;
    std::string message;
    EXPECT_EQ(streamingtest::errorCode([&] { protocol.connect(); }, &message), 6);
    EXPECT_EQ(message, "handshake did not answer");
    EXPECT_EQ(log.count("error establishing stateless connection"), 1u);
    // The two queries are independent: the protocol has entered its streaming state, but without a
    // completed handshake it does not count as connected.
    EXPECT_TRUE(protocol.isStreaming());
    EXPECT_FALSE(protocol.isConnected());
    // Faults stay in force until they are replaced, and the next block needs a server that
    // answers.
    m_server.setFaults(ServerFaults());
  }
  {
    ServedResource answer;
    // An answer does arrive here, but under a packet id that is not a resource. That gives code
    // 256, where silence gives 6.
    answer.packetId = "nores";
    m_server.addResource("keep-alive", "message", answer);
    KorvaneClientProtocol& protocol = make();
    std::string message;
    EXPECT_EQ(streamingtest::errorCode([&] { protocol.connect(); }, &message), 256);
    EXPECT_EQ(message, "answer to handshake was no resource");
    EXPECT_FALSE(protocol.isConnected());
  }
}

TEST_F(ClientProtocolNetTest, DisconnectBeforeDispatchSendsNothing) {
  KorvaneClientProtocol& protocol = make();
  ASSERT_TRUE(protocol.connect());
  // Without startDispatch() the client sends no end_connection packet and does not tell the
  // listener of an end of session; it just moves to Ended.
  EXPECT_TRUE(protocol.disconnect());
  EXPECT_EQ(protocol.getState(), KorvaneClientProtocol::Ended);
  {
    testsupport::LogCapture log;
    // After the end a request is refused with false and one log line instead of an exception.
    EXPECT_FALSE(protocol.requestCells({cell(1)}));
    EXPECT_EQ(log.count("Client wants to request cells, but session ended already."), 1u);
  }
  m_protocol.reset();
  // Read after the protocol is gone, so its destructor is covered as well.
  EXPECT_EQ(m_server.receivedCount(), 1u); // the handshake only
  EXPECT_EQ(m_listener.snapshot(), std::vector<std::string>{"destroying"});
}

TEST_F(ClientProtocolNetTest, ShutdownEndsTheSessionAndJoinsTheSocketThread) {
  KorvaneClientProtocol& protocol = make();
  ASSERT_TRUE(protocol.connect());
  // A started dispatch is what makes the client say goodbye: the same sequence without it, in the
  // test above, sends nothing.
  ASSERT_TRUE(protocol.startDispatch());
  EXPECT_TRUE(protocol.hasSocketThread());
  // Its owner may keep the protocol after this (to the end of the process):
  // no thread of it may run on.
  protocol.shutdown();
  EXPECT_FALSE(protocol.hasSocketThread());
  EXPECT_EQ(protocol.getState(), KorvaneClientProtocol::Ended);
  // The two packets are the handshake and end_connection. The server records them on its own side,
  // so the test has to wait.
  ASSERT_TRUE(m_server.waitForPackets(2, 10));
  EXPECT_EQ(m_server.received().back().packet.id, "end_connection");
  protocol.shutdown(); // once only
  // A second shutdown() finds the session ended and adds no packet.
  EXPECT_EQ(m_server.receivedCount(), 2u);
}

TEST_F(ClientProtocolNetTest, EndOfSessionCarriesTheStatistics) {
  m_server.addResource("cell_request", itemOf(cell(1)), 1, DataServer::pack("a", false, true));
  KorvaneClientProtocol& protocol = make();
  auto recorder = std::make_shared<CellRecorder>();
  // Registered before the dispatch starts, so an answer cannot arrive while nobody handles its
  // type.
  protocol.registerResourceHandler(recorder);
  ASSERT_TRUE(protocol.connect());
  ASSERT_TRUE(protocol.startDispatch());
  ASSERT_TRUE(protocol.requestCells({cell(1)}));
  // The answer must be in before the session ends, or the statistics would not show one resource
  // received.
  ASSERT_TRUE(testsupport::waitFor([&] { return recorder->count() == 1; }));

  m_protocol.reset(); // disconnects
  // Handshake, cell request and end_connection make three.
  ASSERT_TRUE(m_server.waitForPackets(3, 10));
  const auto received = m_server.received();
  const streamingtest::ReceivedPacket& last = received.back();
  ASSERT_EQ(last.packet.id, "end_connection");
  ASSERT_EQ(last.packet.getPayloadCount(), 1u);
  const std::string payload = streamingtest::contents(last.packet.getPayload(0));
  // One string: requests 1, resources 1, none cached, ..., one connect.
  ASSERT_GT(payload.size(), 4u);
  // The payload is a four-byte prefix and the text. The line below checks the prefix by encoding
  // the same text again.
  const std::string text = payload.substr(4);
  EXPECT_EQ(payload.substr(0, 4), wireString(text).substr(0, 4));
  // The comparison covers the two ends of the text and leaves the middle open, so counters in
  // between may vary from run to run.
  EXPECT_EQ(text.compare(0, 7, "q1r1c0g"), 0) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "+1") << text;
  EXPECT_EQ(m_listener.snapshot(), (std::vector<std::string>{"endOfSession", "destroying"}));
}

TEST_F(ClientProtocolNetTest, AnswersAreDispatchedToTheirHandler) {
  const std::string cellBytes(3000, 'c');
  // The two cells are packed with different flags, and both must reach the handler as the plain
  // bytes.
  m_server.addResource("cell_request", itemOf(cell(1)), 4, DataServer::pack(cellBytes, true, true));
  m_server.addResource("cell_request", itemOf(cell(2)), 4, DataServer::pack("small", false, true));
  KorvaneClientProtocol& protocol = make();
  auto recorder = std::make_shared<CellRecorder>();
  protocol.registerResourceHandler(recorder);
  ASSERT_TRUE(protocol.connect());
  ASSERT_TRUE(protocol.startDispatch());
  // An empty batch succeeds and counts as no request: the counter below stands at 2 after the two
  // cells.
  EXPECT_TRUE(protocol.requestCells({}));
  EXPECT_TRUE(protocol.requestCells({cell(1), cell(2)}));
  ASSERT_TRUE(testsupport::waitFor([&] { return recorder->count() == 2; }));
  EXPECT_EQ(recorder->get(itemOf(cell(1))), cellBytes);
  EXPECT_EQ(recorder->get(itemOf(cell(2))), "small");
  ClientConnectionData* data = protocol.getConnectionData();
  EXPECT_EQ(data->m_requests.load(), 2u);
  // The handler can have the bytes before the counter goes up on the dispatch thread, so this
  // value is waited for.
  EXPECT_TRUE(testsupport::waitFor([&] { return data->m_resources.load() == 2u; }));
  // Taking the flag clears it, hence true and then false.
  EXPECT_TRUE(protocol.takeNeedsStreaming());
  EXPECT_FALSE(protocol.takeNeedsStreaming());
}

// An answer that is no resource cannot be matched to a request, so the client cancels what is in
// flight, notifies the handler once and pauses the dispatch.
TEST_F(ClientProtocolNetTest, NonResourceAnswerCancelsEveryRequestInFlight) {
  ServedResource bogus;
  bogus.packetId = "bogus";
  bogus.data = "x";
  m_server.addResource("cell_request", itemOf(cell(7)), bogus);
  m_server.addResource("cell_request", itemOf(cell(8)), 1, DataServer::pack("fine", false, true));
  KorvaneClientProtocol& protocol = make();
  auto recorder = std::make_shared<CellRecorder>();
  protocol.registerResourceHandler(recorder);
  ASSERT_TRUE(protocol.connect());
  ASSERT_TRUE(protocol.startDispatch());

  testsupport::LogCapture log;
  ASSERT_TRUE(protocol.requestCells({cell(7)}));
  ASSERT_TRUE(testsupport::waitFor([&] { return recorder->cancellations.load() == 1; }));
  // The handler hears of the cancellation before the last log line is certain to be written, so
  // the line gets a wait of its own.
  EXPECT_TRUE(testsupport::waitFor([&] {
    return log.count("Connection error in ClientDispatchThread: Non-Resource packet received") == 1;
  })) << log.err();
  EXPECT_EQ(log.count("Dispatcher: Packet in Receive Queue is no resource."), 1u);
  EXPECT_EQ(log.count("Connection error caught: Non-Resource packet received"), 1u);

  // The dispatch is paused: the next answer waits in the queue until a
  // reconnection wakes it.
  ASSERT_TRUE(protocol.requestCells({cell(8)}));
  // That nothing arrives can be shown only by watching for a while. The server does have an answer
  // for this cell, so a running dispatch would deliver it.
  EXPECT_TRUE(testsupport::holdsFor([&] { return recorder->count() == 0; }, 0.3)) << recorder->count();
}

TEST_F(ClientProtocolNetTest, WaitingBeforeTheHandshakeIsRefused) {
  KorvaneClientProtocol& protocol = make();
  testsupport::LogCapture log;
  std::string message;
  // Code 0 is a real error code here; errorCode() returns -1 when nothing is thrown.
  EXPECT_EQ(streamingtest::errorCode([&] { protocol.waitForCompletedRequest(0.1f); }, &message), 0);
  EXPECT_EQ(message, "Not in streaming state");
  EXPECT_EQ(log.count("KorvaneClientProtocol::waitForCompletedRequests failed: Not in streaming state"),
            1u);
}

namespace {

// Breaks the connection under the second request.
class BreakingProtocol : public KorvaneClientProtocol {
public:
  // The dispatch thread has to end while this part of the object still exists. The base destructor
  // runs after the members below are destroyed, too late for a thread that may call the override.
  ~BreakingProtocol() override { shutdown(); }
  using KorvaneClientProtocol::KorvaneClientProtocol;
  // Counts the requests and, at number breakAt, runs the hook and cuts the connection before
  // passing the request on, so the real send fails. The handshake does not come through here: with
  // breakAt 2 it is the second cell that fails.
  bool requestResource(std::string type, std::string item, bool useCache) override {
    // Tests for equality, so the connection breaks once and later requests go through.
    if (++calls == breakAt) {
      if (beforeBreaking)
        beforeBreaking();
      interruptSendReceive();
    }
    return KorvaneClientProtocol::requestResource(type, item, useCache);
  }
  int calls = 0;
  int breakAt = 2;
  std::function<void()> beforeBreaking;
};

} // namespace

TEST_F(ClientProtocolNetTest, AFailedSendStopsTheCellsAndReconnects) {
  auto* data = m_server.clientData();
  // Kept as the derived type to reach its counter and hook; m_protocol owns the object.
  auto* protocol = new BreakingProtocol(data, true);
  m_protocol.reset(protocol);
  protocol->attachListener(&m_listener);
  ASSERT_TRUE(protocol->connect());
  ASSERT_EQ(m_server.connectionCount(), 1);
  // The break drops what is still queued: let the first request leave.
  protocol->beforeBreaking = [&] { ASSERT_TRUE(m_server.waitForPackets(2, 10)); };

  // The batch stops at the first failed send and reports false for the whole of it, although cell
  // 1 has been sent.
  EXPECT_FALSE(protocol->requestCells({cell(1), cell(2), cell(3)}));
  EXPECT_EQ(protocol->calls, 2); // the third is never requested
  // The dispatch thread connects and handshakes again.
  ASSERT_TRUE(testsupport::waitFor([&] { return protocol->isConnected(); }));
  ASSERT_TRUE(m_server.waitForPackets(3, 10));
  EXPECT_EQ(m_server.connectionCount(), 2);
  EXPECT_EQ(data->m_connects.load(), 2);
  const auto received = m_server.received();
  std::vector<std::string> items;
  for (const auto& packet : received)
    items.push_back(packet.item);
  // Cells 2 and 3 do not appear: a request whose send failed is not repeated after the
  // reconnection, so the caller has to ask again.
  EXPECT_EQ(items, (std::vector<std::string>{"message", itemOf(cell(1)), "message"}));
}

TEST_F(ClientProtocolNetTest, RequestsWithoutAConnectionSendNothing) {
  KorvaneClientProtocol& protocol = make();
  // Never connected; streaming switched off puts it into the streaming state.
  EXPECT_TRUE(protocol.stopNetworkStreaming());
  EXPECT_TRUE(protocol.isStreaming());
  EXPECT_FALSE(protocol.isConnected());
  // The request fails, yet it is counted and sets the flag that streaming is needed.
  EXPECT_FALSE(protocol.requestCells({cell(1)}));
  EXPECT_TRUE(protocol.takeNeedsStreaming());
  EXPECT_EQ(protocol.getConnectionData()->m_requests.load(), 1u);
  EXPECT_EQ(m_server.connectionCount(), 0);
}

TEST_F(ClientProtocolNetTest, StreamingSwitchedOnReconnectsAtTheNextRequest) {
  m_server.addResource("cell_request", itemOf(cell(3)), 1, DataServer::pack("three", false, true));
  // Connections are forbidden at first, and startNetworkStreaming() below lifts that.
  KorvaneClientProtocol& protocol = make(false);
  auto recorder = std::make_shared<CellRecorder>();
  protocol.registerResourceHandler(recorder);
  // Brings the protocol into the streaming state without a handshake, which requests need.
  ASSERT_TRUE(protocol.stopNetworkStreaming());
  ASSERT_TRUE(protocol.startDispatch());
  ASSERT_TRUE(protocol.startNetworkStreaming());
  // Marked connected without a connection: the send fails and asks the
  // dispatch thread to connect.
  EXPECT_FALSE(protocol.requestCells({cell(3)}));
  ASSERT_TRUE(testsupport::waitFor([&] { return protocol.isConnected(); }));
  // The refused request is lost, so the cell is asked for once more over the new connection.
  EXPECT_TRUE(protocol.requestCells({cell(3)}));
  EXPECT_TRUE(testsupport::waitFor([&] { return recorder->count() == 1; }));
  EXPECT_EQ(recorder->get(itemOf(cell(3))), "three");
}

// The receive... calls send one request and wait for its answer in the calling thread, so no
// dispatch is started. Each kind of answer is tried: good, of the wrong size, under the wrong
// name, and empty.
TEST_F(ClientProtocolNetTest, InstanceDownloads) {
  // Channel list: two entries.
  utils::ByteBuffer list;
  {
    NetworkTranslator out(list);
    out.append(std::uint32_t(2));
    out.append(std::string("geometry"));
    out.append(std::uint32_t(9));
    out.append(std::uint32_t(3));
    out.append(std::string("texturemap"));
    out.append(std::uint32_t(8));
    out.append(std::uint32_t(2));
  }
  m_server.addResource("channel_list", "datasets/channel_list", 1,
                       DataServer::pack(streamingtest::contents(list), true, true));
  std::string header(TerrainQuadtreeHeader::BLOCK_SIZE, '\0');
  header[0] = 'H';
  m_server.addResource("terrain_quadtree_header", "datasets/channel_header_geometry", 1,
                       DataServer::pack(header, true, true));
  // One byte less than BLOCK_SIZE, which makes the header unusable.
  m_server.addResource("terrain_quadtree_header", "datasets/channel_header_short", 1,
                       DataServer::pack(header.substr(1), true, true));
  // Index tree behind its four-byte prefix.
  IndexTree source;
  source.init(3, 6, 0);
  source.setData(5, 6, 4, 3);
  utils::ByteBuffer stored;
  {
    memory_io io(stored);
    ASSERT_TRUE(io.write("PFX0", 4));
    // Matches the length of the prefix, so the tree's own offsets agree with where it really
    // begins.
    source.setFileOffset(4);
    ASSERT_TRUE(source.write(io));
  }
  m_server.addResource("sparse_index_tree", "node_index_geometry", 1,
                       DataServer::pack(streamingtest::contents(stored), true, true));
  ServedResource misnamed;
  misnamed.revision = 1;
  misnamed.data = "x";
  // The server answers under another item name than the one asked for, and the client must not
  // take that tree for the requested one.
  misnamed.answerItem = "node_index_other";
  m_server.addResource("sparse_index_tree", "node_index_texturemap", misnamed);
  // An empty resource is how the server says that it has nothing under this name.
  m_server.addResource("sparse_index_tree", "node_index_empty", 1, "");

  KorvaneClientProtocol& protocol = make();
  ASSERT_TRUE(protocol.connect());

  ChannelList channels;
  ASSERT_TRUE(protocol.receiveChannelList(channels));
  EXPECT_EQ(channels.names, (std::vector<std::string>{"geometry", "texturemap"}));

  TerrainQuadtreeHeader block;
  EXPECT_TRUE(protocol.receiveChannelHeader("geometry", block));
  EXPECT_EQ(static_cast<const char*>(block.data())[0], 'H');
  EXPECT_FALSE(protocol.receiveChannelHeader("short", block));

  IndexTree tree;
  ASSERT_TRUE(protocol.receiveIndexTree("geometry", tree));
  EXPECT_EQ(tree.getData(5, 6, 4), 3);
  // A neighbour that was not set has no data, so the tree read back holds more than a constant
  // value.
  EXPECT_FALSE(tree.hasData(4, 6, 4));

  {
    testsupport::LogCapture log;
    IndexTree other;
    EXPECT_FALSE(protocol.receiveIndexTree("texturemap", other));
    EXPECT_EQ(log.count("Received resource does not match request."), 1u);
  }
  {
    testsupport::LogCapture log;
    IndexTree empty;
    EXPECT_FALSE(protocol.receiveIndexTree("empty", empty));
    // An empty answer is an expected outcome and returns false without a log line, unlike the
    // wrong name above.
    EXPECT_EQ(log.errLines().size(), 0u) << log.err();
  }
  {
    // No type of its own: the empty type is asked for, with a warning.
    testsupport::LogCapture log;
    BoundingBoxTree boxes;
    EXPECT_FALSE(protocol.receiveBoundingBoxTree(boxes));
    EXPECT_GE(log.count("UNKNOWN_TYPE: "), 1u);
    const auto received = m_server.received();
    EXPECT_EQ(received.back().type, "");
    EXPECT_EQ(received.back().item, "terrain_bb_tree");
  }
  // Instance downloads pass the cache and count as requests.
  EXPECT_EQ(protocol.getConnectionData()->m_requests.load(), 7u);
  EXPECT_EQ(protocol.getConnectionData()->m_cached.load(), 0u);
}

TEST_F(ClientProtocolNetTest, InterruptEndsAWaitingDownload) {
  KorvaneClientProtocol& protocol = make();
  ASSERT_TRUE(protocol.connect());
  ServerFaults faults;
  faults.neverAnswer = true;
  // Set after connect(), because the handshake needs its answer.
  m_server.setFaults(faults);
  // Starts at -2, a value that errorCode() does not use for "nothing thrown", so an unset result
  // can be recognised.
  std::atomic<int> code{-2};
  std::thread download([&] {
    ChannelList list;
    code = streamingtest::errorCode([&] { protocol.receiveChannelList(list); });
  });
  // Waits until the list request has reached the server, so the interrupt hits a download that is
  // already waiting.
  ASSERT_TRUE(m_server.waitForPackets(2, 10));
  EXPECT_TRUE(protocol.interruptSendReceive());
  download.join();
  // Code 1 is what the waiting thread gets when the connection is cut under it, as opposed to 6
  // for a handshake that times out.
  EXPECT_EQ(code.load(), 1);
}

TEST_F(ClientProtocolNetTest, ServerClosingAfterEachAnswerLosesNoRequest) {
  // Requests written ahead of an answer that closes the connection are
  // dropped by the server: they go out again on the next connection.
  const int cells = 6;
  for (int i = 0; i < cells; ++i)
    m_server.addResource("cell_request", itemOf(cell(i)), 1,
                         DataServer::pack("cell" + std::to_string(i), false, true));
  KorvaneClientProtocol& protocol = make();
  auto recorder = std::make_shared<CellRecorder>();
  protocol.registerResourceHandler(recorder);
  ASSERT_TRUE(protocol.connect());
  ASSERT_TRUE(protocol.startDispatch());
  // Applied after the handshake, so the first connection is still open when the cells are
  // requested.
  ServerFaults faults;
  faults.connectionClose = true;
  faults.delayMilliseconds = 50; // the requests are all written by then
  m_server.setFaults(faults);
  std::vector<CellRequest> batch;
  for (int i = 0; i < cells; ++i)
    batch.push_back(cell(i));
  ASSERT_TRUE(protocol.requestCells(batch));
  // The limit is generous, since each answer costs a delay and a new connection.
  ASSERT_TRUE(testsupport::waitFor([&] { return recorder->count() == std::size_t(cells); }, 30))
      << recorder->count();
  for (int i = 0; i < cells; ++i)
    EXPECT_EQ(recorder->get(itemOf(cell(i))), "cell" + std::to_string(i));
  // The repeated sending stays hidden from the handlers: a close by the server is not reported to
  // them as a cancellation.
  EXPECT_EQ(recorder->cancellations.load(), 0);
  // One connection per answer after the first.
  EXPECT_GE(m_server.connectionCount(), cells);
}

TEST_F(ClientProtocolNetTest, ClosingIsNotHeldUpByAListenerThatNeverGivesUp) {
  KorvaneClientProtocol& protocol = make();
  ASSERT_TRUE(protocol.connect());
  m_listener.giveUpOnError = false;
  m_server.stop(); // every reconnection now fails at once
  // Marks the client as connected again, so that the request below tries to send and finds the
  // connection gone.
  ASSERT_TRUE(protocol.startNetworkStreaming());
  ASSERT_TRUE(protocol.interruptSendReceive());
  EXPECT_FALSE(protocol.requestCells({cell(1)})); // triggers the reconnection
  // Three errors prove that the client keeps trying after a listener has answered "do not give
  // up".
  ASSERT_TRUE(testsupport::waitFor([&] { return m_listener.errorCount() >= 3; }));
  m_protocol.reset(); // returns although the listener keeps saying "try again"
  const auto calls = m_listener.snapshot();
  // Being last, "destroying" also shows that no failed attempt is reported after the listener was
  // told of the end.
  EXPECT_EQ(calls.back(), "destroying");
}

TEST_F(ClientProtocolNetTest, RequestsDispatchReconnectsAndDisconnectRaceCleanly) {
  // Requesters, the dispatch thread, connections broken under them (each
  // one repaired by the dispatch thread) and the end of the session, all at
  // once. ThreadSanitizer runs this; here it must neither crash nor hang
  // and must still answer once the breaking stops.
  const int cells = 40;
  for (int i = 0; i < cells; ++i)
    m_server.addResource("cell_request", itemOf(cell(i)), 1,
                         DataServer::pack("cell" + std::to_string(i), false, true));
  m_listener.giveUpOnError = true;
  KorvaneClientProtocol& protocol = make();
  auto recorder = std::make_shared<CellRecorder>();
  protocol.registerResourceHandler(recorder);
  ASSERT_TRUE(protocol.connect());
  ASSERT_TRUE(protocol.startDispatch());

  std::atomic<bool> breaking{true};
  std::vector<std::thread> requesters;
  for (int t = 0; t < 3; ++t)
    requesters.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        protocol.requestCells({cell((i * 3 + t) % cells)});
        // A short pause at every fourth request stretches the loop over many rounds of the
        // breaker.
        if (i % 4 == 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  std::thread breaker([&] {
    while (breaking) {
      // Cutting the connection and then marking it as usable makes the next request fail, and that
      // failure starts the repair.
      protocol.interruptSendReceive();
      protocol.startNetworkStreaming();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  for (auto& thread : requesters)
    thread.join();
  // Cleared after the requesters have finished, so the breaking covers their whole run.
  breaking = false;
  breaker.join();

  // Settled: every cell can be fetched again.
  ASSERT_TRUE(testsupport::waitFor([&] {
    std::vector<CellRequest> all;
    for (int i = 0; i < cells; ++i)
      all.push_back(cell(i));
    // A failed batch pauses for 50 ms and yields false through the comma operator, so waitFor()
    // tries again and the dispatch thread gets time to reconnect.
    return protocol.requestCells(all) || (std::this_thread::sleep_for(std::chrono::milliseconds(50)), false);
  }));
  // Answers from the racing phase count too; what matters is that each of the 40 cells has arrived
  // at least once.
  ASSERT_TRUE(testsupport::waitFor([&] { return recorder->count() == std::size_t(cells); }))
      << recorder->count();
  // Confirms that connections were really broken and made again, without which the test would show
  // little.
  EXPECT_GT(protocol.getConnectionData()->m_connects.load(), 1);

  // The session ends while another thread still requests.
  std::thread late([&] {
    for (int i = 0; i < 50; ++i)
      protocol.requestCells({cell(i % cells)});
  });
  // Not synchronised with the late requests: some may be sent before the end, and those after it
  // are refused.
  protocol.disconnect();
  late.join();
  EXPECT_EQ(protocol.getState(), KorvaneClientProtocol::Ended);
}

namespace {

// Passes the one outcome of a cell request to the waiting test as text. A promise takes a single
// value, so a second call on the same object would throw.
class BytesCallback : public ASyncCallback {
public:
  // Keeps a reference, so the promise must live until the request has completed.
  explicit BytesCallback(std::promise<std::string>& result) : m_result(result) {}
  void io_completed(utils::ByteBuffer data, unsigned offset) override {
    m_result.set_value(std::string(reinterpret_cast<const char*>(data.data()) + offset,
                                   data.size() - offset));
  }
  void io_error(ErrorCode code) override { m_result.set_value("error " + std::to_string(code)); }
  void io_canceled() override { m_result.set_value("canceled"); }

private:
  std::promise<std::string>& m_result;
};

} // namespace

TEST_F(ClientProtocolNetTest, ChannelBackEndStreamsCellsFromTheServer) {
  const std::string texture(5000, 't');
  // Both channels use the same coordinates, (4, 2, 6). The channel is part of the encoded item, so
  // the server holds them as two resources and each back end must get its own.
  CellRequest texCell = cell(4, 2, 6);
  texCell.channel = "texturemap";
  m_server.addResource("cell_request", itemOf(texCell), 3, DataServer::pack(texture, true, true));
  m_server.addResource("cell_request", itemOf(cell(4, 2, 6)), 3, "");
  KorvaneClientProtocol& protocol = make();
  EXPECT_FALSE(protocol.createIOBackend("texturemap")); // not streaming yet
  ASSERT_TRUE(protocol.connect());
  // A back end exists once the protocol is streaming; before connect() the call above returns
  // null. Both are created before the dispatch starts, so their handlers are ready for the first
  // answer.
  std::shared_ptr<MultiChannelIO> textures = protocol.createIOBackend("texturemap");
  std::shared_ptr<MultiChannelIO> geometry = protocol.createIOBackend("geometry");
  ASSERT_TRUE(textures && geometry);
  ASSERT_TRUE(protocol.startDispatch());

  std::promise<std::string> textureBytes, geometryBytes;
  ASSERT_TRUE(textures->requestCellData(4, 2, 6, new BytesCallback(textureBytes)));
  ASSERT_TRUE(geometry->requestCellData(4, 2, 6, new BytesCallback(geometryBytes)));
  // The future may be taken after the request was sent: a value set in the meantime is kept in the
  // promise.
  auto textureResult = textureBytes.get_future();
  auto geometryResult = geometryBytes.get_future();
  // The bounded wait turns a lost callback into a failure instead of a hang.
  ASSERT_EQ(textureResult.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(geometryResult.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(textureResult.get(), texture);
  EXPECT_EQ(geometryResult.get(), "error 1"); // the server had nothing for it
}

TEST_F(ClientProtocolNetTest, TheSecondRequestOfACellIsServedFromDisk) {
  const std::string plain(4000, 'd');
  m_server.addResource("cell_request", itemOf(cell(11)), 5, DataServer::pack(plain, true, true));
  testsupport::TempDir dir;
  DiskCache cache(dir.path() / "cache", dir.path() / "persistent", false);
  KorvaneClientProtocol& protocol = make();
  protocol.setDiskCache(&cache);
  auto recorder = std::make_shared<CellRecorder>();
  protocol.registerResourceHandler(recorder);
  ASSERT_TRUE(protocol.connect());
  ASSERT_TRUE(protocol.startDispatch());

  ASSERT_TRUE(protocol.requestCells({cell(11)}));
  ASSERT_TRUE(testsupport::waitFor([&] { return recorder->count() == 1; }));
  // The cache knows a cell by type and item, the same pair that was requested.
  const ResourceIdentifier id = ResourceIdentifier::fromType("cell_request", itemOf(cell(11)));
  // Stored once the cache thread has written the file and let the entry
  // go; while it writes, the cell counts as not cached yet.
  ASSERT_TRUE(testsupport::waitFor(
      [&] { return cache.isCached(id) && !cache.getManager().isLocked(id); }));
  // Remembered so that the repeated request can be shown to add no packet.
  const std::size_t packets = m_server.receivedCount();

  // The same item would overwrite its old entry and leave the count at 1, so the recorder is
  // emptied to make the second delivery visible.
  recorder->clear();
  ASSERT_TRUE(protocol.requestCells({cell(11)}));
  ASSERT_TRUE(testsupport::waitFor([&] { return recorder->count() == 1; }));
  EXPECT_EQ(recorder->get(itemOf(cell(11))), plain);
  EXPECT_EQ(m_server.receivedCount(), packets);
  // The first request had to go to the server, so one cell counts as taken from the cache.
  EXPECT_EQ(protocol.getConnectionData()->m_cached.load(), 1u);
  // The cache is a local object and is destroyed before TearDown() runs, so the protocol that
  // points to it has to go now.
  m_protocol.reset();
}

TEST_F(ClientProtocolNetTest, PersistentSynchronisationNeedsACache) {
  {
    KorvaneClientProtocol& protocol = make();
    testsupport::LogCapture log;
    // Without a cache there is nowhere to put the data: the call returns false and logs one line.
    EXPECT_FALSE(protocol.syncPersistentData());
    EXPECT_EQ(log.count("Client wants to order persistent data, but has no DiskCache assigned!"), 1u);
  }
  {
    // Not connected: nothing is asked of the server, and it still counts as done.
    testsupport::TempDir dir;
    DiskCache cache(dir.path() / "cache", dir.path() / "persistent", false);
    KorvaneClientProtocol& protocol = make();
    protocol.setDiskCache(&cache);
    EXPECT_TRUE(protocol.syncPersistentData());
    EXPECT_EQ(m_server.connectionCount(), 0);
    const auto calls = m_listener.snapshot();
    // Only the last entry is compared, because make() destroyed the first protocol and that left a
    // "destroying" before it.
    EXPECT_EQ(calls.back(), "persistents");
    // Ends the protocol while the cache it points to still exists.
    m_protocol.reset();
  }
}
