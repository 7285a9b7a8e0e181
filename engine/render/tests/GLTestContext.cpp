#include "engine/render/tests/GLTestContext.h"

#include "engine/render/gl/GLFunctions.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

using korvaneGL::gl;

namespace rendertest {

namespace {

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "render_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication instance(argc, argv);
  return instance;
}

} // namespace

GLTestContext::GLTestContext(int width, int height) : m_width(width), m_height(height) {
  app();
  create();
}

GLTestContext::~GLTestContext() { destroy(); }

void GLTestContext::create() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(8);

  m_context = std::make_unique<QOpenGLContext>();
  m_context->setFormat(format);
  if (!m_context->create())
    return;
  m_surface = std::make_unique<QOffscreenSurface>();
  m_surface->setFormat(m_context->format());
  m_surface->create();
  if (!m_surface->isValid() || !m_context->makeCurrent(m_surface.get()))
    return;
  if (m_context->format().profile() == QSurfaceFormat::CoreProfile)
    return;
  m_fbo = std::make_unique<QOpenGLFramebufferObject>(
      m_width, m_height, QOpenGLFramebufferObject::CombinedDepthStencil);
  if (!m_fbo->isValid() || !m_fbo->bind())
    return;
  // A new context may hand out other entry points.
  korvaneGL::functionTable().invalidate();
  gl().Viewport(0, 0, m_width, m_height);
  m_valid = true;
}

void GLTestContext::destroy() {
  if (m_context && m_surface)
    m_context->makeCurrent(m_surface.get());
  m_fbo.reset();
  if (m_context)
    m_context->doneCurrent();
  m_context.reset();
  m_surface.reset();
  m_valid = false;
}

void GLTestContext::recreate() {
  destroy();
  create();
}

void GLTestContext::clear(float r, float g, float b, float a) {
  auto& f = gl();
  f.ClearColor(r, g, b, a);
  f.ClearDepth(1.0);
  f.ClearStencil(0);
  f.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

Pixel GLTestContext::pixel(int x, int y) const {
  unsigned char rgba[4] = {0, 0, 0, 0};
  gl().ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

unsigned int makeTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  auto& f = gl();
  GLuint texture = 0;
  f.GenTextures(1, &texture);
  f.BindTexture(GL_TEXTURE_2D, texture);
  const std::uint8_t texel[4] = {r, g, b, a};
  f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return texture;
}

} // namespace rendertest
