#pragma once
// A headless OpenGL compatibility-profile context (Xvfb, Mesa llvmpipe) with
// a small offscreen framebuffer bound, for tests that draw for real and read
// the pixels back.

#include "engine/foundation/math/Vector.h"

#include <array>
#include <cstdint>
#include <memory>

class QOpenGLContext;
class QOffscreenSurface;
class QOpenGLFramebufferObject;

namespace rendertest {

using Pixel = std::array<int, 4>;

class GLTestContext {
public:
  explicit GLTestContext(int width = 32, int height = 32);
  ~GLTestContext();

  bool valid() const { return m_valid; }
  int width() const { return m_width; }
  int height() const { return m_height; }

  // Drops the context and makes a fresh one (a lost context).
  void recreate();
  void clear(float r, float g, float b, float a);
  // Pixel (x, y) from the bottom-left corner, RGBA bytes.
  Pixel pixel(int x, int y) const;

private:
  void create();
  void destroy();

  int m_width, m_height;
  bool m_valid = false;
  std::unique_ptr<QOpenGLContext> m_context;
  std::unique_ptr<QOffscreenSurface> m_surface;
  std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
};

// A 1 x 1 RGBA texture bound to GL_TEXTURE_2D on the active unit.
unsigned int makeTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

// Byte value of a colour component as the framebuffer stores it.
inline int toByte(float v) { return static_cast<int>(v * 255.0f + 0.5f); }

} // namespace rendertest
