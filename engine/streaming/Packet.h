#pragma once
// The message of the streaming protocol: an id naming it and payload
// buffers sent back to back. Copies share the payload bytes. A resource
// answer addresses its data inside the received payload by offset.

#include "engine/foundation/util/ByteBuffer.h"
#include "engine/streaming/NetworkTypeId.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvaneNet {

typedef std::uint32_t ResourceRevision;

struct Resource {
  Resource() = default;
  Resource(const std::string& type, const std::string& item, ResourceRevision revision,
           const utils::ByteBuffer& data, std::uint32_t offset)
      : type(type), item(item), revision(revision), data(data), offset(offset) {}

  // Bytes of the resource's data: from offset to the end of the buffer.
  std::uint32_t dataSize() const { return offset < data.size() ? data.size() - offset : 0; }

  // An answer of T's type with at least one byte of data.
  template <typename T> bool containsInstance() const {
    return type == network_type_id<T>() && offset < data.size();
  }

  std::string type;
  std::string item;
  ResourceRevision revision = 0;
  utils::ByteBuffer data;
  std::uint32_t offset = 0;
};

class Packet {
public:
  Packet() = default;
  explicit Packet(const std::string& id) : id(id) {}

  void appendPayload(const utils::ByteBuffer& payload) { m_payloads.push_back(payload); }
  // An index at or past getPayloadCount() raises std::out_of_range.
  const utils::ByteBuffer& getPayload(std::uint32_t index) const { return m_payloads.at(index); }
  std::uint32_t getPayloadCount() const { return static_cast<std::uint32_t>(m_payloads.size()); }
  // Sum of the payload sizes, saturating at 4294967295 (far beyond what a
  // header can carry, so validation refuses it).
  std::uint32_t size() const;
  // Drops the payloads; the id stays.
  void clear() { m_payloads.clear(); }

  bool isResource() const { return id == "res" && !m_payloads.empty(); }
  // Decodes the first payload; false (out unchanged) when this is no
  // resource or the payload is too short.
  bool toResource(Resource& out) const;

  // A "res_req" packet asking for one resource.
  static Packet makeResourceRequest(const std::string& type, const std::string& item);
  // A "res" packet carrying one resource (the server's side, for tests and
  // the loopback server).
  static Packet makeResource(const std::string& type, const std::string& item,
                             ResourceRevision revision, const std::string& data);

  std::string id;

private:
  std::vector<utils::ByteBuffer> m_payloads;
};

struct PacketHeader {
  static constexpr std::uint32_t SIZE = 8;
  static constexpr std::uint32_t MAX_ID_LENGTH = 1023;
  static constexpr std::uint32_t MAX_PACKET_LENGTH = 0x7FFFFFF;

  PacketHeader() = default;
  // The header of a packet to send; validated.
  explicit PacketHeader(const Packet& packet);

  // Decodes the first 8 bytes (big-endian packet length, id length) and
  // validates them; fewer bytes throw ConnectionError code 256.
  bool getFrom(const std::string& bytes);
  // Both limits hold; each violated one is logged as a warning.
  bool validate() const;
  // The 8 wire bytes.
  std::string toBytes() const;

  std::uint32_t packet_length = 0;
  std::uint32_t id_length = 0;
  mutable bool valid = false;
};

// The whole wire form of a packet: header, id, payloads. Empty when the
// packet breaks the header limits.
std::string toWire(const Packet& packet);

// Reads one packet from the front of the bytes. Sizes are checked against
// the limits and against the bytes present before anything is allocated.
// Answers the number of bytes taken, 0 when more bytes are needed; throws
// ConnectionError code 256 for a header that breaks the limits.
std::size_t fromWire(const std::string& bytes, Packet& packet);

} // namespace korvaneNet
