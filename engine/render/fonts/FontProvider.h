#pragma once
// Glyphs of the current font: metrics and 8-bit coverage bitmaps of the 256
// Latin-1 character codes at one pixel size. Text is a byte string, one
// Latin-1 code per byte.

#include <string>
#include <vector>

class FontProvider {
public:
  virtual ~FontProvider() = default;

  virtual void setDeviceResolution(unsigned x, unsigned y) = 0;
  virtual unsigned getDeviceResolutionX() const = 0;
  virtual unsigned getDeviceResolutionY() const = 0;
  virtual void initialize() = 0;
  virtual unsigned getMaxChars() const = 0;
  // Family name, size in pixels, style bits (fontstyle).
  virtual bool selectFont(const std::string& name, unsigned size, unsigned style) = 0;

  virtual std::string getFontName() const = 0;
  virtual unsigned getFontSize() const = 0;
  virtual unsigned getFontStyle() const = 0;
  virtual float getAdditionalFontScale() const = 0;
  virtual unsigned getFontHeight() const = 0;
  virtual unsigned getCharHeight(unsigned char c) const = 0;
  virtual unsigned getCharWidth(unsigned char c) const = 0;
  virtual unsigned getCharPitch(unsigned char c) const = 0;
  virtual unsigned getMaxCharWidth() const = 0;
  virtual unsigned getMaxCharHeight() const = 0;
  virtual unsigned getBaseLine() const = 0;
  virtual int getCharXOffset(unsigned char c) const = 0;
  virtual int getCharYOffset(unsigned char c) const = 0;
  virtual int getCharXAdvance(unsigned char c) const = 0;
  // Rows of getCharPitch(c) bytes, the top row first; null for an empty glyph.
  virtual const unsigned char* getCharBitmap(unsigned char c) const = 0;
  virtual unsigned getTextWidth(const std::string& text) const = 0;
  virtual unsigned getTextHeight(const std::string& text) const = 0;
  virtual void wrapText(const std::string& text, unsigned maxWidth, std::vector<std::string>& lines,
                        const std::string& separators, bool append) const = 0;

  // What the provider tells itself after a selection; the engine listens.
  virtual void OnFontChanged(FontProvider* provider) = 0;
  virtual void OnScaleChanged(float scale) = 0;
};
