// The socket thread on one end of a socket pair; the test plays the peer.

#include "engine/streaming/ConnectionData.h"
#include "engine/foundation/threading/ConnectionError.h"
#include "engine/streaming/Packet.h"
#include "engine/streaming/SendReceiveThread.h"
#include "tests/support/Wait.h"

#include "engine/streaming/tests/StreamingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace korvaneNet;
using streamingtest::errorCode;

namespace {

// Gives each test a connected pair of local sockets. The thread under test works on the first
// descriptor and shares m_data with the test, which reads and writes the second one directly.
class SocketPair : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds));
    // The thread receives the bare descriptor and a pointer to m_data, so both have to outlive it.
    m_thread.reset(new SendReceiveThread(m_fds[0], &m_data));
  }
  void TearDown() override {
    // The thread has to go first; otherwise it could still be using a descriptor that is already
    // closed.
    m_thread.reset();
    close(m_fds[0]);
    close(m_fds[1]);
  }
  int peer() const { return m_fds[1]; }

  // Collects exactly count bytes, since one recv() may return fewer. It blocks until they arrive
  // and returns a shorter string only when the connection ends or fails.
  std::string readPeer(std::size_t count) {
    std::string bytes;
    char chunk[4096];
    while (bytes.size() < count) {
      const ssize_t n = recv(peer(), chunk, std::min(sizeof chunk, count - bytes.size()), 0);
      if (n <= 0)
        break;
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  int m_fds[2] = {-1, -1};
  ClientConnectionData m_data;
  std::unique_ptr<SendReceiveThread> m_thread;
};

} // namespace

TEST_F(SocketPair, InvalidTimeoutsAreRefused) {
  for (float bad : {0.0f, -1.0f, INFINITY}) {
    std::string message;
    // Code 0 marks a refused argument; the message tells it apart from other errors with that
    // code.
    EXPECT_EQ(0, errorCode([&] { m_thread->setDefaultTimeout(bad); }, &message)) << bad;
    EXPECT_EQ("Invalid timeout", message);
  }
  // Called outside errorCode(), so an exception for a valid value would fail the test.
  m_thread->setDefaultTimeout(0.5f);
}

TEST_F(SocketPair, IdleLoopEndsWithATimeoutThatTheNextCallerReceives) {
  m_thread->setDefaultTimeout(0.5f); // whole seconds: select returns at once
  ASSERT_TRUE(m_thread->start());
  ASSERT_TRUE(testsupport::waitFor([&] { return m_thread->hasError(); }));
  Packet out;
  std::string message;
  EXPECT_EQ(200, errorCode([&] { m_thread->receivePacket(out, 1); }, &message));
  EXPECT_EQ("Timeout occurred", message);
  // The error stays in place after it has been delivered once: sending meets the same code 200.
  EXPECT_EQ(200, errorCode([&] { m_thread->sendPacket(Packet("x")); }));
}

TEST_F(SocketPair, InterruptAndStopAreThrownToCallers) {
  ASSERT_TRUE(m_thread->start());
  m_thread->interrupt();
  Packet out;
  std::string message;
  EXPECT_EQ(1, errorCode([&] { m_thread->receivePacket(out, 0); }, &message));
  EXPECT_EQ("Thread is interrupted explicitly.", message);
  EXPECT_EQ(1, errorCode([&] { m_thread->sendPacket(Packet("x")); }));
  // The code depends on this step. Before it callers get 1 for the interruption, and once the
  // thread has ended they get 100.
  m_thread->join();
  EXPECT_EQ(100, errorCode([&] { m_thread->receivePacket(out, 0); }, &message));
  EXPECT_EQ("Thread not running anymore.", message);
}

TEST_F(SocketPair, ReceiveWaitsInSlicesAndGivesUp) {
  // A short slice lets the waiting below end soon after its 0.05 seconds.
  m_thread->setReceiveSlice(0.01f);
  ASSERT_TRUE(m_thread->start());
  Packet out;
  // A wait that runs out gives false and no exception. With a timeout of 0 the call only looks
  // whether a packet is there.
  EXPECT_FALSE(m_thread->receivePacket(out, 0));
  EXPECT_FALSE(m_thread->receivePacket(out, 0.05f));
}

TEST_F(SocketPair, PacketsTravelBothWays) {
  ASSERT_TRUE(m_thread->start());
  const Packet request = Packet::makeResourceRequest("cell_request", "12 7 5 geometry");
  m_thread->sendPacket(request);
  const std::string wire = toWire(request);
  // The bytes on the socket must equal the packet's own wire form, with nothing added around it.
  EXPECT_EQ(wire, readPeer(wire.size()));

  const std::string answer = toWire(Packet::makeResource("cell_request", "1 2 3 geometry", 7, "blob"));
  // The second packet's first bytes let the first one complete at once.
  const std::string twice = answer + answer;
  ASSERT_EQ(static_cast<ssize_t>(twice.size()), send(peer(), twice.data(), twice.size(), 0));
  Packet out;
  ASSERT_TRUE(m_thread->receivePacket(out, 30));
  Resource resource;
  ASSERT_TRUE(out.toResource(resource));
  EXPECT_EQ(7u, resource.revision);
  ASSERT_TRUE(m_thread->receivePacket(out, 30));
  // The counters in the shared data count raw bytes, headers included, and not packets or payload.
  EXPECT_EQ(wire.size(), m_data.m_sentBytes);
  EXPECT_EQ(twice.size(), m_data.m_receivedBytes);
}

TEST_F(SocketPair, PeerFailuresEndTheThread) {
  struct Case {
    std::string bytes;
    bool closeAfter;
    std::string message;
  };
  // The second case sends a complete header announcing 0x08000000 bytes of payload, which is too
  // many, so it fails although the connection stays open. Its length of 13 is spelled out because
  // of the zero bytes: 8 of header and 5 of text.
  const std::vector<Case> cases = {
      {"", true, "Connection was shutdown by peer (without indicating before)"},
      {std::string("\x08\0\0\0\0\0\0\x01xmore", 13), false, "Invalid packet base header!"},
  };
  for (const Case& c : cases) {
    TearDown(); // a fresh pair for each case
    SetUp();
    ASSERT_TRUE(m_thread->start());
    if (!c.bytes.empty())
      send(peer(), c.bytes.data(), c.bytes.size(), 0);
    // Closes only the sending direction, which the thread sees as the end of the stream.
    if (c.closeAfter)
      shutdown(peer(), SHUT_WR);
    // The error arises on the other thread, so it has to be awaited before it can be read.
    ASSERT_TRUE(testsupport::waitFor([&] { return m_thread->hasError(); }));
    EXPECT_EQ(c.message, std::string(m_thread->getError().what()));
    EXPECT_EQ(0, m_thread->getError().getCode());
  }
}
