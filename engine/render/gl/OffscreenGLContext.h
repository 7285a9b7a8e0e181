#pragma once
// A headless OpenGL context of the kind the engine assumes (desktop
// compatibility profile, never core) with an offscreen framebuffer of the
// given size bound, for tests, benchmarks and tools. Needs a display (Xvfb
// will do); makes a QGuiApplication when the process has none.
//
// Qt stays out of this header.

#include <array>
#include <memory>

namespace korvaneGL {

class OffscreenGLContext {
public:
  OffscreenGLContext(int width, int height);
  ~OffscreenGLContext();
  OffscreenGLContext(const OffscreenGLContext&) = delete;
  OffscreenGLContext& operator=(const OffscreenGLContext&) = delete;

  bool valid() const;
  int width() const { return m_width; }
  int height() const { return m_height; }

  // Drops the context and makes a fresh one, as when a context is lost.
  void recreate();
  // RGBA bytes of pixel (x, y) from the bottom-left corner.
  std::array<int, 4> pixel(int x, int y) const;

private:
  struct Impl;
  void create();
  void destroy();

  int m_width, m_height;
  std::unique_ptr<Impl> m_impl;
};

} // namespace korvaneGL
