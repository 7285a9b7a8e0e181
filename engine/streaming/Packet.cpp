/*
 * Converts between packets, resources and the bytes on the wire. A packet travels as an 8-byte
 * PacketHeader, its id and then its payloads back to back; toWire() writes that form and
 * fromWire() reads it. Resource packets put type, item and revision in front of the raw data,
 * which makeResource() writes and toResource() reads in the same order.
 */
#include "engine/streaming/Packet.h"

#include "engine/foundation/util/Log.h"
#include "engine/foundation/threading/ConnectionError.h"
#include "engine/streaming/BigEndian.h"
#include "engine/streaming/NetworkTranslator.h"

#include <cstring>
#include <limits>

namespace korvaneNet {

namespace {

using bigendian::getU32;

void putU32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

} // namespace

std::uint32_t Packet::size() const {
  // Summed in 64 bits: two payloads of 0x80000000 bytes would wrap to 0 in 32.
  std::uint64_t total = 0;
  for (const utils::ByteBuffer& payload : m_payloads)
    total += payload.size();
  return total > std::numeric_limits<std::uint32_t>::max()
             ? std::numeric_limits<std::uint32_t>::max()
             : static_cast<std::uint32_t>(total);
}

bool Packet::toResource(Resource& out) const {
  if (!isResource())
    return false;
  utils::ByteBuffer payload = m_payloads.front();
  NetworkTranslator in(payload);
  std::string type, item;
  std::uint32_t revision = 0;
  if (!in.read(type) || !in.read(item) || !in.read(revision)) {
    LOG_WARNING(10, "Resource header could not be read.");
    return false;
  }
  // The data starts where the header reads stopped. With type "a", item "b" and the revision that
  // is 5 + 5 + 4 = 14.
  out = Resource(type, item, revision, payload, in.getPosition());
  return true;
}

Packet Packet::makeResourceRequest(const std::string& type, const std::string& item) {
  utils::ByteBuffer payload;
  NetworkTranslator out(payload);
  out.append(type);
  out.append(item);
  Packet packet("res_req");
  packet.appendPayload(payload);
  return packet;
}

Packet Packet::makeResource(const std::string& type, const std::string& item,
                            ResourceRevision revision, const std::string& data) {
  utils::ByteBuffer payload;
  NetworkTranslator out(payload);
  out.append(type);
  out.append(item);
  out.append(revision);
  // The data follows without a length of its own, since it reaches to the end of the payload.
  const std::uint32_t header = payload.size();
  payload.resize(header + static_cast<std::uint32_t>(data.size()));
  if (!data.empty())
    std::memcpy(payload.data() + header, data.data(), data.size());
  Packet packet("res");
  packet.appendPayload(payload);
  return packet;
}

PacketHeader::PacketHeader(const Packet& packet) {
  packet_length = packet.size();
  // Clamped, not truncated: a length of 2^32 + 5 would otherwise become 5 and pass validation.
  const std::size_t idLength = packet.id.size();
  id_length = idLength > std::numeric_limits<std::uint32_t>::max()
                  ? std::numeric_limits<std::uint32_t>::max()
                  : static_cast<std::uint32_t>(idLength);
  valid = false;
  validate();
}

bool PacketHeader::getFrom(const std::string& bytes) {
  if (bytes.size() < SIZE)
    throw ConnectionError("short message while trying to decode PacketHeader",
                          ConnectionError::MALFORMED);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  packet_length = getU32(p);
  id_length = getU32(p + 4);
  valid = false;
  return validate();
}

// Only success is remembered. Code that changes the lengths of a validated header must clear
// `valid` first, or the old verdict is returned.
bool PacketHeader::validate() const {
  if (valid)
    return true;
  valid = true;
  if (id_length > MAX_ID_LENGTH) {
    valid = false;
    LOG_WARNING(1, "header.id_length == " << id_length);
  }
  if (packet_length > MAX_PACKET_LENGTH) {
    valid = false;
    LOG_WARNING(1, "header.packet_length == " << packet_length);
  }
  return valid;
}

std::string PacketHeader::toBytes() const {
  std::string out;
  putU32(out, packet_length);
  putU32(out, id_length);
  return out;
}

std::string toWire(const Packet& packet) {
  const PacketHeader header(packet);
  if (!header.validate())
    return std::string();
  std::string out = header.toBytes();
  out.reserve(PacketHeader::SIZE + header.id_length + header.packet_length);
  out += packet.id;
  for (std::uint32_t i = 0; i < packet.getPayloadCount(); ++i) {
    const utils::ByteBuffer& payload = packet.getPayload(i);
    out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
  }
  return out;
}

// The sender's payload boundaries are not on the wire, so the parsed packet has exactly one
// payload, possibly empty.
std::size_t fromWire(const std::string& bytes, Packet& packet) {
  if (bytes.size() < PacketHeader::SIZE)
    return 0;
  PacketHeader header;
  if (!header.getFrom(bytes))
    throw ConnectionError("Invalid packet header!", ConnectionError::MALFORMED);
  // An id of 3 bytes and a body of 10 need 8 + 3 + 10 = 21 bytes; with 20 present the answer is 0.
  const std::uint64_t total =
      std::uint64_t(PacketHeader::SIZE) + header.id_length + header.packet_length;
  if (bytes.size() < total)
    return 0;
  Packet parsed(bytes.substr(PacketHeader::SIZE, header.id_length));
  parsed.appendPayload(utils::ByteBuffer::copyOf(
      bytes.data() + PacketHeader::SIZE + header.id_length, header.packet_length));
  // Assigned last, so the caller's packet is untouched when bytes are missing or the header is
  // refused.
  packet = parsed;
  return static_cast<std::size_t>(total);
}

} // namespace korvaneNet
