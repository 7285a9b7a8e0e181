#pragma once
// Screenshots of the 3D view: an off-screen framebuffer the caller draws the
// view into, read back, turned upright and written as a JPEG file into a
// folder asked for when the file is written. The framebuffer stays from one
// screenshot to the next and is made again only when the size changes.
//
// Threads: the render thread only, with the context current; there is no
// lock. The renderer draws into the framebuffer under its frame lock, but
// nothing here needs it or calls out.

#include <ctime>
#include <functional>
#include <string>

class ImageBuffer;

class RendererScreenshots {
public:
  // Answers the folder the files go to; it may throw (the file is then not
  // written).
  using FolderSource = std::function<std::string()>;

  explicit RendererScreenshots(FolderSource folder);
  RendererScreenshots(const RendererScreenshots&) = delete;
  RendererScreenshots& operator=(const RendererScreenshots&) = delete;

  // Binds a framebuffer of that size, cleared to opaque black; false, with
  // nothing off-screen kept and the view's framebuffer bound again, when GL
  // cannot make it.
  bool begin(unsigned width, unsigned height);
  // Reads back what was drawn since begin (the same size), binds the view's
  // framebuffer again and writes the file: its path, "" when nothing was
  // written.
  std::string finish(unsigned width, unsigned height);
  // Deletes the framebuffer; the context that made it must be current.
  void release();
  // A new context: the names of the last one mean nothing in it.
  void forgetContext();

  // The framebuffer's name, 0 when none.
  unsigned framebuffer() const { return m_framebuffer; }

  // Writes the picture (rows top down) under a name of that local time into
  // the folder; its path or "".
  static std::string save(ImageBuffer& image, const std::string& folder, const std::tm& local);
  // Rows of `width` pixels of three bytes, top and bottom swapped in place.
  static void flipRows(unsigned char* pixels, unsigned width, unsigned height);
  // A file name for a screenshot taken at that local time: the ISO basic
  // form, then "-2", "-3"... for the later ones of the same second.
  static std::string screenshotName(const std::tm& local, unsigned sequence);

private:
  bool makeFramebuffer(unsigned width, unsigned height);

  FolderSource m_folder;
  // The framebuffer and its renderbuffers, 0 when none.
  unsigned m_framebuffer = 0;
  unsigned m_colorBuffer = 0;
  unsigned m_depthBuffer = 0;
  unsigned m_width = 0;
  unsigned m_height = 0;
  unsigned m_viewFramebuffer = 0; // bound again afterwards
};
