// The libcurl variant of the socket thread against the loopback data server.

#include "engine/streaming/ConnectionData.h"
#include "engine/foundation/threading/ConnectionError.h"
#include "engine/streaming/CurlSendReceiveThread.h"
#include "engine/streaming/Packet.h"
#include "engine/streaming/tests/support/DataServer.h"
#include "tests/support/Wait.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

using namespace korvaneNet;
using streamingtest::DataServer;
using streamingtest::ServerFaults;

namespace {

// Each test gets a running loopback server, connection settings and a libcurl handle that is
// already connected, with the thread under test built on top but not yet started. Tests therefore
// set their server faults first and call start() afterwards. The thread works through pointers to
// the handle and to m_data, so both must outlive it.
class CurlThreadTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_server.start();
    m_server.addResource("cell_request", "1 0 0 geometry", 1, "one");
    m_server.addResource("cell_request", "1 0 1 geometry", 2, "two");
    m_data.setHttp(true);
    m_data.m_stateless = true;
    m_data.m_serverHost = m_server.host();
    m_data.m_collectionId = "coll";
    m_data.setLanguageName("en");
    m_handle = curl_easy_init();
    ASSERT_NE(nullptr, m_handle);
    curl_easy_setopt(m_handle, CURLOPT_URL, ("http://" + m_server.host() + "/").c_str());
    // With this option curl_easy_perform stops once the connection stands and sends no request of
    // its own. The handle's socket is then free for the thread's own traffic, and this connection
    // is the first one the server counts.
    curl_easy_setopt(m_handle, CURLOPT_CONNECT_ONLY, 1L);
    ASSERT_EQ(CURLE_OK, curl_easy_perform(m_handle));
    m_thread.reset(new CurlSendReceiveThread(m_handle, &m_data));
  }
  void TearDown() override {
    // The thread goes first, since it still uses the handle that the next line frees.
    m_thread.reset();
    curl_easy_cleanup(m_handle);
    m_server.stop();
  }

  // Makes one full round trip on the test's own thread. The checks are EXPECT and not ASSERT
  // because a fatal assertion can only be used in a function that returns void.
  Resource request(const std::string& item) {
    m_thread->sendPacket(Packet::makeResourceRequest("cell_request", item));
    Packet out;
    Resource resource;
    EXPECT_TRUE(m_thread->receivePacket(out, 30));
    EXPECT_TRUE(out.toResource(resource));
    return resource;
  }

  DataServer m_server;
  ClientConnectionData m_data;
  CURL* m_handle = nullptr;
  std::unique_ptr<CurlSendReceiveThread> m_thread;
};

} // namespace

TEST_F(CurlThreadTest, KeepAliveAnswersShareOneConnection) {
  ASSERT_TRUE(m_thread->start());
  // SetUp gave the two items revisions 1 and 2, so the revision tells which item was answered.
  EXPECT_EQ(1u, request("1 0 0 geometry").revision);
  EXPECT_EQ(2u, request("1 0 1 geometry").revision);
  // The one connection is the one SetUp opened; a thread that reconnected between requests would
  // raise the count.
  EXPECT_EQ(1, m_server.connectionCount());
}

TEST_F(CurlThreadTest, ClosingAnswerMakesItReconnect) {
  ServerFaults faults;
  faults.connectionClose = true;
  m_server.setFaults(faults);
  ASSERT_TRUE(m_thread->start());
  EXPECT_EQ(1u, request("1 0 0 geometry").revision);
  EXPECT_TRUE(m_data.m_reconnectAfterTransfer);
  // The next request goes out on the fresh connection.
  EXPECT_EQ(2u, request("1 0 1 geometry").revision);
  const auto received = m_server.received();
  ASSERT_EQ(2u, received.size());
  // Connections are numbered from 1: the first request used the one from SetUp, the second the one
  // opened after the closing answer.
  EXPECT_EQ(1, received[0].connection);
  EXPECT_EQ(2, received[1].connection);
  // The second closing answer makes it reconnect again, after its packet is
  // already queued: wait for that third connection rather than race it.
  EXPECT_TRUE(testsupport::waitFor([&] { return m_server.connectionCount() >= 3; }));
  // One connection from SetUp plus one reconnect for each of the two closing answers makes three.
  EXPECT_EQ(3, m_server.connectionCount());
  EXPECT_FALSE(m_thread->hasError());
}

TEST_F(CurlThreadTest, PeerClosingMidPacketEndsTheThreadInsteadOfSpinning) {
  ServerFaults faults;
  faults.closeMidPacket = true;
  m_server.setFaults(faults);
  ASSERT_TRUE(m_thread->start());
  // Sent directly and not through request(), which would expect a whole packet to come back.
  m_thread->sendPacket(Packet::makeResourceRequest("cell_request", "1 0 0 geometry"));
  ASSERT_TRUE(testsupport::waitFor([&] { return m_thread->hasError(); }));
  EXPECT_EQ("Connection was shutdown by peer (without indicating before)",
            std::string(m_thread->getError().what()));
}
