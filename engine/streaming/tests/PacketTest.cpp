/*
 * Checks the packet format and its way in both directions. A packet on the wire is two four-byte
 * lengths, body first and id second, then the id and the body; toWire builds this and fromWire
 * takes it apart once all bytes are there. PacketHeader guards both directions with its limits on
 * the lengths. A packet with the id "res" can further be decoded into a Resource, whose data stays
 * inside the packet's payload.
 */
#include "engine/foundation/threading/ConnectionError.h"
#include "engine/streaming/NetworkTranslator.h"
#include "engine/streaming/Packet.h"

#include "tests/support/LogCapture.h"

#include "engine/streaming/tests/StreamingTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace korvaneNet;
using streamingtest::bytes;
using streamingtest::contents;

namespace {

// Builds the packet from raw bytes without the make functions, so that tests can give it cut
// payloads and ids over the limit.
Packet packetOf(const std::string& id, const std::string& payload) {
  Packet packet(id);
  packet.appendPayload(bytes(payload));
  return packet;
}

} // namespace

TEST(Packet, ResourceRequestWireForm) {
  const Packet request = Packet::makeResourceRequest("cell_request", "12 7 5 geometry");
  EXPECT_EQ(request.id, "res_req");
  ASSERT_EQ(request.getPayloadCount(), 1u);
  EXPECT_EQ(request.size(), 35u);
  // The body is 4 + 12 for the type and 4 + 15 for the item, 35 or 0x23 bytes. With 8 bytes of
  // header and 7 of id the wire form has 50.
  const std::string expected = std::string("\0\0\0\x23\0\0\0\x07", 8) + "res_req" +
                               std::string("\0\0\0\x0c", 4) + "cell_request" +
                               std::string("\0\0\0\x0f", 4) + "12 7 5 geometry";
  const std::string wire = toWire(request);
  EXPECT_EQ(wire.size(), 50u);
  EXPECT_EQ(wire, expected);

  Packet back;
  // The result is the number of bytes used, so the start of a following packet is left for the
  // next call.
  EXPECT_EQ(fromWire(wire + "next", back), 50u);
  EXPECT_EQ(back.id, "res_req");
  ASSERT_EQ(back.getPayloadCount(), 1u);
  EXPECT_EQ(contents(back.getPayload(0)), expected.substr(15));
}

// The header carries only the total length, so the border between the payloads is lost: 3 and 4
// bytes come back as a single payload of 7.
TEST(Packet, PayloadsTravelAsOneBody) {
  Packet packet("two");
  packet.appendPayload(bytes("abc"));
  packet.appendPayload(bytes("defg"));
  EXPECT_EQ(packet.size(), 7u);
  Packet back;
  ASSERT_EQ(fromWire(toWire(packet), back), 8u + 3u + 7u);
  ASSERT_EQ(back.getPayloadCount(), 1u);
  EXPECT_EQ(contents(back.getPayload(0)), "abcdefg");
}

TEST(Packet, CopiesShareAndClearKeepsTheId) {
  Packet packet("res");
  utils::ByteBuffer payload = bytes("shared");
  packet.appendPayload(payload);
  Packet copy = packet;
  // Copying a packet shares the payload bytes, but each packet has its own list of them; clearing
  // the copy must not empty the original.
  EXPECT_TRUE(copy.getPayload(0).sharesWith(payload));
  copy.clear();
  EXPECT_EQ(copy.id, "res");
  EXPECT_EQ(copy.size(), 0u);
  EXPECT_EQ(copy.getPayloadCount(), 0u);
  EXPECT_EQ(packet.getPayloadCount(), 1u);
  EXPECT_EQ(Packet().size(), 0u);
  EXPECT_THROW(copy.getPayload(0), std::out_of_range);
}

TEST(Packet, FromWireNeedsTheWholePacket) {
  const std::string wire = toWire(packetOf("res", "payload"));
  // The wire form has 8 + 3 + 7 = 18 bytes, and each of the lengths 0 to 17 must give 0 and leave
  // the target as it was. A caller can thus try again with more bytes.
  for (std::size_t length = 0; length < wire.size(); ++length) {
    Packet packet("untouched");
    EXPECT_EQ(fromWire(wire.substr(0, length), packet), 0u) << length;
    EXPECT_EQ(packet.id, "untouched");
  }
}

// Only three bytes follow each header, so a length that was merely incomplete would give 0. The
// exception shows that the limits are checked first; otherwise a receiver would go on collecting
// for a body of 134217728 bytes.
TEST(Packet, FromWireRefusesOversizedHeadersBeforeReadingOn) {
  const struct {
    const char* name;
    std::string header;
  } cases[] = {
      {"packet length", std::string("\x08\0\0\0\0\0\0\x03", 8)},
      {"id length", std::string("\0\0\0\0\0\0\x04\0", 8)},
      {"both huge", std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8)},
  };
  testsupport::LogCapture log;
  for (const auto& c : cases) {
    Packet packet;
    try {
      fromWire(c.header + "abc", packet);
      ADD_FAILURE() << c.name;
    } catch (const ConnectionError& e) {
      EXPECT_EQ(e.getCode(), 256) << c.name;
      EXPECT_STREQ(e.what(), "Invalid packet header!");
    }
  }
}

// The first row holds the largest accepted lengths, 2^27 - 1 and 1023. Both lengths are checked
// even if one has already failed, so the last row expects two warnings.
TEST(PacketHeader, Limits) {
  const struct {
    std::uint32_t packetLength, idLength;
    bool valid;
    std::size_t idWarnings, lengthWarnings;
  } cases[] = {
      {134217727, 1023, true, 0, 0},
      {0, 0, true, 0, 0},
      {5, 1024, false, 1, 0},
      {134217728, 3, false, 0, 1},
      {134217728, 1024, false, 1, 1},
  };
  for (const auto& c : cases) {
    testsupport::LogCapture log;
    PacketHeader header;
    header.packet_length = c.packetLength;
    header.id_length = c.idLength;
    EXPECT_EQ(header.validate(), c.valid);
    EXPECT_EQ(log.count("header.id_length == 1024"), c.idWarnings);
    EXPECT_EQ(log.count("header.packet_length == 134217728"), c.lengthWarnings);
    EXPECT_EQ(log.count("[w 1]"), c.idWarnings + c.lengthWarnings);
  }
}

TEST(PacketHeader, GetFrom) {
  PacketHeader header;
  try {
    header.getFrom(std::string("\0\0\0\5\0\0\0", 7));
    ADD_FAILURE();
  } catch (const ConnectionError& e) {
    EXPECT_EQ(e.getCode(), 256);
    EXPECT_STREQ(e.what(), "short message while trying to decode PacketHeader");
    EXPECT_FALSE(e.getRetry());
  }
  // Eight bytes are enough and the rest is ignored. Too few bytes throw, whereas lengths over the
  // limit only make the result false.
  EXPECT_TRUE(header.getFrom(std::string("\0\0\0\5\0\0\0\3trailing", 16)));
  EXPECT_EQ(header.packet_length, 5u);
  EXPECT_EQ(header.id_length, 3u);
  EXPECT_EQ(header.toBytes(), std::string("\0\0\0\5\0\0\0\3", 8));
  // A new decode forgets the earlier positive answer.
  testsupport::LogCapture log;
  EXPECT_FALSE(header.getFrom(std::string("\0\0\0\5\0\0\4\0", 8)));
}

TEST(PacketHeader, OfAPacketToSend) {
  testsupport::LogCapture log;
  const PacketHeader ok(packetOf("res_req", "12345"));
  EXPECT_TRUE(ok.valid);
  EXPECT_EQ(ok.packet_length, 5u);
  EXPECT_EQ(ok.id_length, 7u);
  // An id of 1024 bytes is one over the limit. toWire then gives an empty string instead of a
  // packet the other side would refuse.
  const Packet longId = packetOf(std::string(1024, 'i'), "x");
  EXPECT_FALSE(PacketHeader(longId).valid);
  EXPECT_EQ(toWire(longId), "");
}

TEST(Packet, IsResource) {
  const struct {
    const char* id;
    bool payload;
    bool resource;
  } cases[] = {{"res", true, true}, {"res", false, false}, {"Res", true, false},
               {"res ", true, false}, {"res_req", true, false}, {"", true, false}};
  // The id must match exactly, including case and trailing blanks, and there must be a payload to
  // decode.
  for (const auto& c : cases) {
    Packet packet(c.id);
    if (c.payload)
      packet.appendPayload(bytes("x"));
    EXPECT_EQ(packet.isResource(), c.resource) << c.id;
  }
}

TEST(Packet, ToResource) {
  const Packet packet = Packet::makeResource("cell_request", "1 2 3 geometry", 5, "DATA");
  Resource resource;
  ASSERT_TRUE(packet.toResource(resource));
  EXPECT_EQ(resource.type, "cell_request");
  EXPECT_EQ(resource.item, "1 2 3 geometry");
  EXPECT_EQ(resource.revision, 5u);
  EXPECT_TRUE(resource.data.sharesWith(packet.getPayload(0)));
  // Type, item and revision take 38 bytes, and the data begins behind them. Nothing is copied out,
  // so the payload must be read from this offset.
  EXPECT_EQ(resource.offset, 4u + 12 + 4 + 14 + 4);
  EXPECT_EQ(resource.dataSize(), 4u);
  EXPECT_EQ(contents(resource.data).substr(resource.offset), "DATA");

  // A resource without data is still valid: its offset equals the payload size.
  const Packet empty = Packet::makeResource("shapetoc", "tocfile", 1, "");
  ASSERT_TRUE(empty.toResource(resource));
  EXPECT_EQ(resource.offset, resource.data.size());
  EXPECT_EQ(resource.dataSize(), 0u);
}

TEST(Packet, ToResourceRefusesShortPayloads) {
  // The whole payload is 5 + 8 + 4 = 17 bytes: type, item and revision. Ten bytes therefore end
  // after the first letter of the item, and 13 end just before the revision.
  const std::string full = contents(Packet::makeResource("t", "item", 7, "").getPayload(0));
  const struct {
    const char* name;
    Packet packet;
    std::size_t warnings;
  } cases[] = {
      {"no payload", Packet("res"), 0},
      {"not res", packetOf("res_req", full), 0},
      {"cut in the item", packetOf("res", full.substr(0, 10)), 1},
      {"no revision", packetOf("res", full.substr(0, full.size() - 4)), 1},
      {"half revision", packetOf("res", full.substr(0, full.size() - 2)), 1},
      {"empty payload", packetOf("res", ""), 1},
  };
  // The first two cases are not resources at all and are declined silently; an empty payload does
  // count as one and is reported. In each case the type and item already in the target survive.
  for (const auto& c : cases) {
    testsupport::LogCapture log;
    Resource resource("old", "kept", 9, utils::ByteBuffer(), 0);
    EXPECT_FALSE(c.packet.toResource(resource)) << c.name;
    EXPECT_EQ(resource.type, "old");
    EXPECT_EQ(resource.item, "kept");
    EXPECT_EQ(log.count("Resource header could not be read."), c.warnings) << c.name;
  }
}
