#pragma once
// Four-character codes, the tags at the start of the engine's binary files.
// The first character is the highest byte, so written little-endian the
// characters appear reversed in a file ("TOC1" is stored as '1' 'C' 'O' 'T').

#include <cstdint>

namespace utils {

constexpr std::uint32_t makeFourCC(char c0, char c1, char c2, char c3) {
  return (std::uint32_t(static_cast<unsigned char>(c0)) << 24) |
         (std::uint32_t(static_cast<unsigned char>(c1)) << 16) |
         (std::uint32_t(static_cast<unsigned char>(c2)) << 8) |
         std::uint32_t(static_cast<unsigned char>(c3));
}

// The first four characters of `text`; from the terminating NUL on the
// bytes are 0, so a shorter text fills the low bytes with 0.
constexpr std::uint32_t makeFourCC(const char* text) {
  std::uint32_t code = 0;
  bool ended = text == nullptr;
  for (int i = 0; i < 4; ++i) {
    if (!ended && text[i] == '\0')
      ended = true;
    const std::uint32_t c = ended ? 0u : static_cast<unsigned char>(text[i]);
    code |= c << (8 * (3 - i));
  }
  return code;
}

} // namespace utils
