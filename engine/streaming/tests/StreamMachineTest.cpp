// The send and receive machines driven by hand: the raw IO steps are
// replaced by a script of read pieces and a list of write limits, so every
// split of the byte stream can be tried without a socket.

#include "engine/streaming/ConnectionData.h"
#include "engine/foundation/threading/ConnectionError.h"
#include "engine/streaming/HttpFraming.h"
#include "engine/streaming/Packet.h"
#include "engine/streaming/SendReceiveThread.h"

#include "engine/streaming/tests/StreamingTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

using namespace korvaneNet;
using streamingtest::errorCode;

namespace {

// Differs from the client data only in its role, which is what makes the machines expect requests
// and answer with responses.
class ServerConnectionData : public ConnectionData {
public:
  bool isServer() const override { return true; }
};

// Has no socket, hence the descriptor -1, and is not started. The tests call continue_recv() and
// continue_send() themselves, so each step happens on the test's own thread and in a fixed order.
class ScriptedThread : public SendReceiveThread {
public:
  explicit ScriptedThread(ConnectionData* data) : SendReceiveThread(-1, data) {}

  std::deque<std::string> reads;     // one recv_data call takes at most one piece
  std::deque<std::uint64_t> limits;  // bytes one send_data call may write; empty: any
  std::string written;
  // Holds the size that was asked for in each call, not the size that was let through.
  std::vector<std::uint64_t> writeCalls;
  int finished = 0;

  // Cuts the stream into pieces of the given size, the last one possibly shorter. The size must
  // not be 0, or the loop would not advance.
  void feed(const std::string& bytes, std::size_t piece) {
    for (std::size_t i = 0; i < bytes.size(); i += piece)
      reads.push_back(bytes.substr(i, piece));
  }

protected:
  // Follows the contract of the real step: position moves on by what was read, and true means that
  // length has been reached. False means come back later, which is also the answer when the script
  // has run out.
  bool recv_data(unsigned char* buffer, std::uint64_t length, std::uint64_t& position) override {
    if (position >= length)
      return true;
    if (reads.empty())
      return false;
    std::string& piece = reads.front();
    const std::uint64_t n = std::min<std::uint64_t>(piece.size(), length - position);
    std::memcpy(buffer + position, piece.data(), n);
    position += n;
    // What did not fit stays at the front for the next call, so no bytes are lost when a piece is
    // larger than the space asked for.
    piece.erase(0, n);
    if (piece.empty())
      reads.pop_front();
    return position >= length;
  }

  bool send_data(const unsigned char* data, std::uint64_t length, std::uint64_t& position,
                 int) override {
    writeCalls.push_back(length - position);
    std::uint64_t allowed = length - position;
    // Each call uses up one limit, and a limit of 0 plays a socket that takes nothing at the
    // moment. When the list is empty, everything is written.
    if (!limits.empty()) {
      allowed = std::min(allowed, limits.front());
      limits.pop_front();
    }
    written.append(reinterpret_cast<const char*>(data + position), allowed);
    position += allowed;
    return position >= length;
  }

  bool finished_transfer() override {
    ++finished;
    return true;
  }
};

// An empty body adds no payload part at all, which is different from adding a part of length zero.
Packet packetOf(const std::string& id, const std::string& body) {
  Packet packet(id);
  if (!body.empty())
    packet.appendPayload(utils::ByteBuffer::copyOf(body.data(), static_cast<unsigned>(body.size())));
  return packet;
}

// Joins all payload parts, so the comparison does not depend on how the body was divided.
std::string bodyOf(const Packet& packet) {
  std::string body;
  for (std::uint32_t i = 0; i < packet.getPayloadCount(); ++i)
    body.append(reinterpret_cast<const char*>(packet.getPayload(i).data()),
                packet.getPayload(i).size());
  return body;
}

} // namespace

TEST(StreamMachines, BinaryPacketInOneBytePiecesIsAssembledWithProgress) {
  ClientConnectionData data;
  ScriptedThread t(&data);
  std::vector<DownloadProgress> progress;
  t.setProgressFunctor([&](DownloadProgress p) { progress.push_back(p); });
  const std::string wire = toWire(packetOf("res", "abcdef"));
  t.feed(wire, 1);
  int calls = 0;
  // The bound keeps a machine that makes no progress from hanging the test; the packet has only 8
  // + 3 + 6 = 17 bytes.
  while (t.receivedCount() == 0 && calls < 100) {
    t.continue_recv();
    ++calls;
  }
  Packet out;
  ASSERT_TRUE(t.receivePacket(out, 0));
  EXPECT_EQ("res", out.id);
  ASSERT_EQ(1u, out.getPayloadCount());
  EXPECT_EQ("abcdef", bodyOf(out));
  EXPECT_EQ(1, t.finished);
  // One report per body piece, then the completion.
  ASSERT_EQ(7u, progress.size());
  for (std::uint32_t i = 0; i < 6; ++i) {
    // Status 2 accompanies a body that is still arriving and status 3 the finished one. Header and
    // id are not counted, so the numbers run from 1 to 6.
    EXPECT_EQ(2, progress[i].status);
    EXPECT_EQ(i + 1, progress[i].received);
    EXPECT_EQ(6u, progress[i].expected);
  }
  EXPECT_EQ(3, progress[6].status);
  EXPECT_EQ(6u, progress[6].received);
}

TEST(StreamMachines, TwoPacketsInOneReadAreBothQueued) {
  ClientConnectionData data;
  ScriptedThread t(&data);
  // Both packets lie in one piece, so the bytes left over from the first must be processed in the
  // same call; no further read would bring them up.
  t.reads.push_back(toWire(packetOf("first", "1234")) + toWire(packetOf("second", "56789")));
  EXPECT_TRUE(t.continue_recv());
  Packet a, b;
  ASSERT_TRUE(t.receivePacket(a, 0));
  ASSERT_TRUE(t.receivePacket(b, 0));
  EXPECT_EQ("first", a.id);
  EXPECT_EQ("56789", bodyOf(b));
}

TEST(StreamMachines, EmptyBinaryPacketWaitsForTwelveBytes) {
  ClientConnectionData data;
  ScriptedThread t(&data);
  // Eight zero bytes are a whole header that announces an empty id and an empty payload.
  t.reads.push_back(std::string(8, '\0'));
  EXPECT_FALSE(t.continue_recv());
  EXPECT_EQ(0u, t.receivedCount());
  // The next packet's first bytes complete the twelve; it waits in turn.
  t.reads.push_back(toWire(packetOf("x", "y")));
  t.continue_recv();
  EXPECT_EQ(1u, t.receivedCount());
  t.reads.push_back(std::string(2, '\0'));
  t.continue_recv();
  EXPECT_EQ(2u, t.receivedCount());
}

TEST(StreamMachines, HttpResponseHeaderIsConsumedAndThePacketQueued) {
  ClientConnectionData data;
  data.setHttp(true);
  data.m_stateless = true;
  ScriptedThread t(&data);
  const std::string wire = toWire(packetOf("res", "payload"));
  const std::string stream = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + wire;
  // One byte at a time, small pieces that cut across line ends and the end of the header, and
  // everything at once.
  for (std::size_t piece : {std::size_t(1), std::size_t(5), stream.size()}) {
    ScriptedThread t2(&data);
    t2.feed(stream, piece);
    for (int i = 0; i < 200 && t2.receivedCount() == 0; ++i)
      t2.continue_recv();
    Packet out;
    ASSERT_TRUE(t2.receivePacket(out, 0)) << piece;
    EXPECT_EQ("payload", bodyOf(out));
    // "Connection: close" in the response is noted in the shared connection data, so that a new
    // connection follows this transfer.
    EXPECT_TRUE(data.m_reconnectAfterTransfer);
    EXPECT_FALSE(data.m_keepAlive);
  }
}

TEST(StreamMachines, HttpClientSendsOnlyTheRequestText) {
  ClientConnectionData data;
  data.setHttp(true);
  data.m_stateless = true;
  data.m_serverHost = "h";
  data.m_collectionId = "c";
  data.setLanguageName("de");
  ScriptedThread t(&data);
  const Packet request = Packet::makeResourceRequest("cell_request", "12 7 5 geometry");
  t.sendPacket(request);
  EXPECT_TRUE(t.continue_send());
  const std::string wire = toWire(request);
  // 8 bytes of header, 7 for the id "res_req" and 35 of payload, 27 of which are the type and item
  // texts.
  ASSERT_EQ(50u, wire.size());
  // The complete binary packet travels as base64 in the address, after host, collection and
  // language. The request ends with the blank line and has no body.
  EXPECT_EQ("GET http://h/c/de/" + http::encodePaddedBase64(wire.data(), wire.size()) +
                " HTTP/1.1\r\nHost: h\r\nUser-Agent: korvaneClient1.1.1.1(stateless HTTP)\r\n\r\n",
            t.written);
  EXPECT_FALSE(t.continue_send()); // nothing queued
}

TEST(StreamMachines, ServerRoleTurnsTheRequestBackIntoThePacket) {
  ClientConnectionData client;
  client.setHttp(true);
  client.m_stateless = true;
  client.m_serverHost = "h";
  client.m_collectionId = "c";
  client.setLanguageName("de");
  ScriptedThread sender(&client);
  const Packet request = Packet::makeResourceRequest("cell_request", "12 7 5 geometry");
  sender.sendPacket(request);
  sender.continue_send();

  ServerConnectionData server;
  server.setHttp(true);
  server.m_stateless = true;
  ScriptedThread receiver(&server);
  // Pieces of 7 bytes make sure that the request line and the headers are split at awkward places.
  receiver.feed(sender.written, 7);
  for (int i = 0; i < 200 && receiver.receivedCount() == 0; ++i)
    receiver.continue_recv();
  Packet out;
  ASSERT_TRUE(receiver.receivePacket(out, 0));
  EXPECT_EQ("res_req", out.id);
  EXPECT_EQ(bodyOf(request), bodyOf(out));
  // The server's data started without these values; collection and language are taken from the
  // address of the request.
  EXPECT_EQ("c", server.m_collectionId);
  EXPECT_EQ("de", server.getLanguageName());
  EXPECT_EQ(0x01010101u, server.m_protocolVersion);

  // The answer goes out behind a response header the client accepts.
  receiver.sendPacket(Packet::makeResource("cell_request", "12 7 5 geometry", 3, "blob"));
  receiver.continue_send();
  // A new thread object on the same client data, so the answer is read with the settings the
  // request was sent with.
  ScriptedThread back(&client);
  back.reads.push_back(receiver.written);
  back.continue_recv();
  Packet answer;
  ASSERT_TRUE(back.receivePacket(answer, 0));
  Resource resource;
  ASSERT_TRUE(answer.toResource(resource));
  EXPECT_EQ(3u, resource.revision);
}

TEST(StreamMachines, ServerDetectsBinaryFramingFromTheFirstByte) {
  ServerConnectionData server;
  server.setHttp(true);
  ScriptedThread t(&server);
  // A binary packet starts with the high byte of its payload size, which is 0 here, where an HTTP
  // request would start with a letter.
  t.reads.push_back(toWire(packetOf("hello", "world!")));
  t.continue_recv();
  Packet out;
  ASSERT_TRUE(t.receivePacket(out, 0));
  EXPECT_EQ("hello", out.id);
  // Binary framing has no User-Agent line, so no version becomes known.
  EXPECT_EQ(0u, server.m_protocolVersion);
  // The decision is stored in the shared connection data and the codec is dropped, which is how
  // the sending side learns of it.
  EXPECT_FALSE(server.isHttp());
  EXPECT_EQ(nullptr, server.getHttpCodec());
  // Answers go out binary as well, without a response header.
  const Packet answer = packetOf("res", "abc");
  t.sendPacket(answer);
  t.continue_send();
  EXPECT_EQ(toWire(answer), t.written);
}

// The framing found on the first packet holds for the next one read in the
// same call, though the connection started out as HTTP.
TEST(StreamMachines, ServerKeepsBinaryFramingForTheNextPacketOfTheSameRead) {
  ServerConnectionData server;
  server.setHttp(true);
  ScriptedThread t(&server);
  t.reads.push_back(toWire(packetOf("one", "1")) + toWire(packetOf("two", "22")));
  t.continue_recv();
  Packet out;
  ASSERT_TRUE(t.receivePacket(out, 0));
  EXPECT_EQ("one", out.id);
  ASSERT_TRUE(t.receivePacket(out, 0));
  EXPECT_EQ("two", out.id);
  EXPECT_FALSE(server.isHttp());
}

TEST(StreamMachines, PayloadGoesOutInBoundedChunks) {
  ClientConnectionData data;
  ScriptedThread t(&data);
  t.sendPacket(packetOf("big", std::string(200000, 'z')));
  EXPECT_TRUE(t.continue_send());
  // Header, id, then the payload's chunks.
  EXPECT_EQ((std::vector<std::uint64_t>{8, 3, 65536, 65536, 65536, 3392}), t.writeCalls);
  EXPECT_EQ(8u + 3u + 200000u, t.written.size());
}

TEST(StreamMachines, CutWriteResumesWithTheRemainingHeaderBytes) {
  ClientConnectionData data;
  ScriptedThread t(&data);
  const Packet packet = packetOf("id", "body");
  t.sendPacket(packet);
  // The first call gets 3 of the 8 header bytes through and the second gets none. After that no
  // limit is left and the third call sends the rest.
  t.limits = {3, 0};
  EXPECT_FALSE(t.continue_send());
  EXPECT_EQ(3u, t.written.size());
  EXPECT_FALSE(t.continue_send());
  // The second call must ask for the remaining 8 - 3 = 5 bytes; starting again at the beginning
  // would repeat bytes the peer already has.
  EXPECT_EQ(5u, t.writeCalls.back());
  EXPECT_TRUE(t.continue_send());
  EXPECT_EQ(toWire(packet), t.written);
}

TEST(StreamMachines, RefusedPackets) {
  ClientConnectionData data;
  ScriptedThread t(&data);
  t.sendPacket(packetOf(std::string(1024, 'i'), "x"));
  std::string message;
  EXPECT_EQ(0, errorCode([&] { t.continue_send(); }, &message));
  EXPECT_EQ("Invalid packet header (too large)!", message);
  // The size of the id is checked before the first write, so the stream is not left with half a
  // packet.
  EXPECT_TRUE(t.written.empty());

  ScriptedThread r(&data);
  // The id length of 3 is fine, but the announced payload of 0x08000000 bytes is one more than the
  // size that the next test shows to be accepted.
  r.reads.push_back(std::string("\x08\0\0\0\0\0\0\x03xyz", 11) + "more");
  EXPECT_EQ(0, errorCode([&] { r.continue_recv(); }, &message));
  EXPECT_EQ("Invalid packet base header!", message);
}

TEST(StreamMachines, LargeAnnouncedBodyStaysPendingUntilItArrives) {
  ClientConnectionData data;
  ScriptedThread t(&data);
  // Announces 0x07ffffff, or 134217727, bytes of payload and an id of one byte.
  std::string header("\x07\xff\xff\xff\0\0\0\x01", 8);
  t.reads.push_back(header + "x" + std::string(100, 'b'));
  EXPECT_TRUE(t.continue_recv());
  // Only 100 bytes of the body have come, so the packet is neither delivered nor refused.
  EXPECT_EQ(0u, t.receivedCount());
}

TEST(StreamMachines, OverLongResponseHeaderFailsInsteadOfWaiting) {
  ClientConnectionData data;
  data.setHttp(true);
  ScriptedThread t(&data);
  // 4027 bytes without the blank line that would end the header, in pieces of 700, so the limit is
  // reached after several reads.
  t.feed("HTTP/1.1 200 OK\r\nX-Filler: " + std::string(4000, 'a'), 700);
  std::string message;
  int code = -1;
  // Goes on while the code is still -1 and stops at the first call that reports an error. The 50
  // rounds are ample for six pieces.
  for (int i = 0; i < 50 && code == -1; ++i)
    code = errorCode([&] { t.continue_recv(); }, &message);
  EXPECT_EQ(12, code);
}

TEST(StreamMachines, RejectedResponsesCarryTheirCodes) {
  // The status decides the first two codes. The third response has status 200 and is refused for
  // its protocol version.
  const std::vector<std::pair<std::string, int>> cases = {
      {"HTTP/1.1 404 Not Found\r\n\r\n", 10},
      {"HTTP/1.1 504 Gateway Timeout\r\n\r\n", 11},
      {"HTTP/2 200 OK\r\n\r\n", 8},
  };
  for (const auto& c : cases) {
    // Fresh data for each case, so that nothing noted from one response affects the next.
    ClientConnectionData data;
    data.setHttp(true);
    ScriptedThread t(&data);
    t.reads.push_back(c.first);
    EXPECT_EQ(c.second, errorCode([&] { t.continue_recv(); })) << c.first;
  }
}
