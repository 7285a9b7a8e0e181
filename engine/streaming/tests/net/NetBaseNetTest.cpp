// The network base against the loopback data server: connecting,
// reconnecting, and packed answers arriving plain at their handler.

#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/NetBase.h"
#include "engine/streaming/tests/support/DataServer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using namespace korvaneNet;
using streamingtest::DataServer;

namespace {

// Stands in for a real consumer of cells: it accepts any item of its type and keeps the payload as
// text under the item's name, so a test can compare what finally reached a handler. A later answer
// for the same item overwrites the earlier one.
class Recorder : public ResourceHandler {
public:
  Recorder() : ResourceHandler("cell_request", "") {}
  bool supportsItem(const std::string&) const override { return true; }
  bool handleResource(std::string, std::string item, const utils::ByteBuffer& data,
                      unsigned offset) override {
    // The bytes before the offset are not part of the payload. The length is size minus offset, so
    // the offset must not exceed the buffer's size.
    got[item] = std::string(reinterpret_cast<const char*>(data.data()) + offset,
                            data.size() - offset);
    return true;
  }
  std::map<std::string, std::string> got;
};

// Drives a NetBase against the loopback server with every step on the test's own thread. SetUp
// leaves it unconnected: tests add resources and register a handler, then call connect() and
// fetch().
class NetBaseNetTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Switched on before any connection is made, since the answers in these tests may be
    // scrambled.
    ndCrypt::enableEncryption();
    m_server.start();
    // Handed over to NetBase as a raw pointer; nothing in the fixture deletes it.
    auto* data = new ClientConnectionData();
    data->setHttp(true);
    data->m_stateless = true;
    data->m_serverHost = m_server.host();
    data->m_collectionId = "coll";
    data->setLanguageName("en");
    m_base.reset(new NetBase(data));
  }
  void TearDown() override {
    // The client side ends while the server is still running.
    m_base.reset();
    m_server.stop();
  }

  // May be called again within one test; the second call replaces the connection made by the
  // first.
  bool connect() {
    return m_base->curlConnectTo("127.0.0.1", static_cast<unsigned>(m_server.port()), "", 0);
  }
  // Requests an item and delivers the answer as received.
  bool fetch(const std::string& item) {
    // A request that is turned down returns at once and does not wait for an answer that will not
    // come.
    if (!m_base->requestResource("cell_request", item))
      return false;
    Packet answer;
    Resource resource;
    // The steps depend on each other and stop at the first failure: receive the packet, turn it
    // into a resource, then pass that to the registered handler.
    return m_base->receivePacket(answer, 30) && answer.toResource(resource) &&
           m_base->handleResource(resource);
  }

  DataServer m_server;
  std::unique_ptr<NetBase> m_base;
};

} // namespace

TEST_F(NetBaseNetTest, PackedAnswersArrivePlain) {
  // The server scrambles everything it sends and zips what is worth it.
  const std::string cell(2000, 'g');
  // This short text is only scrambled, while the cell of 2000 equal letters below is zipped as
  // well, so both forms of packing are covered.
  m_server.addResource("cell_request", "text", 1, DataServer::pack("secret", false, true));
  m_server.addResource("cell_request", "zipped", 1, DataServer::pack(cell, true, true));
  // Proves that packing really changes the bytes; otherwise the plain text found at the handler
  // would show nothing.
  ASSERT_NE(DataServer::pack("secret", false, true), "secret");
  // Shared with the network base, so the test can read what was recorded after the answers are
  // delivered.
  auto recorder = std::make_shared<Recorder>();
  m_base->registerResourceHandler(recorder);
  ASSERT_TRUE(connect());
  for (const char* item : {"text", "zipped"})
    EXPECT_TRUE(fetch(item)) << item;
  EXPECT_EQ(recorder->got["text"], "secret");
  EXPECT_EQ(recorder->got["zipped"], cell);
  const auto received = m_server.received();
  // Exactly one packet per fetch has reached the server, in the order of the fetches.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].packet.id, "res_req");
  EXPECT_EQ(received[0].type, "cell_request");
  EXPECT_EQ(received[0].item, "text");
}

TEST_F(NetBaseNetTest, ASecondConnectReplacesTheConnection) {
  m_server.addResource("cell_request", "c", 1, "x");
  // The handler is registered once, before the first connect, and has to serve the second
  // connection too.
  m_base->registerResourceHandler(std::make_shared<Recorder>());
  ASSERT_TRUE(connect());
  EXPECT_TRUE(fetch("c"));
  ASSERT_TRUE(connect());
  EXPECT_TRUE(fetch("c"));
  // One connection for each connect() call: the second call opens a new one and does not reuse the
  // old.
  EXPECT_EQ(m_server.connectionCount(), 2);
}

TEST_F(NetBaseNetTest, AFailedConnectLeavesNoThread) {
  // Read while the server still runs, so the attempt below goes to a port where nothing listens
  // any more.
  const unsigned port = static_cast<unsigned>(m_server.port());
  m_server.stop();
  EXPECT_FALSE(m_base->curlConnectTo("127.0.0.1", port, "", 0));
  // With no connection thread to take the packet, sending throws and does not quietly queue it.
  EXPECT_THROW(m_base->sendPacket(Packet("x")), ConnectionError);
}
