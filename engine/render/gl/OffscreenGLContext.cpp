#include "engine/render/gl/OffscreenGLContext.h"

#include "engine/foundation/util/Log.h"
#include "engine/render/gl/GLFunctions.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <dlfcn.h>
#include <link.h>

#include <cstring>

// Present only in builds with LeakSanitizer.
extern "C" __attribute__((weak)) void __lsan_disable();
extern "C" __attribute__((weak)) void __lsan_enable();

namespace korvaneGL {

namespace {

// The GL driver sets up per-process state with the first context and
// unloads itself at exit without freeing it, so a leak check would blame
// frames it can no longer name. Context creation is not leak-checked; what
// our code allocates is.
struct DriverStateUnchecked {
  DriverStateUnchecked() {
    if (__lsan_disable)
      __lsan_disable();
  }
  ~DriverStateUnchecked() {
    if (__lsan_enable)
      __lsan_enable();
  }
  DriverStateUnchecked(const DriverStateUnchecked&) = delete;
  DriverStateUnchecked& operator=(const DriverStateUnchecked&) = delete;
};

// Under LeakSanitizer, keeps the loaded GL driver in memory to the end of
// the process, so that what it never frees is reported in its name (and
// suppressed as third-party) rather than in an unloaded module's.
void keepDriverLoadedForLeakReports() {
  if (!__lsan_disable)
    return;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so"))
          dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

void ensureApplication() {
  if (QGuiApplication::instance())
    return;
  // Lives to the end of the process, as Qt expects of its application.
  static int argc = 1;
  static char name[] = "korvane";
  static char* argv[] = {name, nullptr};
  static QGuiApplication application(argc, argv);
}

} // namespace

struct OffscreenGLContext::Impl {
  std::unique_ptr<QOpenGLContext> context;
  std::unique_ptr<QOffscreenSurface> surface;
  std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
  bool valid = false;
};

OffscreenGLContext::OffscreenGLContext(int width, int height)
    : m_width(width), m_height(height), m_impl(std::make_unique<Impl>()) {
  ensureApplication();
  create();
}

OffscreenGLContext::~OffscreenGLContext() { destroy(); }

bool OffscreenGLContext::valid() const { return m_impl->valid; }

void OffscreenGLContext::create() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(8);

  Impl& impl = *m_impl;
  impl.context = std::make_unique<QOpenGLContext>();
  impl.context->setFormat(format);
  bool created;
  {
    DriverStateUnchecked unchecked;
    created = impl.context->create();
  }
  keepDriverLoadedForLeakReports();
  if (!created) {
    LOG_ERROR("Could not create an OpenGL context.");
    return;
  }
  impl.surface = std::make_unique<QOffscreenSurface>();
  impl.surface->setFormat(impl.context->format());
  impl.surface->create();
  if (!impl.surface->isValid() || !impl.context->makeCurrent(impl.surface.get())) {
    LOG_ERROR("Could not make the OpenGL context current.");
    return;
  }
  if (impl.context->format().profile() == QSurfaceFormat::CoreProfile) {
    LOG_ERROR("Got a core-profile OpenGL context; client-side arrays need compatibility.");
    return;
  }
  impl.framebuffer = std::make_unique<QOpenGLFramebufferObject>(
      m_width, m_height, QOpenGLFramebufferObject::CombinedDepthStencil);
  if (!impl.framebuffer->isValid() || !impl.framebuffer->bind()) {
    LOG_ERROR("Could not bind an offscreen framebuffer.");
    return;
  }
  // A new context may hand out other entry points.
  functionTable().invalidate();
  gl().Viewport(0, 0, m_width, m_height);
  impl.valid = true;
}

void OffscreenGLContext::destroy() {
  Impl& impl = *m_impl;
  if (impl.context && impl.surface)
    impl.context->makeCurrent(impl.surface.get());
  impl.framebuffer.reset();
  if (impl.context)
    impl.context->doneCurrent();
  impl.context.reset();
  impl.surface.reset();
  impl.valid = false;
  functionTable().invalidate();
}

void OffscreenGLContext::recreate() {
  destroy();
  create();
}

std::array<int, 4> OffscreenGLContext::pixel(int x, int y) const {
  unsigned char rgba[4] = {0, 0, 0, 0};
  gl().ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

} // namespace korvaneGL
