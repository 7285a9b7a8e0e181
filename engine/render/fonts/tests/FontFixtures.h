#pragma once
// Font folders of copies of the packaged DejaVu and Liberation files under
// chosen names, a provider whose glyphs a test sets by hand, and a glyph
// provider over FreeType that a test can select files with.

#include "engine/render/fonts/FontProvider.h"
#include "engine/render/fonts/FreeTypeFontProvider.h"

#include "tests/support/TestEnvironment.h"

#include <string>
#include <vector>

namespace fonttest {

std::string dejaVu(const std::string& file);     // a packaged DejaVu file
std::string liberation(const std::string& file); // a packaged Liberation file

// A temporary folder of font files.
class FontFolder {
public:
  // Copies the file in as `name`; returns the new path.
  std::string add(const std::string& source, const std::string& name);
  std::string write(const std::string& name, const std::string& bytes);
  std::string path() const { return m_dir.path().string(); }

private:
  testsupport::TempDir m_dir;
};

// The FreeType provider with the engine's part left out: counts what it
// tells itself.
class TestProvider : public FreeTypeFontProvider {
public:
  using FreeTypeFontProvider::selectFont;
  bool selectFont(const std::string&, unsigned, unsigned) override { return false; }
  void OnFontChanged(FontProvider*) override { ++fontChanges; }
  void OnScaleChanged(float) override { ++scaleChanges; }
  int fontChanges = 0, scaleChanges = 0;
};

// Glyphs set by hand: 256 of them, all empty until a test fills them.
class FakeProvider : public FontProvider {
public:
  struct Glyph {
    unsigned width = 0, height = 0;
    int xOffset = 0, yOffset = 0, xAdvance = 0;
    std::vector<unsigned char> bitmap; // pitch bytes per row
  };

  // A w x h block of one coverage value.
  void setGlyph(unsigned char c, unsigned w, unsigned h, unsigned char value, int advance = 0,
                int xOffset = 0, int yOffset = 0);

  Glyph glyphs[256];
  std::string name = "Fake";
  unsigned size = 12, style = 1, baseLine = 9;

  void setDeviceResolution(unsigned, unsigned) override {}
  unsigned getDeviceResolutionX() const override { return 72; }
  unsigned getDeviceResolutionY() const override { return 72; }
  void initialize() override {}
  unsigned getMaxChars() const override { return 256; }
  bool selectFont(const std::string&, unsigned, unsigned) override { return false; }
  std::string getFontName() const override { return name; }
  unsigned getFontSize() const override { return size; }
  unsigned getFontStyle() const override { return style; }
  float getAdditionalFontScale() const override { return 1.0f; }
  unsigned getFontHeight() const override { return size; }
  unsigned getCharHeight(unsigned char c) const override { return glyphs[c].height; }
  unsigned getCharWidth(unsigned char c) const override { return glyphs[c].width; }
  unsigned getCharPitch(unsigned char c) const override { return (glyphs[c].width + 3) & ~3u; }
  unsigned getMaxCharWidth() const override;
  unsigned getMaxCharHeight() const override;
  unsigned getBaseLine() const override { return baseLine; }
  int getCharXOffset(unsigned char c) const override { return glyphs[c].xOffset; }
  int getCharYOffset(unsigned char c) const override { return glyphs[c].yOffset; }
  int getCharXAdvance(unsigned char c) const override { return glyphs[c].xAdvance; }
  const unsigned char* getCharBitmap(unsigned char c) const override {
    return glyphs[c].bitmap.empty() ? nullptr : glyphs[c].bitmap.data();
  }
  unsigned getTextWidth(const std::string&) const override { return 0; }
  unsigned getTextHeight(const std::string&) const override { return 0; }
  void wrapText(const std::string&, unsigned, std::vector<std::string>&, const std::string&,
                bool) const override {}
  void OnFontChanged(FontProvider*) override {}
  void OnScaleChanged(float) override {}
};

} // namespace fonttest
