#pragma once
// A headless OpenGL compatibility-profile context (Xvfb, Mesa llvmpipe) with
// a small offscreen framebuffer bound, for tests that draw for real and read
// the pixels back.

#include "engine/render/gl/OffscreenGLContext.h"

#include <array>
#include <cstdint>
#include <memory>

namespace rendertest {

using Pixel = std::array<int, 4>;

class GLTestContext {
public:
  explicit GLTestContext(int width = 32, int height = 32)
      : m_context(std::make_unique<korvaneGL::OffscreenGLContext>(width, height)) {}

  bool valid() const { return m_context->valid(); }
  int width() const { return m_context->width(); }
  int height() const { return m_context->height(); }

  // Drops the context and makes a fresh one (a lost context).
  void recreate() { m_context->recreate(); }
  void clear(float r, float g, float b, float a);
  // Pixel (x, y) from the bottom-left corner, RGBA bytes.
  Pixel pixel(int x, int y) const { return m_context->pixel(x, y); }

private:
  std::unique_ptr<korvaneGL::OffscreenGLContext> m_context;
};

// A 1 x 1 RGBA texture bound to GL_TEXTURE_2D on the active unit.
unsigned int makeTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

// Byte value of a colour component as the framebuffer stores it.
inline int toByte(float v) { return static_cast<int>(v * 255.0f + 0.5f); }

} // namespace rendertest
