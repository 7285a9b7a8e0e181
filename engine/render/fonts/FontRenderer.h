#pragma once
// Draws Latin-1 text of the current font with OpenGL.
//
// Colours are 32-bit values, red in bits 0-7, green 8-15, blue 16-23 and
// alpha 24-31 (0xCC000000 is black at alpha 204).

#include "engine/foundation/math/Matrix4x4.h"

#include <cstdint>
#include <string>

class FontAllocator;
class FontProvider;

class FontRenderer {
public:
  // Passes drawn in the effect colour before the text itself.
  enum FontEffect { None = 0, Outline = 1, DiagonalOutline = 2, Shadow = 3, SoftShadow = 4 };

  virtual void fontChanged(FontProvider* provider) = 0;
  // Takes ownership of the allocator.
  virtual void setFontAllocator(FontAllocator* allocator) = 0;
  virtual ~FontRenderer() = default;
  virtual void initialize() = 0;
  virtual void setFontColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) = 0;
  virtual void setFontColor(std::uint32_t color) = 0;
  virtual std::uint32_t getFontColor() const = 0;
  virtual void setFontEffect(FontEffect effect) = 0;
  virtual FontEffect getFontEffect() const = 0;
  virtual void setRelativeEffectOffset(float value) = 0;
  virtual void setEffectColor(std::uint32_t color) = 0;
  virtual std::uint32_t getEffectColor() const = 0;
  virtual void setAdditionalFontScale(float scale) = 0;
  virtual float getAdditionalFontScale() const = 0;
  virtual void renderText(int x, int y, const std::string& text) = 0;
  virtual void renderTextIn3DSpace(double x, double y, double z, const std::string& text, int dx,
                                   int dy, float scale, const Matrix4x4T<float>& matrix) = 0;
  virtual void beginRender() = 0;
  virtual void endRender() = 0;
  virtual void clearFontCache() = 0;

  static std::uint32_t packColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) |
           (std::uint32_t(a) << 24);
  }
};
