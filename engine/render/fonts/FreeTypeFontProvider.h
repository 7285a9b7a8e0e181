#pragma once
// Glyphs rendered with FreeType: the first 256 character codes of a font
// file at one pixel size, as 8-bit coverage bitmaps, kept per file, size
// and style for the provider's life. No face stays open between
// selections. Render thread only.

#include "engine/render/fonts/FontDescriptor.h"
#include "engine/render/fonts/FontProvider.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

class FreeTypeFontProvider : public virtual FontProvider {
public:
  struct Glyph {
    unsigned height = 0; // bitmap rows
    unsigned width = 0;  // bitmap columns
    int xOffset = 0;     // left bearing
    int yOffset = 0;     // from the baseline up to the first row
    int xAdvance = 0;    // whole pixels
    std::vector<unsigned char> bitmap; // height rows of pitch bytes, top row first
  };

  struct CharSet {
    std::string name; // family name of the face
    unsigned size = 0;
    unsigned fontHeight = 0;
    unsigned style = 0;
    float additionalFontScale = 1.0f;
    unsigned maxCharWidth = 0, maxCharHeight = 0;
    unsigned baseLine = 0;
    Glyph chars[256];
  };

  FreeTypeFontProvider();
  ~FreeTypeFontProvider() override;
  FreeTypeFontProvider(const FreeTypeFontProvider&) = delete;
  FreeTypeFontProvider& operator=(const FreeTypeFontProvider&) = delete;

  void setDeviceResolution(unsigned x, unsigned y) override;
  unsigned getDeviceResolutionX() const override { return m_resolutionX; }
  unsigned getDeviceResolutionY() const override { return m_resolutionY; }
  // Starts FreeType once; throws std::runtime_error when it cannot.
  void initialize() override;
  unsigned getMaxChars() const override { return 256; }

  using FontProvider::selectFont;
  // Makes the glyphs of the file at the size current, rendering them on
  // the first selection of (path, size, style). False, with an error line,
  // for a file FreeType cannot open; the current font then stays.
  bool selectFont(const std::string& path, unsigned size, float additionalFontScale,
                  unsigned style);

  // The getters read the current font; without one they answer 0 (and
  // log the failed condition).
  std::string getFontName() const override;
  unsigned getFontSize() const override;
  unsigned getFontStyle() const override;
  float getAdditionalFontScale() const override;
  unsigned getFontHeight() const override;
  unsigned getCharHeight(unsigned char c) const override;
  unsigned getCharWidth(unsigned char c) const override;
  unsigned getCharPitch(unsigned char c) const override;
  unsigned getMaxCharWidth() const override;
  unsigned getMaxCharHeight() const override;
  unsigned getBaseLine() const override;
  int getCharXOffset(unsigned char c) const override;
  int getCharYOffset(unsigned char c) const override;
  int getCharXAdvance(unsigned char c) const override;
  const unsigned char* getCharBitmap(unsigned char c) const override;
  unsigned getTextWidth(const std::string& text) const override;
  unsigned getTextHeight(const std::string& text) const override;
  void wrapText(const std::string& text, unsigned maxWidth, std::vector<std::string>& lines,
                const std::string& separators, bool append) const override;

  const CharSet* currentCharSet() const { return m_current; }
  std::size_t cachedCharSets() const { return m_cache.size(); }

  // A glyph whose outline box is wider or taller than this many pixels at
  // the given size is kept empty (its advance stays): no real face draws a
  // character that far beyond its em square, a broken one could ask for
  // gigabytes.
  static unsigned maxGlyphExtent(unsigned size) { return 4 * size + 64; }

protected:
  void createCharBitmap(CharSet& charSet, unsigned code, unsigned size, unsigned style);

private:
  const Glyph* glyph(unsigned char c) const;
  void closeFace();

  bool m_initialized = false;
  FT_LibraryRec_* m_library = nullptr;
  FT_FaceRec_* m_face = nullptr;
  CharSet* m_current = nullptr;
  std::map<FontDescriptor, std::unique_ptr<CharSet>> m_cache;
  unsigned m_resolutionX = 72, m_resolutionY = 72;
};
