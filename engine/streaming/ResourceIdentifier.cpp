/*
 * Packs a resource's type and item into one 64-bit number and unpacks it again. fromType() builds
 * an identifier through makeIdentifier(), while fromBinary() restores one through
 * identifierToString(), so both agree on the bit layout. Zero stands for null, which no packed
 * value can equal: cells set the top bit and shape TOCs start at 1 << 48. Paths and binary output
 * carry the value XORed with SCRAMBLE.
 */
#include "engine/streaming/ResourceIdentifier.h"

#include "engine/foundation/util/ByteBuffer.h"
#include "engine/geodata/georef/TerrainQuadtreeHeader.h"
#include "engine/streaming/CellRequest.h"
#include "engine/streaming/ChannelNameMapping.h"

#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace korvaneNet {

namespace {

const char* const NULL_MESSAGE = "ResourceIdentifier::getIdentifier: identifier is NULL";
const std::uint64_t SHAPETOC_BASE = ResourceIdentifier::SHAPETOC_TYPE << 48;

std::string hex8(std::uint32_t value) {
  // Eight digits and the terminating zero.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

} // namespace

ResourceIdentifier ResourceIdentifier::fromType(const std::string& type, const std::string& item) {
  ResourceIdentifier id;
  try {
    std::uint64_t value = 0;
    makeIdentifier(type, item, value);
    // Reached only when packing succeeded, so the three members always describe the same resource.
    id.m_identifier = value;
    id.m_type = type;
    id.m_item = item;
  } catch (const std::exception&) {
    return ResourceIdentifier();
  }
  return id;
}

// The TOC file itself takes the bare base value and a shape is added to it: shape 5 gives
// 0x0001000000000005.
void ResourceIdentifier::makeIdentifier(const std::string& type, const std::string& item,
                                        std::uint64_t& out) {
  if (type == "cell_request") {
    makeIdentifierCellRequest(item, out);
  } else if (type == "shapetoc") {
    if (item == "tocfile")
      out = SHAPETOC_BASE;
    else
      out = SHAPETOC_BASE + StringEncoding<ShapeTocDataRequest>::decode(item).getRequestedShape();
  } else {
    throw std::runtime_error("unknown resource type: '" + type + "'");
  }
}

void ResourceIdentifier::makeIdentifierCellRequest(const std::string& item, std::uint64_t& out) {
  CellRequest request;
  if (!stringDecode(item, request) || request.x > MAX_CELL_COORDINATE ||
      request.y > MAX_CELL_COORDINATE || request.level > MAX_CELL_LEVEL)
    throw std::runtime_error("ResourceIdentifier: cannot interpret '" + item + "' as a cell request");
  const unsigned long long index = ChannelNameMapping::instance().nameToIndex(request.channel);
  // The channel has six bits; a larger index would run into the cell flag.
  if (index > 63)
    throw std::runtime_error("ResourceIdentifier: cannot map channel name '" + request.channel + "'");
  // From the top: flag in bit 63, channel in 57 to 62, level in 52 to 56, y in 26 to 51, x in 0 to
  // 25. Channel 2, level 3, y 5, x 7 gives 0x8430000014000007.
  out = CELL_FLAG | (std::uint64_t(index) << 57) | (std::uint64_t(request.level) << 52) |
        (std::uint64_t(request.y) << 26) | std::uint64_t(request.x);
}

void ResourceIdentifier::identifierToString(std::uint64_t value, std::string& type,
                                            std::string& item) {
  // The cell flag has to be tested first, because in a cell the bits from 48 upwards belong to y,
  // level and channel and could look like a type number.
  if (isCellRequest(value))
    identifierToCellRequest(value, type, item);
  else if (((value >> 48) & 0x7FFF) == SHAPETOC_TYPE)
    identifierToShapefileToc(value & 0xFFFFFFFFFFFFull, type, item);
  else
    throw std::runtime_error("ResourceIdentifier::identifierToString: unknown type identifier");
}

void ResourceIdentifier::identifierToCellRequest(std::uint64_t value, std::string& type,
                                                 std::string& item) {
  CellRequest request;
  request.x = static_cast<std::uint32_t>(value & 0x3FFFFFF);
  request.y = static_cast<std::uint32_t>((value >> 26) & 0x3FFFFFF);
  request.level = static_cast<std::uint32_t>((value >> 52) & 0x1F);
  request.channel = ChannelNameMapping::instance().indexToName((value >> 57) & 0x3F);
  item = StringEncoding<CellRequest>::encode(request);
  type = "cell_request";
}

void ResourceIdentifier::identifierToShapefileToc(std::uint64_t value, std::string& type,
                                                  std::string& item) {
  type = "shapetoc";
  item = value == 0 ? std::string("tocfile") : hex8(static_cast<std::uint32_t>(value));
}

void ResourceIdentifier::requireNotNull() const {
  if (isNull())
    throw std::runtime_error(NULL_MESSAGE);
}

std::uint64_t ResourceIdentifier::getIdentifier() const {
  requireNotNull();
  return m_identifier;
}

const std::string& ResourceIdentifier::getItemId() const {
  requireNotNull();
  return m_item;
}

// Yields the channel as its index, not its name, and so needs no lookup in ChannelNameMapping.
void ResourceIdentifier::getCellRequestData(std::uint32_t& x, std::uint32_t& y,
                                            std::uint32_t& level, std::uint32_t& channel) const {
  requireNotNull();
  if (!isCellRequest(m_identifier))
    throw std::runtime_error("ResourceIdentifier::getCellRequestData: not a cell request");
  x = static_cast<std::uint32_t>(m_identifier & 0x3FFFFFF);
  y = static_cast<std::uint32_t>((m_identifier >> 26) & 0x3FFFFFF);
  level = static_cast<std::uint32_t>((m_identifier >> 52) & 0x1F);
  channel = static_cast<std::uint32_t>((m_identifier >> 57) & 0x3F);
}

std::string ResourceIdentifier::getPath() const {
  requireNotNull();
  // The identifier of "tocfile", 0x0001000000000000, gives the path "3e7ed0c1/1a6b5f92".
  const std::uint64_t s = m_identifier ^ SCRAMBLE;
  return hex8(static_cast<std::uint32_t>(s >> 32)) + "/" + hex8(static_cast<std::uint32_t>(s));
}

void ResourceIdentifier::toBinary(std::ostream& out) const {
  requireNotNull();
  const std::uint64_t s = m_identifier ^ SCRAMBLE;
  char bytes[8];
  // Shifting fixes the byte order whatever the host's own order is.
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<char>((s >> (8 * i)) & 0xFF);
  out.write(bytes, 8);
}

void ResourceIdentifier::fromBinary(std::istream& in) {
  unsigned char bytes[8] = {};
  in.read(reinterpret_cast<char*>(bytes), 8);
  if (!in)
    return;
  std::uint64_t s = 0;
  for (int i = 0; i < 8; ++i)
    s |= std::uint64_t(bytes[i]) << (8 * i);
  // XOR with the same constant undoes the scrambling.
  const std::uint64_t value = s ^ SCRAMBLE;
  std::string type, item;
  // Decodes into locals because it throws on an unknown type; the members change only after it has
  // returned.
  identifierToString(value, type, item);
  m_identifier = value;
  m_type = type;
  m_item = item;
}

bool deserialize(utils::ByteBuffer& buffer, TerrainQuadtreeHeader& header) {
  if (buffer.size() != TerrainQuadtreeHeader::BLOCK_SIZE)
    return false;
  std::memcpy(header.data(), buffer.data(), TerrainQuadtreeHeader::BLOCK_SIZE);
  return true;
}

} // namespace korvaneNet
