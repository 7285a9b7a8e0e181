#pragma once
// 13-bit pick codes as colours that survive an 8-bit framebuffer read back
// as RGB 5-6-5: red in bits 9 to 12, green in 4 to 8, blue in 0 to 3.
// Pick number n is drawn as code (n * 993) mod 8192 and read back as
// (code * 33) mod 8192, so neighbours in draw order get distant colours.

#include "engine/foundation/math/Vector.h"

#include <cstdint>

class PickingIDToColorMapper {
public:
  static constexpr unsigned Multiplier = 993;
  static constexpr unsigned Inverse = 33;
  static constexpr unsigned CodeCount = 8192;

  // Only GL_RGBA; anything else throws std::runtime_error.
  explicit PickingIDToColorMapper(unsigned format);

  unsigned getHighestID() const { return (1u << (m_redBits + m_greenBits + m_blueBits)) - 1; }
  Vector3<float> lookupColor(unsigned code) const;
  unsigned lookupID(std::uint16_t pixel) const;

  static unsigned codeOf(unsigned pickNumber) { return (pickNumber * Multiplier) % CodeCount; }
  static unsigned pickNumberOf(unsigned code) { return (code * Inverse) % CodeCount; }

private:
  unsigned m_redBits = 4, m_greenBits = 5, m_blueBits = 4;
  unsigned m_redMask = 0x1E00, m_greenMask = 0x1F0, m_blueMask = 0xF;
  unsigned m_redShift = 9, m_greenShift = 4, m_blueShift = 0;
};
