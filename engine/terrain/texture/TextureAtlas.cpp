/*
 * Packs images into four-byte-per-pixel pages and remembers, for each name, the page and the
 * rectangle in texture coordinates. add finds a place through prepareCurrentImage, copies the
 * pixels there, records the rectangle and then advances the cursor. The cursor and m_extent, the
 * thickness of the open row or column, describe the current page only; images that are not packed
 * get a page to themselves. The atlas owns its pages and lends them out, so neither a map nor a
 * page pointer may outlive it.
 */
#include "engine/terrain/texture/TextureAtlas.h"
#include "engine/terrain/texture/TextureMap.h"

#include <algorithm>
#include <cstring>

namespace {

// Smallest power of two that holds the length, but at least 2: 0 gives 2, 5 gives 8, 64 stays 64.
// The second condition stops at 2^31, since one more shift would give 0 and the loop would never
// end.
unsigned pageEdge(unsigned length) {
  unsigned edge = 2;
  while (edge < length && edge < (1u << 31)) edge <<= 1;
  return edge;
}

} // namespace

TextureAtlas::TextureAtlas(TextureAtlasOrderStrategy strategy, unsigned size)
    : m_strategy(strategy), m_size(size) {}

TextureAtlas::~TextureAtlas() = default;

unsigned TextureAtlas::prepareNewImage(unsigned width, unsigned height) {
  auto page = std::make_unique<ImageBuffer>();
  page->init(pageEdge(width), pageEdge(height), STORAGE_I8888);
  std::memset(page->pixels(), 0, page->byteSize()); // transparent black
  // Pages are only ever appended, so an index handed out earlier stays valid.
  m_pages.push_back(std::move(page));
  return static_cast<unsigned>(m_pages.size() - 1);
}

// Unlike prepareNewImage, makes the page current and rewinds the cursor. The row and column
// packers set m_extent themselves afterwards.
unsigned TextureAtlas::prepareCurrentImage(unsigned width, unsigned height) {
  const unsigned index = prepareNewImage(width, height);
  m_currentPage = static_cast<int>(index);
  m_cursorX = 0;
  m_cursorY = 0;
  return index;
}

unsigned TextureAtlas::prepareHorizontalImage(unsigned width, unsigned height) {
  // With size 256, cursor x at 200 and a row 40 high, an image 100 wide would reach 300, so it
  // starts a new row 40 further down. This comes before the height test because it moves the y
  // that test uses.
  if (m_cursorX + width > m_size) {
    m_cursorX = 0;
    m_cursorY += m_extent;
    m_extent = 0;
  }
  if (m_cursorY + height > m_size) {
    const unsigned index = prepareCurrentImage(m_size, m_size);
    // The image opens the first row of the new page, so it alone sets the row's height. The cursor
    // moves on in add, after the copy.
    m_extent = height;
    return index;
  }
  m_extent = std::max(m_extent, height);
  return static_cast<unsigned>(m_currentPage);
}

// The same scheme turned by 90 degrees: images stack downwards and m_extent is the width of the
// open column.
unsigned TextureAtlas::prepareVerticalImage(unsigned width, unsigned height) {
  if (m_cursorY + height > m_size) {
    m_cursorY = 0;
    m_cursorX += m_extent;
    m_extent = 0;
  }
  if (m_cursorX + width > m_size) {
    const unsigned index = prepareCurrentImage(m_size, m_size);
    m_extent = width;
    return index;
  }
  m_extent = std::max(m_extent, width);
  return static_cast<unsigned>(m_currentPage);
}

unsigned TextureAtlas::prepareCurrentImage(ImageBuffer* image) {
  const unsigned w = image->width();
  const unsigned h = image->height();
  // An image as long as the page edge on either side is not packed: with size 256, one of 256 x 10
  // gets its own 256 x 16 page.
  if (m_strategy != ATLAS_NO_PACKING && w < m_size && h < m_size) {
    // Without a first page the packers could return -1 as an index.
    if (m_currentPage < 0) prepareCurrentImage(m_size, m_size);
    if (m_strategy == ATLAS_ROWS) return prepareHorizontalImage(w, h);
    if (m_strategy == ATLAS_COLUMNS) return prepareVerticalImage(w, h);
  }
  return prepareNewImage(w, h);
}

bool TextureAtlas::copyPixelRow(ImageBuffer* source, ImageBuffer* page, unsigned row,
                                unsigned x, unsigned y) {
  // In 64 bits the sums below cannot wrap around and slip past the bounds checks.
  const uint64_t w = source->width();
  // A row index equal to the height is past the source as well.
  if (y + static_cast<uint64_t>(source->height()) > page->height() || row >= source->height() ||
      x + w > page->width())
    return false;
  // For a page 256 wide, x = 10, y = 4 and row 1 the offset is (5 * 256 + 10) * 4 = 5160 bytes.
  unsigned char* target = page->pixels() + (static_cast<size_t>(y + row) * page->width() + x) * 4;
  const unsigned char* from = source->pixels() + static_cast<size_t>(row) * w * source->bytesPerPixel();
  switch (source->format()) {
  case STORAGE_I888:
    // Filling with 255 first leaves the alpha byte opaque once the three colour bytes are written
    // over it.
    std::memset(target, 255, w * 4);
    for (uint64_t i = 0; i < w; ++i) std::memcpy(target + i * 4, from + i * 3, 3);
    break;
  case STORAGE_I8888:
    std::memcpy(target, from, w * 4);
    break;
  default:
    break; // nothing to copy; the row counts as copied
  }
  return true;
}

bool TextureAtlas::copyImage(ImageBuffer* source, ImageBuffer* page, unsigned x, unsigned y) {
  // Tested before the first row, so an image that does not fit leaves the page untouched.
  if (x + static_cast<uint64_t>(source->width()) > page->width() ||
      y + static_cast<uint64_t>(source->height()) > page->height())
    return false;
  for (unsigned row = 0; row < source->height(); ++row)
    if (!copyPixelRow(source, page, row, x, y)) return false;
  return true;
}

bool TextureAtlas::add(const std::string& name, ImageBuffer* image) {
  if (!image) return false;
  const unsigned index = prepareCurrentImage(image);
  // Images on a page of their own sit at its corner and leave the cursor alone.
  const bool onCurrent = static_cast<int>(index) == m_currentPage;
  const unsigned x = onCurrent ? m_cursorX : 0;
  const unsigned y = onCurrent ? m_cursorY : 0;
  ImageBuffer* page = m_pages[index].get();
  const bool copied = copyImage(image, page, x, y);
  // Divides by the page's real edge, which may exceed m_size: size 300 makes a page of 512.
  const double W = page->width();
  const double H = page->height();
  const unsigned w = image->width();
  const unsigned h = image->height();
  Vector4<float> rectangle;
  if (onCurrent) {
    rectangle = Vector4<float>(static_cast<float>(x / W), static_cast<float>(y / H),
                               static_cast<float>((x + w) / W), static_cast<float>((y + h) / H));
    if (m_strategy == ATLAS_ROWS) m_cursorX += w;
    if (m_strategy == ATLAS_COLUMNS) m_cursorY += h;
  } else {
    rectangle = Vector4<float>(0.0f, 0.0f, static_cast<float>(w / W), static_cast<float>(h / H));
  }
  // Adding a name again points it at the new place; the earlier pixels stay on their page.
  m_pageOfName[name] = index;
  m_rectangleOfName[name] = rectangle;
  return copied;
}

bool TextureAtlas::add(const std::string& name, const std::string& path) {
  std::unique_ptr<ImageBuffer> image(ImageCodec::loadFromFile(path, ImageCodec::IMAGE_BY_NAME));
  if (!image) return false;
  return add(name, image.get());
}

bool TextureAtlas::saveCurrentAtlas(const std::string& path, ImageCodec::ImageEncoding encoding) {
  // Pages made for single images are not saved here, and under ATLAS_NO_PACKING add opens no
  // current page.
  if (m_currentPage < 0) return false;
  return ImageCodec::saveToFile(path, m_pages[static_cast<size_t>(m_currentPage)].get(), encoding);
}

std::unique_ptr<TextureMapImage> TextureAtlas::getTextureMap(const std::string& name,
                                                             Vector4<float>& rectangle) {
  auto page = m_pageOfName.find(name);
  // For an unknown name the caller's rectangle is left as it was.
  if (page == m_pageOfName.end()) return nullptr;
  rectangle = m_rectangleOfName.at(name);
  // Mode 2 leaves the ownership bit clear: the map borrows the page.
  return std::make_unique<TextureMapImage>(m_pages[page->second].get(), 2u);
}

const ImageBuffer* TextureAtlas::getPage(const std::string& name, Vector4<float>& rectangle) const {
  auto page = m_pageOfName.find(name);
  if (page == m_pageOfName.end()) return nullptr;
  rectangle = m_rectangleOfName.at(name);
  return m_pages[page->second].get();
}
