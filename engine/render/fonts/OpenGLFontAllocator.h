#pragma once
// Glyph atlases: the 256 glyph bitmaps of the current font packed into one
// GL_ALPHA texture with mipmaps, and per character its texture rectangle
// and quad metrics. Render thread, with the GL context current.

#include "engine/render/fonts/FontResource.h"

#include <cstdint>
#include <memory>

class OpenGLFontResource : public FontResource {
public:
  // Ten 32-bit values per character.
  struct Entry {
    std::uint32_t texture = 0; // the atlas, the same for every entry
    float texLeft = 0, texTop = 0, texRight = 0, texBottom = 0;
    std::int32_t quadWidth = 0, quadHeight = 0;
    std::int32_t xAdvance = 0, xOffset = 0, yOffset = 0;
  };

  OpenGLFontResource(const FontDescriptor& descriptor, unsigned maxCharacters, unsigned baseLine,
                     unsigned byteSize);
  // Deletes the atlas texture.
  ~OpenGLFontResource() override;

  void* characters() override { return m_characters.get(); }
  const void* characters() const override { return m_characters.get(); }
  unsigned getSize() const override { return m_size; }
  unsigned getBaseLine() const override { return m_baseLine; }
  Entry& operator[](unsigned code) { return m_characters[code]; }
  const Entry& operator[](unsigned code) const { return m_characters[code]; }

  unsigned atlasWidth() const { return m_atlasWidth; }
  unsigned atlasHeight() const { return m_atlasHeight; }
  void setAtlasSize(unsigned width, unsigned height) {
    m_atlasWidth = width;
    m_atlasHeight = height;
  }

private:
  std::unique_ptr<Entry[]> m_characters;
  unsigned m_size;
  unsigned m_baseLine;
  unsigned m_atlasWidth = 0, m_atlasHeight = 0;
};

class OpenGLFontAllocator : public FontAllocator {
public:
  FontResource* createFontResource(const FontProvider& provider) override;

  // Packs the glyphs row by row with 2^shift texels between them and
  // returns the height they need, rounded up to a power of two. Measures
  // when resource and buffer are null; otherwise fills the entries and the
  // width x height buffer. A glyph that does not fit into width x height is
  // left out (an empty quad that keeps its advance).
  virtual unsigned copyCharactersToTexture(const FontProvider& provider,
                                           OpenGLFontResource* resource, unsigned texture,
                                           unsigned width, unsigned height, unsigned char* buffer,
                                           unsigned shift);

  // GL_MAX_TEXTURE_SIZE of the current context; the text engine sizes its
  // fonts by it as well.
  virtual unsigned textureSizeLimit() const;

  // 2^shift texels between glyphs, by the height of the tallest glyph.
  static unsigned gapShift(unsigned maxCharHeight);
  // The smallest power of two not below the value (1 for 0).
  static unsigned nextPowerOfTwo(unsigned value);
};
