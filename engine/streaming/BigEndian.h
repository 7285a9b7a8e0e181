#pragma once
// Unsigned 32-bit numbers as the streaming protocol sends them: most
// significant byte first.

#include <cstdint>

namespace bigendian {

inline std::uint32_t getU32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

} // namespace bigendian
