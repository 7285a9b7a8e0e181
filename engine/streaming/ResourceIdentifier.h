#pragma once
// The 64-bit key under which the disk cache keeps a resource: cells pack
// flag, channel, level, y and x; shape-TOC resources a type number and the
// shape. The value is scrambled whenever it leaves memory.

#include <cstdint>
#include <iosfwd>
#include <string>

struct TerrainQuadtreeHeader;

namespace utils {
class ByteBuffer;
}

namespace korvaneNet {

class ResourceIdentifier {
public:
  static constexpr std::uint64_t CELL_FLAG = 0x8000000000000000ull;
  static constexpr std::uint64_t SCRAMBLE = 0x3e7fd0c11a6b5f92ull;
  static constexpr std::uint64_t SHAPETOC_TYPE = 1;
  // Cells whose fields do not fit their bits would alias other cells.
  static constexpr std::uint32_t MAX_CELL_COORDINATE = (1u << 26) - 1;
  static constexpr std::uint32_t MAX_CELL_LEVEL = 31;

  ResourceIdentifier() = default;

  // Null with empty strings when the pair has no identifier; never throws.
  static ResourceIdentifier fromType(const std::string& type, const std::string& item);

  static void makeIdentifier(const std::string& type, const std::string& item, std::uint64_t& out);
  static void makeIdentifierCellRequest(const std::string& item, std::uint64_t& out);
  static void identifierToString(std::uint64_t value, std::string& type, std::string& item);
  static void identifierToCellRequest(std::uint64_t value, std::string& type, std::string& item);
  static void identifierToShapefileToc(std::uint64_t value, std::string& type, std::string& item);
  static bool isCellRequest(std::uint64_t value) { return (value & CELL_FLAG) != 0; }

  bool isNull() const { return m_identifier == 0; }
  std::uint64_t getIdentifier() const;
  const std::string& getItemId() const;
  const std::string& getType() const { return m_type; }
  void getCellRequestData(std::uint32_t& x, std::uint32_t& y, std::uint32_t& level,
                          std::uint32_t& channel) const;
  // 'hhhhhhhh/llllllll' of the scrambled value.
  std::string getPath() const;

  // 8 bytes, the scrambled value little-endian.
  void toBinary(std::ostream& out) const;
  // Keeps the old contents when the value does not decode (the error
  // propagates) or the stream ends early (the stream tells).
  void fromBinary(std::istream& in);

  bool operator==(const ResourceIdentifier& other) const { return m_identifier == other.m_identifier; }
  bool operator<(const ResourceIdentifier& other) const { return m_identifier < other.m_identifier; }

private:
  void requireNotNull() const;

  std::uint64_t m_identifier = 0;
  std::string m_type;
  std::string m_item;
};

// A received channel header: exactly one 16384-byte block, else false with
// the header untouched.
bool deserialize(utils::ByteBuffer& buffer, TerrainQuadtreeHeader& header);

} // namespace korvaneNet
