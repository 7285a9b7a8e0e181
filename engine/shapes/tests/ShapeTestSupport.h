#pragma once
// Fixtures of the shape tests: little-endian byte builders for hand-made
// (often broken) files, and collections written by the shape builder's
// writer.

#include "ShapeCollectionWriter.h"

#include <cstdint>
#include <string>

namespace shapetest {

class Bytes {
public:
  Bytes& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      m_bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  Bytes& str(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    m_bytes += s;
    return *this;
  }
  Bytes& raw(const std::string& s) {
    m_bytes += s;
    return *this;
  }
  const std::string& bytes() const { return m_bytes; }
  operator const std::string&() const { return m_bytes; }

private:
  std::string m_bytes;
};

inline shptoc::ShapeEntry entry(const std::string& name, std::uint32_t id, std::uint32_t checksum = 0) {
  shptoc::ShapeEntry e;
  e.name = name;
  e.id = id;
  e.checksum = checksum;
  return e;
}

} // namespace shapetest
