/*
 * Works in two halves around drawing done by the caller: begin leaves a cleared off-screen
 * framebuffer bound, the caller draws, and finish reads the pixels. Both calls need the same size,
 * as finish does not compare its arguments with what begin allocated. The framebuffer bound before
 * begin is remembered in m_viewFramebuffer, and finish binds it again before any file work starts.
 * The GL names and the size are shared state kept between shots, and release or forgetContext
 * resets them. Naming, row flipping and saving are static and touch no GL.
 */
#include "engine/renderer/RendererScreenshots.h"

#include "engine/foundation/util/Log.h"
#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"
#include "engine/render/gl/GLFunctions.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

using korvaneGL::gl;

namespace {
// A name no earlier screenshot holds, created empty so that a second
// screenshot of the same second cannot take it too.
bool reserve(const boost::filesystem::path& path) {
  // The x mode makes the check and the creation one step: fopen fails with EEXIST when the name is
  // taken. save reads errno straight after a false answer, so nothing that could change it belongs
  // between the two.
  std::FILE* file = std::fopen(path.string().c_str(), "wx");
  if (!file)
    return false;
  std::fclose(file);
  return true;
}
} // namespace

RendererScreenshots::RendererScreenshots(FolderSource folder) : m_folder(std::move(folder)) {}

bool RendererScreenshots::begin(unsigned width, unsigned height) {
  auto& f = gl();
  if (makeFramebuffer(width, height)) {
    // makeFramebuffer has left the new framebuffer bound, so the clear lands there and not in the
    // view.
    f.ClearColor(0, 0, 0, 1);
    f.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
  }
  LOG_ERROR("Error setting up FBO for picking.");
  // Bound before release runs: deleting the framebuffer that is currently bound would make GL fall
  // back to framebuffer 0 instead of the view's.
  f.BindFramebuffer(GL_FRAMEBUFFER, m_viewFramebuffer);
  while (f.GetError() != GL_NO_ERROR)
    LOG_WARNING(1, "GL_ERROR is set after picking");
  // Nothing off-screen survives a failed set-up.
  release();
  return false;
}

bool RendererScreenshots::makeFramebuffer(unsigned width, unsigned height) {
  auto& f = gl();
  if (m_colorBuffer == 0)
    f.GenRenderbuffers(1, &m_colorBuffer);
  if (m_depthBuffer == 0)
    f.GenRenderbuffers(1, &m_depthBuffer);
  // Storage is allocated only for a new size. After release or forgetContext the remembered size
  // is 0 by 0, so fresh renderbuffers get their storage even when the picture size has not
  // changed.
  if (width != m_width || height != m_height) {
    f.BindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
    f.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    f.BindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
    f.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    f.BindRenderbuffer(GL_RENDERBUFFER, 0);
    m_width = width;
    m_height = height;
  }
  if (m_framebuffer == 0)
    f.GenFramebuffers(1, &m_framebuffer);
  // The view may itself draw into a framebuffer (the viewer's texture, an
  // offscreen context): that one is bound again afterwards, not 0.
  GLint bound = 0;
  f.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  // If begin runs twice without finish, our own framebuffer is the bound one; the view's name from
  // the first call is then kept.
  if (static_cast<unsigned>(bound) != m_framebuffer)
    m_viewFramebuffer = static_cast<unsigned>(bound);
  f.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorBuffer);
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthBuffer);
  // GL holds an error until it is fetched, so one raised before begin and never read makes the
  // set-up fail too.
  if (f.GetError() != GL_NO_ERROR)
    return false;
  return f.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

std::string RendererScreenshots::finish(unsigned width, unsigned height) {
  auto& f = gl();
  ImageBuffer image;
  image.init(width, height, STORAGE_I888);
  // flipRows expects rows without padding. At GL's default alignment of 4, a width of 5 would give
  // rows of 16 bytes instead of 15.
  f.PixelStorei(GL_PACK_ALIGNMENT, 1);
  for (GLenum e = f.GetError(); e != GL_NO_ERROR; e = f.GetError())
    LOG_ERROR("GL_ERROR is set after glPixelStorei to " << e);
  f.ReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGB, GL_UNSIGNED_BYTE,
               image.pixels());
  for (GLenum e = f.GetError(); e != GL_NO_ERROR; e = f.GetError())
    LOG_ERROR("GL_ERROR is set after glReadPixels to " << e);
  f.BindFramebuffer(GL_FRAMEBUFFER, m_viewFramebuffer);
  for (GLenum e = f.GetError(); e != GL_NO_ERROR; e = f.GetError())
    LOG_WARNING(1, "GL_ERROR is set after screenshot to " << e);
  // The framebuffer stays for the next screenshot; it goes with the context.
  flipRows(image.pixels(), width, height);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // By now the view's framebuffer is bound again, so this exception, or a failing folder source,
  // leaves the binding in order.
  if (!localtime_r(&now, &local))
    throw std::runtime_error("could not convert calendar time to local time");
  std::string folder;
  try {
    folder = m_folder();
  } catch (const std::exception& e) {
    LOG_ERROR("Failed to write screenshot: " << e.what());
    return std::string();
  }
  return save(image, folder, local);
}

std::string RendererScreenshots::save(ImageBuffer& image, const std::string& folder, const std::tm& local) {
  // Screenshots of the same second are numbered rather than overwritten.
  boost::filesystem::path path;
  for (unsigned sequence = 1;; ++sequence) {
    path = boost::filesystem::path(folder) / screenshotName(local, sequence);
    if (reserve(path))
      break;
    // Only a taken name leads to another try; a missing folder or a refused permission ends the
    // loop at once. The limit stops the search after the thousandth name.
    if (errno != EEXIST || sequence >= 1000) {
      LOG_ERROR("Failed to write screenshot " << path.string() << ": " << std::strerror(errno));
      return std::string();
    }
  }
  if (!ImageCodec::saveToFile(path.string(), &image, ImageCodec::IMAGE_BY_NAME)) {
    LOG_ERROR("Failed to write screenshot " << path.string());
    boost::system::error_code ignored;
    // Removes the file reserve created, so that a failed write leaves no empty or partial picture
    // behind.
    boost::filesystem::remove(path, ignored);
    return std::string();
  }
  return path.string();
}

void RendererScreenshots::flipRows(unsigned char* pixels, unsigned width, unsigned height) {
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  std::vector<unsigned char> swap(row);
  // GL delivers the bottom row first. With 5 rows, 0 swaps with 4 and 1 with 3, while the middle
  // row 2 stays; a height of 0 or 1 changes nothing.
  for (unsigned i = 0; i < height / 2; ++i) {
    unsigned char* top = pixels + row * i;
    unsigned char* bottom = pixels + row * (height - 1 - i);
    std::memcpy(swap.data(), top, row);
    std::memcpy(top, bottom, row);
    std::memcpy(bottom, swap.data(), row);
  }
}

std::string RendererScreenshots::screenshotName(const std::tm& local, unsigned sequence) {
  char name[64];
  // At 14:07:09 the first name ends in T140709.jpg and the second in T140709-2.jpg.
  const std::size_t n = std::strftime(name, sizeof name, "%Y%m%dT%H%M%S", &local);
  std::string result(name, n);
  if (sequence > 1)
    result += "-" + std::to_string(sequence);
  return result + ".jpg";
}

void RendererScreenshots::release() {
  auto& f = gl();
  if (m_framebuffer != 0)
    f.DeleteFramebuffers(1, &m_framebuffer);
  if (m_colorBuffer != 0)
    f.DeleteRenderbuffers(1, &m_colorBuffer);
  if (m_depthBuffer != 0)
    f.DeleteRenderbuffers(1, &m_depthBuffer);
  forgetContext();
}

// Makes no GL call, so it also works when the old context is already gone.
void RendererScreenshots::forgetContext() {
  m_framebuffer = m_colorBuffer = m_depthBuffer = 0;
  m_width = m_height = 0;
}
