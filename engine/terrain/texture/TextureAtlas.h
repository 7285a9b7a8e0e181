#pragma once
// Packs many small named images into a few large RGBA pages, so that each
// page can be drawn from one texture, and answers per name which page holds
// an image and where. Used by one thread at a time, its owner's.

#include "engine/foundation/math/Vector.h"
#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class TextureMapImage;

enum TextureAtlasOrderStrategy {
  ATLAS_NO_PACKING = 0, // every image gets a page of its own
  ATLAS_ROWS = 1,       // left to right, new rows below the tallest image
  ATLAS_COLUMNS = 2     // top to bottom, new columns right of the widest image
};

class TextureAtlas {
public:
  TextureAtlas(TextureAtlasOrderStrategy strategy, unsigned size);
  TextureAtlas(const TextureAtlas&) = delete;
  TextureAtlas& operator=(const TextureAtlas&) = delete;
  virtual ~TextureAtlas();

  // Creates a page at least width x height (powers of two, at least 2) and
  // returns its index.
  virtual unsigned prepareNewImage(unsigned width, unsigned height);
  // The same, and the new page becomes the current one.
  virtual unsigned prepareCurrentImage(unsigned width, unsigned height);
  virtual unsigned prepareHorizontalImage(unsigned width, unsigned height);
  virtual unsigned prepareVerticalImage(unsigned width, unsigned height);
  // Chooses the page for an image and returns its index.
  virtual unsigned prepareCurrentImage(ImageBuffer* image);
  virtual bool copyPixelRow(ImageBuffer* source, ImageBuffer* page, unsigned row, unsigned x,
                            unsigned y);
  virtual bool copyImage(ImageBuffer* source, ImageBuffer* page, unsigned x, unsigned y);
  // Places a copy of the image's pixels under `name`; the atlas does not
  // keep the image. False for a null image.
  virtual bool add(const std::string& name, ImageBuffer* image);
  // Loads the file (encoding chosen by its name) and adds it.
  virtual bool add(const std::string& name, const std::string& path);
  // Writes the current page; false when there is none yet.
  virtual bool saveCurrentAtlas(const std::string& path, ImageCodec::ImageEncoding encoding);

  // The page holding `name` and its texture coordinates (left, top, right,
  // bottom as fractions of the page); null for an unknown name, leaving
  // `rectangle` unchanged. The atlas keeps the page.
  const ImageBuffer* getPage(const std::string& name, Vector4<float>& rectangle) const;
  // The same as a new texture map over the page, which the map does not own;
  // the caller owns the map, the atlas keeps the page. Null for an unknown name.
  std::unique_ptr<TextureMapImage> getTextureMap(const std::string& name, Vector4<float>& rectangle);

  size_t pageCount() const { return m_pages.size(); }
  const ImageBuffer* page(size_t index) const { return m_pages[index].get(); }
  int currentPage() const { return m_currentPage; }
  unsigned cursorX() const { return m_cursorX; }
  unsigned cursorY() const { return m_cursorY; }

private:
  TextureAtlasOrderStrategy m_strategy;
  unsigned m_size;
  unsigned m_cursorX = 0;
  unsigned m_cursorY = 0;
  unsigned m_extent = 0;
  int m_currentPage = -1;
  std::vector<std::unique_ptr<ImageBuffer>> m_pages;
  std::map<std::string, unsigned> m_pageOfName;
  std::map<std::string, Vector4<float>> m_rectangleOfName;
};
