// Screenshots of the 3D view: the current view drawn once more into an
// off-screen framebuffer of the display's size, read back, turned upright
// and written as a JPEG file into the temporary data folder. Render thread
// only, with the context current.

#include "engine/renderer/RenderStageKorvaneRenderer.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/util/Log.h"
#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

using korvaneGL::gl;

namespace {
// A name no earlier screenshot holds, created empty so that a second
// screenshot of the same second cannot take it too.
bool reserve(const boost::filesystem::path& path) {
  std::FILE* file = std::fopen(path.string().c_str(), "wx");
  if (!file)
    return false;
  std::fclose(file);
  return true;
}
} // namespace

std::string RenderStageKorvaneRenderer::renderScreenshot() {
  // Without an attached context there is nothing to ask GL.
  if (!m_renderManager) {
    LOG_ERROR("Setup of the ScreenshotFBO failed!");
    return std::string();
  }
  auto& f = gl();
  while (f.GetError() != GL_NO_ERROR)
    LOG_WARNING(1, "GL_ERROR is set before screenshot");
  unsigned w = 0, h = 0;
  m_displayInformation->getResolution(w, h);
  if (w == 0 || h == 0 || !setupScreenshot(0, 0, w - 1, h - 1)) {
    LOG_ERROR("Setup of the ScreenshotFBO failed!");
    return std::string();
  }
  {
    // The stages draw with what the last frame left them; the frame lock
    // keeps other threads from changing them meanwhile.
    std::lock_guard<std::recursive_mutex> frame(m_frameMutex);
    Camera camera = m_navigation->getCamera();
    updateClipPlanes(camera);
    // The window's viewport comes back for the next frame.
    GLint window[4] = {0, 0, 0, 0};
    gl().GetIntegerv(GL_VIEWPORT, window);
    m_renderManager->setViewport(0, 0, static_cast<int>(w), static_cast<int>(h), true);
    m_renderManager->beginFrame();
    m_stageList.render(camera, 0);
    m_renderManager->endFrame();
    m_renderManager->setViewport(window[0], window[1], window[2], window[3], true);
  }
  return getScreenshot(0, 0, w - 1, h - 1);
}

bool RenderStageKorvaneRenderer::setupScreenshot(const unsigned& x0, const unsigned& y0, const unsigned& x1,
                                                 const unsigned& y1) {
  auto& f = gl();
  if (setupFBOForScreenshot(x1 - x0 + 1, y1 - y0 + 1)) {
    f.ClearColor(0, 0, 0, 1);
    f.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
  }
  LOG_ERROR("Error setting up FBO for picking.");
  f.BindFramebuffer(GL_FRAMEBUFFER, m_screenshotViewFramebuffer);
  while (f.GetError() != GL_NO_ERROR)
    LOG_WARNING(1, "GL_ERROR is set after picking");
  // Nothing off-screen survives a failed set-up.
  releaseScreenshotFBO();
  return false;
}

bool RenderStageKorvaneRenderer::setupFBOForScreenshot(unsigned width, unsigned height) {
  auto& f = gl();
  if (m_screenshotColorBuffer == 0)
    f.GenRenderbuffers(1, &m_screenshotColorBuffer);
  if (m_screenshotDepthBuffer == 0)
    f.GenRenderbuffers(1, &m_screenshotDepthBuffer);
  if (width != m_screenshotWidth || height != m_screenshotHeight) {
    f.BindRenderbuffer(GL_RENDERBUFFER, m_screenshotColorBuffer);
    f.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    f.BindRenderbuffer(GL_RENDERBUFFER, m_screenshotDepthBuffer);
    f.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    f.BindRenderbuffer(GL_RENDERBUFFER, 0);
    m_screenshotWidth = width;
    m_screenshotHeight = height;
  }
  if (m_screenshotFramebuffer == 0)
    f.GenFramebuffers(1, &m_screenshotFramebuffer);
  // The view may itself draw into a framebuffer (the viewer's texture, an
  // offscreen context): that one is bound again afterwards, not 0.
  GLint bound = 0;
  f.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  if (static_cast<unsigned>(bound) != m_screenshotFramebuffer)
    m_screenshotViewFramebuffer = static_cast<unsigned>(bound);
  f.BindFramebuffer(GL_FRAMEBUFFER, m_screenshotFramebuffer);
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_screenshotColorBuffer);
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_screenshotDepthBuffer);
  if (f.GetError() != GL_NO_ERROR)
    return false;
  return f.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void RenderStageKorvaneRenderer::flipRows(unsigned char* pixels, unsigned width, unsigned height) {
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  std::vector<unsigned char> swap(row);
  for (unsigned i = 0; i < height / 2; ++i) {
    unsigned char* top = pixels + row * i;
    unsigned char* bottom = pixels + row * (height - 1 - i);
    std::memcpy(swap.data(), top, row);
    std::memcpy(top, bottom, row);
    std::memcpy(bottom, swap.data(), row);
  }
}

std::string RenderStageKorvaneRenderer::screenshotName(const std::tm& local, unsigned sequence) {
  char name[64];
  const std::size_t n = std::strftime(name, sizeof name, "%Y%m%dT%H%M%S", &local);
  std::string result(name, n);
  if (sequence > 1)
    result += "-" + std::to_string(sequence);
  return result + ".jpg";
}

std::string RenderStageKorvaneRenderer::getScreenshot(const unsigned& x0, const unsigned& y0, const unsigned& x1,
                                                      const unsigned& y1) {
  auto& f = gl();
  const unsigned w = x1 - x0 + 1, h = y1 - y0 + 1;
  ImageBuffer image;
  image.init(w, h, STORAGE_I888);
  f.PixelStorei(GL_PACK_ALIGNMENT, 1);
  for (GLenum e = f.GetError(); e != GL_NO_ERROR; e = f.GetError())
    LOG_ERROR("GL_ERROR is set after glPixelStorei to " << e);
  f.ReadPixels(static_cast<GLint>(x0), static_cast<GLint>(y0), static_cast<GLsizei>(w), static_cast<GLsizei>(h),
               GL_RGB, GL_UNSIGNED_BYTE, image.pixels());
  for (GLenum e = f.GetError(); e != GL_NO_ERROR; e = f.GetError())
    LOG_ERROR("GL_ERROR is set after glReadPixels to " << e);
  f.BindFramebuffer(GL_FRAMEBUFFER, m_screenshotViewFramebuffer);
  for (GLenum e = f.GetError(); e != GL_NO_ERROR; e = f.GetError())
    LOG_WARNING(1, "GL_ERROR is set after screenshot to " << e);
  // The framebuffer stays for the next screenshot (set up again only when the
  // size changes); it goes with the GL context.
  flipRows(image.pixels(), w, h);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local))
    throw std::runtime_error("could not convert calendar time to local time");
  boost::filesystem::path folder;
  try {
    folder = m_configuration->getPaths().getTemporaryDataPath();
  } catch (const std::exception& e) {
    LOG_ERROR("Failed to write screenshot: " << e.what());
    return std::string();
  }
  // Screenshots of the same second are numbered rather than overwritten.
  boost::filesystem::path path;
  for (unsigned sequence = 1;; ++sequence) {
    path = folder / screenshotName(local, sequence);
    if (reserve(path))
      break;
    if (errno != EEXIST || sequence >= 1000) {
      LOG_ERROR("Failed to write screenshot " << path.string() << ": " << std::strerror(errno));
      return std::string();
    }
  }
  if (!ImageCodec::saveToFile(path.string(), &image, ImageCodec::IMAGE_BY_NAME)) {
    LOG_ERROR("Failed to write screenshot " << path.string());
    boost::system::error_code ignored;
    boost::filesystem::remove(path, ignored);
    return std::string();
  }
  return path.string();
}

void RenderStageKorvaneRenderer::releaseScreenshotFBO() {
  auto& f = gl();
  if (m_screenshotFramebuffer != 0)
    f.DeleteFramebuffers(1, &m_screenshotFramebuffer);
  if (m_screenshotColorBuffer != 0)
    f.DeleteRenderbuffers(1, &m_screenshotColorBuffer);
  if (m_screenshotDepthBuffer != 0)
    f.DeleteRenderbuffers(1, &m_screenshotDepthBuffer);
  m_screenshotFramebuffer = m_screenshotColorBuffer = m_screenshotDepthBuffer = 0;
  m_screenshotWidth = m_screenshotHeight = 0;
}
