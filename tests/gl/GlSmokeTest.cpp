// Proves the headless OpenGL path the render tests use: a compatibility
// profile context on Xvfb (Mesa llvmpipe), an offscreen framebuffer, a clear
// and a pixel read back.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include <memory>

namespace {

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "gl_smoke_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication instance(argc, argv);
  return instance;
}

} // namespace

extern "C" __attribute__((weak)) void __lsan_disable();
extern "C" __attribute__((weak)) void __lsan_enable();

TEST(GlSmoke, CompatibilityContextClearsAndReadsBack) {
  app();
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);

  QOpenGLContext context;
  context.setFormat(format);
  // The driver's per-process state is not ours to leak-check (it unloads
  // at exit without freeing it).
  if (__lsan_disable)
    __lsan_disable();
  const bool created = context.create();
  if (__lsan_enable)
    __lsan_enable();
  ASSERT_TRUE(created) << "no OpenGL context: is the test running under xvfb-run?";

  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  ASSERT_TRUE(surface.isValid());
  ASSERT_TRUE(context.makeCurrent(&surface));
  EXPECT_NE(context.format().profile(), QSurfaceFormat::CoreProfile);

  QOpenGLFunctions* gl = context.functions();
  {
    QOpenGLFramebufferObject fbo(16, 16);
    ASSERT_TRUE(fbo.isValid());
    ASSERT_TRUE(fbo.bind());
    gl->glViewport(0, 0, 16, 16);
    gl->glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);

    unsigned char pixel[4] = {0, 0, 0, 0};
    gl->glReadPixels(7, 9, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(pixel[0], 255);
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_EQ(pixel[3], 255);
    fbo.release();
  }
  context.doneCurrent();
}
