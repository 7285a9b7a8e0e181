#include "engine/shapes/render/PickingIDToColorMapper.h"

#include "engine/render/gl/GL.h"

#include <stdexcept>

PickingIDToColorMapper::PickingIDToColorMapper(unsigned format) {
  if (format != GL_RGBA)
    throw std::runtime_error("Unsupported GL format.");
}

Vector3<float> PickingIDToColorMapper::lookupColor(unsigned code) const {
  // A quarter step above the channel value, so that quantising to 8 bits
  // and reading back 5-6-5 keeps the bits.
  const auto channel = [code](unsigned mask, unsigned shift) {
    const float v = static_cast<float>((code & mask) >> shift);
    return (v + 0.25f) / (static_cast<float>(mask >> shift) + 0.5f);
  };
  return {channel(m_redMask, m_redShift), channel(m_greenMask, m_greenShift),
          channel(m_blueMask, m_blueShift)};
}

unsigned PickingIDToColorMapper::lookupID(std::uint16_t pixel) const {
  return ((pixel & 0xF000u) >> 3) + ((pixel & 0x7C0u) >> 2) + ((pixel & 0x1Eu) >> 1);
}
