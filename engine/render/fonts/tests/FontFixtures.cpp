/*
 * Builds paths to the packaged fonts from two directory macros, fills a temporary folder with
 * copied fonts or raw bytes, and stores hand-set glyphs as bitmaps whose rows are padded to four
 * bytes. The maxima are scanned from the glyph array at each call, so they follow changes a test
 * makes to it directly.
 */
#include "engine/render/fonts/tests/FontFixtures.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace fonttest {

std::string dejaVu(const std::string& file) { return std::string(KORVANE_DEJAVU_DIR) + "/" + file; }
std::string liberation(const std::string& file) {
  return std::string(KORVANE_LIBERATION_DIR) + "/" + file;
}

// copy_file without options throws when the target exists, so a name can be added only once per
// folder.
std::string FontFolder::add(const std::string& source, const std::string& name) {
  const boost::filesystem::path target = m_dir / name;
  boost::filesystem::copy_file(source, target);
  return target.string();
}

std::string FontFolder::write(const std::string& name, const std::string& bytes) {
  return m_dir.write(name, bytes).string();
}

void FakeProvider::setGlyph(unsigned char c, unsigned w, unsigned h, unsigned char value,
                            int advance, int xOffset, int yOffset) {
  Glyph& g = glyphs[c];
  g.width = w;
  g.height = h;
  g.xAdvance = advance;
  g.xOffset = xOffset;
  g.yOffset = yOffset;
  // Rounds up to a multiple of four, matching getCharPitch: a width of 5 gives (5 + 3) & ~3 = 8,
  // so three zero bytes end each row.
  const unsigned pitch = (w + 3) & ~3u;
  // Replaces whatever an earlier call stored. A zero width or height leaves the vector empty, and
  // getCharBitmap then returns null.
  g.bitmap.assign(static_cast<std::size_t>(pitch) * h, 0);
  for (unsigned row = 0; row < h; ++row)
    std::fill_n(g.bitmap.begin() + static_cast<std::ptrdiff_t>(row * pitch), w, value);
}

unsigned FakeProvider::getMaxCharWidth() const {
  unsigned m = 0;
  for (const Glyph& g : glyphs)
    m = std::max(m, g.width);
  return m;
}

unsigned FakeProvider::getMaxCharHeight() const {
  unsigned m = 0;
  for (const Glyph& g : glyphs)
    m = std::max(m, g.height);
  return m;
}

} // namespace fonttest
