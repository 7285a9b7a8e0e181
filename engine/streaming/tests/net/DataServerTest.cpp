// The socket thread against the loopback data server, and the server's
// fault knobs producing the client errors they stand for.

#include "engine/streaming/ConnectionData.h"
#include "engine/foundation/threading/ConnectionError.h"
#include "engine/streaming/Packet.h"
#include "engine/streaming/SendReceiveThread.h"
#include "engine/streaming/tests/support/DataServer.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <boost/filesystem.hpp>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace korvaneNet;
using streamingtest::DataServer;
using streamingtest::ServerFaults;

namespace {

// Opens a TCP connection to the given port on the loopback address. The caller owns the returned
// descriptor and has to close it; on failure the socket is closed here and -1 is returned. A
// failed socket() takes the same way out, since connect() then fails on the descriptor -1.
int connectTo(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // INADDR_LOOPBACK and the port are in host byte order, while the address structure wants network
  // order, hence htonl and htons.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// SetUp prepares only the server and the client settings; connectThread() opens the socket and
// starts the thread. The split lets a test set the server's faults before any traffic flows. Two
// tests also call TearDown() and SetUp() themselves to run several cases, each with a new
// connection and thread.
class DataServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_server.start();
    // The revisions 4, 5 and 6 follow the order in which the three-request test asks for the
    // items, so it can expect 4 + i for the answer with index i.
    m_server.addResource("cell_request", "12 7 5 geometry", 4, "cell-a");
    m_server.addResource("cell_request", "12 7 6 geometry", 5, "cell-b");
    m_server.addResource("cell_request", "12 8 5 geometry", 6, std::string(5000, 'c'));
    m_data.setHttp(true);
    m_data.m_stateless = true;
    m_data.m_serverHost = m_server.host();
    m_data.m_collectionId = "coll";
    m_data.setLanguageName("de");
  }
  void TearDown() override {
    // The thread has to be gone before its socket is closed: a descriptor closed under a running
    // thread could be reused for something else. m_socket is still -1 where no connection was
    // made.
    m_thread.reset();
    if (m_socket >= 0)
      close(m_socket);
    m_server.stop();
  }

  // Returns void because the ASSERT macros need it. The thread is given the raw descriptor, which
  // the fixture keeps in m_socket for TearDown().
  void connectThread() {
    m_socket = connectTo(m_server.port());
    ASSERT_GE(m_socket, 0);
    m_thread.reset(new SendReceiveThread(m_socket, &m_data));
    ASSERT_TRUE(m_thread->start());
  }

  // The stored error once the thread has failed.
  ConnectionError failure() {
    // The error arises on the socket thread some time after the request was sent, so it is waited
    // for before it is read.
    EXPECT_TRUE(testsupport::waitFor([&] { return m_thread->hasError(); }));
    return m_thread->getError();
  }

  DataServer m_server;
  ClientConnectionData m_data;
  int m_socket = -1;
  std::unique_ptr<SendReceiveThread> m_thread;
};

} // namespace

TEST_F(DataServerTest, ThreeCellRequestsGetThreeAnswers) {
  connectThread();
  const char* items[] = {"12 7 5 geometry", "12 7 6 geometry", "12 8 5 geometry"};
  // All three requests are queued before the first answer is read, so the loop below also checks
  // that answers come back in the order of the requests.
  for (const char* item : items)
    m_thread->sendPacket(Packet::makeResourceRequest("cell_request", item));
  for (int i = 0; i < 3; ++i) {
    Packet out;
    ASSERT_TRUE(m_thread->receivePacket(out, 30));
    Resource resource;
    ASSERT_TRUE(out.toResource(resource));
    EXPECT_EQ(items[i], resource.item);
    EXPECT_EQ(ResourceRevision(4 + i), resource.revision);
  }
  ASSERT_EQ(3u, m_server.receivedCount());
  for (const auto& record : m_server.received()) {
    // The header values come from the settings made in SetUp: stateless HTTP, the collection and
    // the language.
    EXPECT_EQ("korvaneClient1.1.1.1(stateless HTTP)", record.userAgent);
    EXPECT_EQ("coll", record.collection);
    EXPECT_EQ("de", record.language);
    EXPECT_EQ("cell_request", record.type);
  }
  // Without any fault the server leaves the connection open, and the thread notes this in the
  // shared connection data.
  EXPECT_TRUE(m_data.m_keepAlive);
  EXPECT_FALSE(m_data.m_reconnectAfterTransfer);
}

TEST_F(DataServerTest, OneByteWritesAndDelaysStillDeliver) {
  ServerFaults faults;
  // Header and body reach the client in tiny pieces, so the thread has to put the packet together
  // from many reads. The 5000-byte cell makes sure that there are plenty of them.
  faults.oneByteWrites = true;
  faults.delayMilliseconds = 5;
  m_server.setFaults(faults);
  connectThread();
  m_thread->sendPacket(Packet::makeResourceRequest("cell_request", "12 8 5 geometry"));
  Packet out;
  ASSERT_TRUE(m_thread->receivePacket(out, 30));
  Resource resource;
  ASSERT_TRUE(out.toResource(resource));
  // The size must match the 5000 bytes stored in SetUp exactly; a byte lost or doubled between
  // reads would show here.
  EXPECT_EQ(5000u, resource.dataSize());
}

TEST_F(DataServerTest, ClosingResponsesAskForAReconnect) {
  // Each pass turns on exactly one reason to close: first an HTTP/1.1 answer that announces the
  // close, then an HTTP/1.0 answer, where closing is the default without any announcement.
  for (bool http10 : {false, true}) {
    // The framework has already run SetUp() once, so every pass first takes the previous state
    // down and builds a new server and connection. The framework's own TearDown() cleans up after
    // the last pass.
    TearDown();
    SetUp();
    ServerFaults faults;
    faults.http10 = http10;
    faults.connectionClose = !http10;
    m_server.setFaults(faults);
    connectThread();
    m_thread->sendPacket(Packet::makeResourceRequest("cell_request", "12 7 5 geometry"));
    Packet out;
    // The answer itself must still arrive whole; the close only matters for what comes after it.
    ASSERT_TRUE(m_thread->receivePacket(out, 30)) << http10;
    EXPECT_TRUE(m_data.m_reconnectAfterTransfer) << http10;
    EXPECT_FALSE(m_data.m_keepAlive) << http10;
    // The base thread does not reconnect: the closed socket ends it.
    EXPECT_EQ("Connection was shutdown by peer (without indicating before)",
              std::string(failure().what()));
  }
}

TEST_F(DataServerTest, FaultsBecomeTheDocumentedErrors) {
  // One row holds the server's fault and the error code and text that the client must report for
  // it.
  struct Case {
    ServerFaults faults;
    int code;
    std::string message;
  };
  // Every row starts with default faults and then sets a single knob, so the error can be traced
  // to that knob alone.
  std::vector<Case> cases(5);
  cases[0].faults.status = 404;
  cases[0].code = 10;
  cases[0].message = "resource not available";
  cases[1].faults.status = 504;
  cases[1].code = 11;
  cases[1].message = "504 Bad Gateway";
  cases[2].faults.overLongHeader = true;
  cases[2].code = 12;
  cases[2].message = "HTTP response header too long";
  cases[3].faults.closeMidPacket = true;
  // A connection lost in the middle of a packet carries code 0, unlike the HTTP failures above,
  // which have codes of their own.
  cases[3].code = 0;
  cases[3].message = "Connection was shutdown by peer (without indicating before)";
  // Unlike the first row, which forces status 404 on an item that exists, this one gets its 404 by
  // asking for an item that was never added. Both must look the same to the client.
  cases[4].faults.missingAs404 = true;
  cases[4].code = 10;
  cases[4].message = "resource not available";
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    // The faults are set after SetUp(), which restarts the server, and before the connection is
    // made.
    m_server.setFaults(c.faults);
    connectThread();
    m_thread->sendPacket(Packet::makeResourceRequest(
        "cell_request", c.faults.missingAs404 ? "0 0 0 geometry" : "12 7 5 geometry"));
    const ConnectionError error = failure();
    EXPECT_EQ(c.code, error.getCode()) << c.message;
    EXPECT_EQ(c.message, std::string(error.what()));
  }
}

TEST_F(DataServerTest, NeverAnsweringServerLeavesTheRequestPending) {
  ServerFaults faults;
  faults.neverAnswer = true;
  m_server.setFaults(faults);
  m_thread.reset();
  connectThread();
  // The slice is shorter than the wait of 0.05 below, so the thread goes through several empty
  // receive rounds while the test waits.
  m_thread->setReceiveSlice(0.01f);
  m_thread->sendPacket(Packet::makeResourceRequest("cell_request", "12 7 5 geometry"));
  // Makes sure the request has reached the server. Without this, the missing answer below could
  // just mean that nothing had been sent yet.
  ASSERT_TRUE(m_server.waitForPackets(1));
  Packet out;
  EXPECT_FALSE(m_thread->receivePacket(out, 0.05f));
  // Silence is not a failure: the wait runs out, but the thread stays usable.
  EXPECT_FALSE(m_thread->hasError());
}

TEST_F(DataServerTest, ResourcesLoadFromAFolder) {
  namespace fs = boost::filesystem;
  // unique_path replaces each percent sign with a random hex digit, so test runs at the same time
  // do not share a folder.
  const fs::path folder = fs::temp_directory_path() / fs::unique_path("dataserver-%%%%%%");
  fs::create_directories(folder / "channel_list");
  // The subfolder's name becomes the resource type and the file's name the item. The stream is a
  // temporary, so the file is flushed and closed at the end of the statement, before the folder is
  // loaded.
  std::ofstream(( folder / "channel_list" / "list").string(), std::ios::binary) << "geometry";
  std::ofstream((folder / "loose-file").string()) << "ignored";
  // Only the file in the subfolder counts; the loose file has no folder to give it a type.
  EXPECT_EQ(1u, m_server.loadFolder(folder.string()));
  // Deleting the folder before the request shows that the server answers from what it loaded and
  // does not go back to the disk.
  fs::remove_all(folder);
  connectThread();
  m_thread->sendPacket(Packet::makeResourceRequest("channel_list", "list"));
  Packet out;
  ASSERT_TRUE(m_thread->receivePacket(out, 30));
  Resource resource;
  ASSERT_TRUE(out.toResource(resource));
  // The payload starts at resource.offset within the buffer, so the text is built from there with
  // an explicit length.
  EXPECT_EQ(std::string("geometry"),
            std::string(reinterpret_cast<const char*>(resource.data.data()) + resource.offset,
                        resource.dataSize()));
}
