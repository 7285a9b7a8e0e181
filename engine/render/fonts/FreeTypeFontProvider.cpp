/*
 * Turns a font file into 256 glyph bitmaps with their metrics, and answers measuring and wrapping
 * questions from them. Selecting a font looks in a cache keyed by path, size and style; on a miss
 * it opens the face, renders every code into a new set and closes the face again. The getters read
 * whichever set is current, so a font must be selected after the library has been started.
 * FreeType works in 1/64 pixel, hence the shifts by 6 and divisions by 64.
 */
#include "engine/render/fonts/FreeTypeFontProvider.h"

#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/PathUtils.h"
#include "engine/foundation/util/StringUtils.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Rounds up to a multiple of 4: width 5 gives 8, width 8 stays 8, width 0 stays 0.
unsigned pitchOf(unsigned width) { return (width + 3u) & ~3u; }

} // namespace

FreeTypeFontProvider::FreeTypeFontProvider() = default;

// The face has to go before the library, because FT_Done_FreeType also destroys the faces still
// open and closing one later would free it twice.
FreeTypeFontProvider::~FreeTypeFontProvider() {
  closeFace();
  m_current = nullptr;
  m_cache.clear();
  if (m_library)
    FT_Done_FreeType(m_library);
}

void FreeTypeFontProvider::setDeviceResolution(unsigned x, unsigned y) {
  m_resolutionX = x;
  m_resolutionY = y;
}

// FreeType is started once. A failed start is not tried again, and each later call throws as well.
void FreeTypeFontProvider::initialize() {
  if (!m_initialized) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0)
      m_library = library;
    m_initialized = true;
  }
  if (!m_library)
    throw std::runtime_error("Initializing Free Type library failed!");
}

void FreeTypeFontProvider::closeFace() {
  if (m_face) {
    FT_Done_Face(m_face);
    m_face = nullptr;
  }
}

// If the file cannot be opened or lacks the size, m_current is not touched and the previous font
// stays selected.
bool FreeTypeFontProvider::selectFont(const std::string& path, unsigned size,
                                      float additionalFontScale, unsigned style) {
  CHECK_CONDITION_RETURN(m_library, false);
  CHECK_CONDITION_RETURN(size > 0, false);
  const FontDescriptor key(path, size, style);
  const auto cached = m_cache.find(key);
  if (cached != m_cache.end()) {
    m_current = cached->second.get();
    // The scale is not part of the key, so a cached set takes the scale of the latest selection.
    m_current->additionalFontScale = additionalFontScale;
  } else {
    FT_Face face = nullptr;
    const std::string file = PathUtils::normalizePath(path, false);
    if (FT_New_Face(m_library, file.c_str(), 0, &face) != 0 || !face) {
      LOG_ERROR("Could not open font \"" << path << "\"!");
      return false;
    }
    closeFace();
    m_face = face;
    // A face with fixed strikes only may lack this size; its glyphs would
    // all come out empty, so the font is refused instead.
    if (FT_Set_Pixel_Sizes(m_face, size, size) != 0) {
      LOG_ERROR("Could not open font \"" << path << "\"! It has no size of " << size
                                          << " pixels.");
      closeFace();
      return false;
    }

    auto charSet = std::make_unique<CharSet>();
    charSet->name = m_face->family_name ? m_face->family_name : "";
    charSet->size = size;
    charSet->style = style;
    charSet->additionalFontScale = additionalFontScale;
    for (unsigned code = 0; code < 256; ++code) {
      createCharBitmap(*charSet, code, size, style);
      charSet->maxCharWidth = std::max(charSet->maxCharWidth, charSet->chars[code].width);
      charSet->maxCharHeight = std::max(charSet->maxCharHeight, charSet->chars[code].height);
    }
    const FT_Size_Metrics& metrics = m_face->size->metrics;
    // The ascender is in 1/64 pixel; a negative one counts as 0 so that the unsigned result cannot
    // wrap.
    charSet->baseLine = static_cast<unsigned>(std::max<FT_Pos>(metrics.ascender, 0) >> 6);
    // The descender is normally negative, so subtracting it adds the part below the baseline. With
    // 2000 units in all and a scale of 0.5 the height is 1000/64 = 15.6 pixels, and adding 63
    // before the shift rounds it up to 16.
    const FT_Long units = static_cast<FT_Long>(m_face->ascender) - m_face->descender;
    const FT_Long height = FT_MulFix(units, metrics.y_scale);
    charSet->fontHeight = static_cast<unsigned>(std::max<FT_Long>(height + 63, 0) >> 6);

    // The raw pointer is taken before the move; the set itself stays at the same address when the
    // cache takes it over.
    m_current = charSet.get();
    m_cache[key] = std::move(charSet);
    closeFace();
  }
  // Sent for cached and new fonts alike, once m_current is set, so that a listener can already
  // read the new metrics.
  OnFontChanged(this);
  return true;
}

// Fills one entry of the set from the open face. The entry is reset first, so an early return
// leaves a glyph without a bitmap, though it may already have its advance.
void FreeTypeFontProvider::createCharBitmap(CharSet& charSet, unsigned code, unsigned size,
                                            unsigned style) {
  if (code >= 256 || !m_face)
    return;
  Glyph& glyph = charSet.chars[code];
  glyph = Glyph();

  // The size is set once per selection, before the first glyph: setting it
  // again per glyph would rerun the face's hinting set-up 256 times.
  (void)size;
  if (FT_Load_Char(m_face, code, FT_LOAD_DEFAULT) != 0)
    return;
  FT_GlyphSlot slot = m_face->glyph;

  const bool faceBold = (m_face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  const bool faceItalic = (m_face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  // Only what the face lacks is made up. For bold italic from a bold face the first two tests fail
  // and the last one slants it; from an italic face the second one emboldens it.
  if ((style & fontstyle::BoldItalic) == fontstyle::BoldItalic && !faceBold && !faceItalic) {
    FT_GlyphSlot_Embolden(slot);
    FT_GlyphSlot_Oblique(slot);
  } else if ((style & fontstyle::Bold) && !faceBold) {
    FT_GlyphSlot_Embolden(slot);
  } else if ((style & fontstyle::Italic) && !faceItalic) {
    FT_GlyphSlot_Oblique(slot);
  }
  // Read after the styling because emboldening can widen the advance.
  glyph.xAdvance = static_cast<int>(slot->advance.x >> 6);

  const unsigned limit = maxGlyphExtent(size);
  // An outline is measured before rendering, so an oversized one never gets a bitmap allocated. It
  // keeps its advance and so still takes up room in a line.
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const double w = (static_cast<double>(box.xMax) - box.xMin) / 64.0;
    const double h = (static_cast<double>(box.yMax) - box.yMin) / 64.0;
    if (w > limit || h > limit)
      return;
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
    return;

  // Embedded bitmaps come as they were stored (1, 2, 4 bits, or colour);
  // everything below reads one byte per pixel.
  FT_Bitmap converted;
  // FT_Bitmap_Done runs at the end even when no conversion took place, so the structure must be
  // initialised here.
  FT_Bitmap_Init(&converted);
  const FT_Bitmap* source = &slot->bitmap;
  unsigned levels = 256;
  if (source->pixel_mode != FT_PIXEL_MODE_GRAY) {
    if (FT_Bitmap_Convert(m_library, &slot->bitmap, &converted, 1) != 0) {
      FT_Bitmap_Done(m_library, &converted);
      return;
    }
    source = &converted;
    // At least 2 levels keep the divisor levels - 1 below from being zero.
    levels = std::max<unsigned>(converted.num_grays, 2);
  }

  const unsigned width = source->width, rows = source->rows;
  // Repeats the limit on the real bitmap, which also covers embedded bitmaps that have no outline
  // to measure. A glyph of width 0, such as a space, may have no buffer.
  if (width <= limit && rows <= limit && (width == 0 || source->buffer)) {
    glyph.width = width;
    glyph.height = rows;
    glyph.xOffset = slot->bitmap_left;
    glyph.yOffset = slot->bitmap_top;
    const unsigned pitch = pitchOf(width);
    glyph.bitmap.assign(static_cast<std::size_t>(pitch) * rows, 0);
    const int sourcePitch = source->pitch;
    const unsigned step = static_cast<unsigned>(sourcePitch < 0 ? -sourcePitch : sourcePitch);
    for (unsigned row = 0; row < rows && width > 0; ++row) {
      // A negative pitch stores the bottom row first.
      const unsigned from = sourcePitch < 0 ? rows - 1 - row : row;
      const unsigned char* in = source->buffer + static_cast<std::size_t>(from) * step;
      unsigned char* out = glyph.bitmap.data() + static_cast<std::size_t>(row) * pitch;
      if (levels == 256) {
        std::memcpy(out, in, width);
      } else {
        // Spreads the grey levels over 0 to 255. With 16 levels, 8 becomes 8 x 255 / 15 = 136;
        // with 2 levels, 1 becomes 255.
        for (unsigned x = 0; x < width; ++x)
          out[x] = static_cast<unsigned char>(std::min<unsigned>(in[x], levels - 1) * 255u /
                                              (levels - 1));
      }
    }
  }
  FT_Bitmap_Done(m_library, &converted);
}

// An unsigned char cannot exceed 255, so the index always fits the 256 entries. The getters below
// turn a null result into 0.
const FreeTypeFontProvider::Glyph* FreeTypeFontProvider::glyph(unsigned char c) const {
  CHECK_CONDITION_RETURN(m_current, nullptr);
  return &m_current->chars[c];
}

// Expands to the whole body of a getter: the fallback when no font is selected, otherwise the
// field of the current set.
#define KORVANE_CURRENT_FIELD_(field, fallback)                                                    \
  CHECK_CONDITION_RETURN(m_current, fallback);                                                     \
  return m_current->field

std::string FreeTypeFontProvider::getFontName() const { KORVANE_CURRENT_FIELD_(name, ""); }
unsigned FreeTypeFontProvider::getFontSize() const { KORVANE_CURRENT_FIELD_(size, 0u); }
unsigned FreeTypeFontProvider::getFontStyle() const { KORVANE_CURRENT_FIELD_(style, 0u); }
float FreeTypeFontProvider::getAdditionalFontScale() const {
  KORVANE_CURRENT_FIELD_(additionalFontScale, 0.0f);
}
unsigned FreeTypeFontProvider::getFontHeight() const { KORVANE_CURRENT_FIELD_(fontHeight, 0u); }
unsigned FreeTypeFontProvider::getMaxCharWidth() const {
  KORVANE_CURRENT_FIELD_(maxCharWidth, 0u);
}
unsigned FreeTypeFontProvider::getMaxCharHeight() const {
  KORVANE_CURRENT_FIELD_(maxCharHeight, 0u);
}
unsigned FreeTypeFontProvider::getBaseLine() const { KORVANE_CURRENT_FIELD_(baseLine, 0u); }

#undef KORVANE_CURRENT_FIELD_

unsigned FreeTypeFontProvider::getCharHeight(unsigned char c) const {
  const Glyph* g = glyph(c);
  return g ? g->height : 0;
}
unsigned FreeTypeFontProvider::getCharWidth(unsigned char c) const {
  const Glyph* g = glyph(c);
  return g ? g->width : 0;
}
// Must use the same rounding as createCharBitmap(), since callers step through the bitmap rows by
// this value.
unsigned FreeTypeFontProvider::getCharPitch(unsigned char c) const {
  const Glyph* g = glyph(c);
  return g ? pitchOf(g->width) : 0;
}
int FreeTypeFontProvider::getCharXOffset(unsigned char c) const {
  const Glyph* g = glyph(c);
  return g ? g->xOffset : 0;
}
int FreeTypeFontProvider::getCharYOffset(unsigned char c) const {
  const Glyph* g = glyph(c);
  return g ? g->yOffset : 0;
}
int FreeTypeFontProvider::getCharXAdvance(unsigned char c) const {
  const Glyph* g = glyph(c);
  return g ? g->xAdvance : 0;
}
const unsigned char* FreeTypeFontProvider::getCharBitmap(unsigned char c) const {
  const Glyph* g = glyph(c);
  return g && !g->bitmap.empty() ? g->bitmap.data() : nullptr;
}

// Adds up the advances without kerning and without the additional font scale. The cast to unsigned
// char keeps Latin-1 codes above 127 from becoming negative indices.
unsigned FreeTypeFontProvider::getTextWidth(const std::string& text) const {
  if (text.empty())
    return 0;
  CHECK_CONDITION_RETURN(m_current, 0u);
  unsigned width = 0;
  for (const char c : text)
    width += static_cast<unsigned>(m_current->chars[static_cast<unsigned char>(c)].xAdvance);
  return width;
}

// The tallest bitmap in the text, not the line height: text made only of glyphs without bitmaps
// gives 0.
unsigned FreeTypeFontProvider::getTextHeight(const std::string& text) const {
  if (text.empty())
    return 0;
  CHECK_CONDITION_RETURN(m_current, 0u);
  unsigned height = 0;
  for (const char c : text)
    height = std::max(height, m_current->chars[static_cast<unsigned char>(c)].height);
  return height;
}

// Breaks each newline-separated paragraph into lines that fit maxWidth. Words are split at the
// separators but joined again with a single space, whatever separator stood there.
void FreeTypeFontProvider::wrapText(const std::string& text, unsigned maxWidth,
                                    std::vector<std::string>& lines, const std::string& separators,
                                    bool append) const {
  if (!append)
    lines.clear();
  std::vector<std::string> paragraphs;
  StringUtils::tokenize(text, std::string("\n"), paragraphs);
  if (paragraphs.empty())
    return;
  CHECK_CONDITION(m_current);
  const unsigned spaceWidth = static_cast<unsigned>(m_current->chars[32].xAdvance);

  for (const std::string& paragraph : paragraphs) {
    std::vector<std::string> words;
    StringUtils::tokenize(paragraph, separators, words);
    std::string line;
    unsigned lineWidth = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& word = words[i];
      const unsigned w = getTextWidth(word);
      // With maxWidth 100, a space of 5 and words of 40, 50 and 30, the first two bring the line
      // to 40 + 5 + 50 + 5 = 100. The third does not fit, so the line is stored without its
      // trailing space and a new one starts at 30.
      if (lineWidth + w <= maxWidth) {
        line += word;
        lineWidth += w;
      } else if (lineWidth != 0) {
        if (!line.empty() && line.back() == ' ')
          line.pop_back();
        lines.push_back(line);
        line = word;
        lineWidth = w;
      } else {
        // Too wide for any line: it stands alone, and the next line starts
        // empty rather than with the space that would have followed it.
        if (!line.empty())
          lines.push_back(line);
        lines.push_back(word);
        line.clear();
        lineWidth = 0;
        continue;
      }
      // The space is added only when another word follows, so a paragraph's last line does not end
      // in one. Its width may push the line past maxWidth, but it is dropped when the line breaks
      // there.
      if (i + 1 < words.size()) {
        line += ' ';
        lineWidth += spaceWidth;
      }
    }
    if (!line.empty())
      lines.push_back(line);
  }
}
