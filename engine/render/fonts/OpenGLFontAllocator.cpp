/*
 * Packs a provider's glyph bitmaps into one alpha texture and records, per character, where its
 * glyph lies and how large a quad to draw for it. createFontResource runs copyCharactersToTexture
 * once per candidate width just to measure, then once more to fill the entries and the pixel
 * buffer of the atlas with the smallest area. Both passes walk the same layout code, so the
 * measured height holds for the fill. The resource ends up owning the texture through the names in
 * its entries, and the caller owns the resource.
 */
#include "engine/render/fonts/OpenGLFontAllocator.h"

#include "engine/foundation/util/Log.h"
#include "engine/render/fonts/FontProvider.h"
#include "engine/render/gl/GLFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

using korvaneGL::gl;

namespace {

// Rounds up to a multiple of a non-zero step: 13 with step 8 gives 20 / 8 * 8 = 16, and 16 stays
// 16.
unsigned roundUp(unsigned value, unsigned multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

} // namespace

OpenGLFontResource::OpenGLFontResource(const FontDescriptor& descriptor, unsigned maxCharacters,
                                       unsigned baseLine, unsigned byteSize)
    : FontResource(descriptor, maxCharacters), m_characters(new Entry[maxCharacters]),
      m_size(byteSize), m_baseLine(baseLine) {}

// The entries repeat the same texture name, so the set reduces them to one deletion each. Entries
// still at 0 hold no texture. The GL context must be current here.
OpenGLFontResource::~OpenGLFontResource() {
  std::set<GLuint> textures;
  for (unsigned i = 0; i < m_maxCharacters; ++i)
    if (m_characters[i].texture != 0)
      textures.insert(m_characters[i].texture);
  for (GLuint texture : textures)
    gl().DeleteTextures(1, &texture);
}

// Taller glyphs get wider gaps, from 1 up to 8 texels. Height 20 gives log2 4.32 - 2.1 = 2.22, so
// shift 2 and a gap of 4. The lower bound also catches height 0, whose logarithm is minus infinity
// and could not be converted to unsigned.
unsigned OpenGLFontAllocator::gapShift(unsigned maxCharHeight) {
  const double raw = std::max(std::log2(static_cast<double>(maxCharHeight)) - 2.1, 0.0);
  return std::min(static_cast<unsigned>(raw), 3u);
}

unsigned OpenGLFontAllocator::nextPowerOfTwo(unsigned value) {
  unsigned p = 1;
  // Stops at 2^31, since one more shift would make p 0 and the loop would not end. Larger values
  // therefore also answer 2^31.
  while (p < value && p < (1u << 31))
    p <<= 1;
  return p;
}

unsigned OpenGLFontAllocator::textureSizeLimit() const {
  // Stays 0 when GL writes no value, which createFontResource takes as a reason to give up.
  GLint limit = 0;
  gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  return limit > 0 ? static_cast<unsigned>(limit) : 0u;
}

unsigned OpenGLFontAllocator::copyCharactersToTexture(const FontProvider& provider,
                                                      OpenGLFontResource* resource,
                                                      unsigned texture, unsigned width,
                                                      unsigned height, unsigned char* buffer,
                                                      unsigned shift) {
  const bool filling = resource || buffer;
  if (buffer)
    std::memset(buffer, 0, static_cast<std::size_t>(width) * height);
  // Glyph corners stay on multiples of the gap and at least one gap apart, so down to mipmap level
  // shift no texel mixes two glyphs. With gap 4, one texel of level 2 covers an aligned 4x4 block.
  const unsigned gap = 1u << shift;
  unsigned x = 0, y = 0, rowHeight = 0;

  const unsigned height0 = provider.getCharHeight(0), pitch0 = provider.getCharPitch(0);
  const unsigned char* bitmap0 = provider.getCharBitmap(0);
  const unsigned count = std::min(provider.getMaxChars(), resource ? resource->maxCharacters()
                                                                   : provider.getMaxChars());
  for (unsigned c = 0; c < count; ++c) {
    const unsigned char code = static_cast<unsigned char>(c);
    const unsigned w = provider.getCharWidth(code), h = provider.getCharHeight(code),
                   p = provider.getCharPitch(code);
    const unsigned char* bitmap = provider.getCharBitmap(code);
    const std::size_t bytes = static_cast<std::size_t>(h) * p;

    // Characters whose bitmap equals that of code 0 reuse its place in the atlas. A font draws the
    // same glyph for codes it lacks, so this can save many copies. Code 0 itself must go through
    // the full path first, because its entry is the one copied.
    const bool duplicate = c > 0 && h == height0 && p == pitch0 &&
                           (bytes == 0 || (bitmap && bitmap0 && !std::memcmp(bitmap, bitmap0, bytes)));
    if (duplicate) {
      if (resource) {
        OpenGLFontResource::Entry entry = (*resource)[0];
        entry.xAdvance = provider.getCharXAdvance(code);
        entry.xOffset = provider.getCharXOffset(code);
        entry.yOffset = provider.getCharYOffset(code);
        (*resource)[c] = entry;
      }
      continue;
    }

    // A row must hold the glyph and one gap after it. The sum is taken in 64 bits so that it
    // cannot wrap. The next row starts below the tallest glyph of this one: rowHeight 13 with gap
    // 4 moves y by 4 + 16 = 20.
    if (static_cast<unsigned long long>(x) + gap + w > width) {
      y += gap + roundUp(rowHeight, gap);
      x = 0;
      rowHeight = 0;
    }
    // A glyph past the atlas (only when even the largest atlas is too
    // small) is left out rather than written beyond it.
    const bool fits = !filling || (static_cast<unsigned long long>(x) + w <= width &&
                                   static_cast<unsigned long long>(y) + h <= height);
    if (resource) {
      OpenGLFontResource::Entry& entry = (*resource)[c];
      entry = OpenGLFontResource::Entry();
      entry.texture = texture;
      entry.xAdvance = provider.getCharXAdvance(code);
      if (fits && width > 0 && height > 0) {
        const float fw = static_cast<float>(width), fh = static_cast<float>(height);
        // The rectangle reaches half a texel past the glyph on each side, so filtering can fade
        // its edges into the empty gap. The quad grows by the same amount, which keeps one texel
        // per pixel: a glyph 10 wide at x 12 spans 11.5 to 22.5, which is 11 texels for a quad of
        // 11.
        entry.texLeft = (static_cast<float>(x) - 0.5f) / fw;
        entry.texTop = (static_cast<float>(y) - 0.5f) / fh;
        entry.texRight = (static_cast<float>(x + w) + 0.5f) / fw;
        entry.texBottom = (static_cast<float>(y + h) + 0.5f) / fh;
        entry.quadWidth = static_cast<std::int32_t>(w) + 1;
        entry.quadHeight = static_cast<std::int32_t>(h) + 1;
        entry.xOffset = provider.getCharXOffset(code) - 1;
        entry.yOffset = provider.getCharYOffset(code) + 1;
      } else {
        entry.xOffset = provider.getCharXOffset(code);
        entry.yOffset = provider.getCharYOffset(code);
      }
    }
    // Source rows are p bytes apart and atlas rows are width bytes apart, so each row is copied by
    // itself.
    if (buffer && fits && bitmap)
      for (unsigned row = 0; row < h; ++row)
        std::memcpy(buffer + (static_cast<std::size_t>(y) + row) * width + x,
                    bitmap + static_cast<std::size_t>(row) * p, w);

    rowHeight = std::max(rowHeight, h);
    x += gap + roundUp(w, gap);
  }
  return nextPowerOfTwo(y + rowHeight);
}

FontResource* OpenGLFontAllocator::createFontResource(const FontProvider& provider) {
  const unsigned limit = textureSizeLimit();
  // The renderer's fontChanged turns this null into an exception.
  if (limit == 0)
    return nullptr;
  const unsigned shift = gapShift(provider.getMaxCharHeight());
  const unsigned gap = 1u << shift;

  // The largest atlas is the fallback when no candidate fits; glyphs beyond its edge are then left
  // out. A candidate must be strictly smaller in area, so of two equal ones the narrower, tried
  // first, is kept.
  unsigned bestWidth = limit, bestHeight = limit;
  unsigned long long bestArea = static_cast<unsigned long long>(limit) * limit;
  // The first width holds at least the widest glyph and its gap: 30 texels with gap 8 give (32 +
  // 1) * 8 = 264, hence 512.
  for (unsigned long long width = nextPowerOfTwo((roundUp(provider.getMaxCharWidth(), gap) + 1) * gap);
       width <= limit; width *= 2) {
    const unsigned w = static_cast<unsigned>(width);
    const unsigned height = copyCharactersToTexture(provider, nullptr, 0, w, 0, nullptr, shift);
    LOG_INFO(10, "Allocating a texture of: " << w << "x" << height << " = "
                                              << double(width) * height / 1048576.0 << "MB");
    if (height <= limit && width * height < bestArea) {
      bestArea = width * height;
      bestWidth = w;
      bestHeight = height;
    }
  }

  // The atlas takes one byte per texel, so its area is also its size in bytes.
  auto* resource = new OpenGLFontResource(
      FontDescriptor(provider.getFontName(), provider.getFontSize(), provider.getFontStyle()),
      provider.getMaxChars(), provider.getBaseLine(), bestWidth * bestHeight);
  resource->setAtlasSize(bestWidth, bestHeight);

  auto& f = gl();
  GLuint texture = 0;
  f.GenTextures(1, &texture);
  std::vector<unsigned char> buffer(static_cast<std::size_t>(bestWidth) * bestHeight);
  copyCharactersToTexture(provider, resource, texture, bestWidth, bestHeight, buffer.data(),
                          shift);
  LOG_WARNING(10, "allocating texture for font: " << provider.getFontName() << " size: "
                                                   << provider.getFontSize() << " dimensions: "
                                                   << bestWidth << " x " << bestHeight << " ("
                                                   << resource->getSize() / 1024 / 1024
                                                   << " MB)");

  f.BindTexture(GL_TEXTURE_2D, texture);
  // Rows are tightly packed; an atlas 1 or 2 texels wide would otherwise be
  // read with the default 4-byte row alignment, past the buffer's end.
  GLint alignment = 4;
  f.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  f.TexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, static_cast<GLsizei>(bestWidth),
               static_cast<GLsizei>(bestHeight), 0, GL_ALPHA, GL_UNSIGNED_BYTE, buffer.data());
  f.PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  // Has to follow the upload, as the levels are computed from it. The minifying filter below reads
  // them, and without them the texture would be incomplete.
  f.GenerateMipmap(GL_TEXTURE_2D);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return resource;
}
