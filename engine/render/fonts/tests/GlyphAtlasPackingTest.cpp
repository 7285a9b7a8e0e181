// Packing glyphs into an atlas: gaps, rows, shared rectangles and the
// bounds of the buffer. No GL: the packing only reads the provider.

#include "engine/render/fonts/OpenGLFontAllocator.h"
#include "engine/render/fonts/tests/FontFixtures.h"

#include <gtest/gtest.h>

#include <vector>

using namespace fonttest;

namespace {

// Every glyph distinct: code c is a (c % 7 + 1) x h block of value c + 1.
void fillDistinct(FakeProvider& provider, unsigned h) {
  for (unsigned c = 0; c < 256; ++c)
    provider.setGlyph(static_cast<unsigned char>(c), c % 7 + 1, h,
                      static_cast<unsigned char>(c + 1), static_cast<int>(c % 5 + 2),
                      static_cast<int>(c % 3), static_cast<int>(h));
}

OpenGLFontResource makeResource(const FakeProvider& provider) {
  return OpenGLFontResource(FontDescriptor(provider.name, provider.size, provider.style), 256,
                            provider.baseLine, 0);
}

} // namespace

TEST(GlyphAtlasPacking, GapGrowsWithTheTallestGlyph) {
  const std::pair<unsigned, unsigned> cases[] = {{0, 0},  {1, 0},  {8, 0},  {9, 1},
                                                 {17, 1}, {18, 2}, {20, 2}, {34, 2},
                                                 {35, 3}, {40, 3}, {500, 3}};
  for (const auto& k : cases)
    EXPECT_EQ(OpenGLFontAllocator::gapShift(k.first), k.second) << k.first;
}

TEST(GlyphAtlasPacking, HeightsRoundUpToPowersOfTwo) {
  const std::pair<unsigned, unsigned> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4},
                                                 {300, 512}, {512, 512}, {513, 1024}};
  for (const auto& k : cases)
    EXPECT_EQ(OpenGLFontAllocator::nextPowerOfTwo(k.first), k.second) << k.first;

  // A measuring pass over 300 rows of texels.
  FakeProvider tall;
  for (unsigned c = 0; c < 256; ++c)
    tall.setGlyph(static_cast<unsigned char>(c), 1, 300, 9);
  OpenGLFontAllocator allocator;
  EXPECT_EQ(allocator.copyCharactersToTexture(tall, nullptr, 0, 64, 0, nullptr, 0), 512u);
}

TEST(GlyphAtlasPacking, PlacesGlyphsInRowsWithTheGapBetweenThem) {
  // Gap 4 (glyphs 20 high); glyph widths 1 to 7 take 4 or 8 texels plus
  // the gap, so a row of 64 holds glyphs while x + 4 + w <= 64.
  FakeProvider provider;
  fillDistinct(provider, 20);
  const unsigned shift = OpenGLFontAllocator::gapShift(provider.getMaxCharHeight());
  ASSERT_EQ(shift, 2u);
  const unsigned gap = 4, width = 64;

  OpenGLFontAllocator allocator;
  const unsigned height = allocator.copyCharactersToTexture(provider, nullptr, 0, width, 0,
                                                            nullptr, shift);
  std::vector<unsigned char> atlas(width * height);
  OpenGLFontResource resource = makeResource(provider);
  EXPECT_EQ(allocator.copyCharactersToTexture(provider, &resource, 77, width, height,
                                              atlas.data(), shift),
            height);

  // The same walk, written out.
  unsigned x = 0, y = 0, rowHeight = 0;
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned w = c % 7 + 1, h = 20;
    if (x + gap + w > width) {
      y += gap + (rowHeight + gap - 1) / gap * gap;
      x = 0;
      rowHeight = 0;
    }
    const OpenGLFontResource::Entry& e = resource[c];
    ASSERT_EQ(e.texture, 77u);
    EXPECT_FLOAT_EQ(e.texLeft, (x - 0.5f) / width) << c;
    EXPECT_FLOAT_EQ(e.texTop, (y - 0.5f) / height) << c;
    EXPECT_FLOAT_EQ(e.texRight, (x + w + 0.5f) / width) << c;
    EXPECT_FLOAT_EQ(e.texBottom, (y + h + 0.5f) / height) << c;
    EXPECT_EQ(e.quadWidth, static_cast<int>(w + 1));
    EXPECT_EQ(e.quadHeight, static_cast<int>(h + 1));
    EXPECT_EQ(e.xAdvance, static_cast<int>(c % 5 + 2));
    EXPECT_EQ(e.xOffset, static_cast<int>(c % 3) - 1);
    EXPECT_EQ(e.yOffset, 21);
    // The texels: the glyph's value inside, nothing in the gap after it.
    EXPECT_EQ(atlas[y * width + x], (c + 1) & 0xFF) << c;
    EXPECT_EQ(atlas[(y + h - 1) * width + x + w - 1], (c + 1) & 0xFF) << c;
    if (x + w < width) {
      EXPECT_EQ(atlas[y * width + x + w], 0) << c;
    }
    rowHeight = std::max(rowHeight, h);
    x += gap + (w + gap - 1) / gap * gap;
  }
  EXPECT_EQ(height, OpenGLFontAllocator::nextPowerOfTwo(y + rowHeight));
}

TEST(GlyphAtlasPacking, GlyphsEqualToGlyphZeroShareItsRectangleAndKeepTheirMetrics) {
  FakeProvider provider;
  provider.setGlyph(0, 5, 9, 200, 7, 1, 9); // the "missing glyph" box
  for (unsigned c = 1; c < 256; ++c)
    provider.setGlyph(static_cast<unsigned char>(c), 5, 9, 200, static_cast<int>(c % 11),
                      static_cast<int>(c % 4), static_cast<int>(c % 6));
  provider.setGlyph('A', 6, 9, 120, 8, 0, 9);
  provider.setGlyph('B', 5, 9, 201, 8, 0, 9); // same size, other texels: a place of its own

  OpenGLFontAllocator allocator;
  const unsigned shift = OpenGLFontAllocator::gapShift(9);
  const unsigned height =
      allocator.copyCharactersToTexture(provider, nullptr, 0, 32, 0, nullptr, shift);
  std::vector<unsigned char> atlas(32 * height);
  OpenGLFontResource resource = makeResource(provider);
  allocator.copyCharactersToTexture(provider, &resource, 5, 32, height, atlas.data(), shift);

  const OpenGLFontResource::Entry& zero = resource[0];
  EXPECT_EQ(zero.xOffset, 0);
  EXPECT_EQ(zero.yOffset, 10);
  for (unsigned c = 1; c < 256; ++c) {
    if (c == 'A' || c == 'B')
      continue;
    const OpenGLFontResource::Entry& e = resource[c];
    EXPECT_EQ(e.texLeft, zero.texLeft) << c;
    EXPECT_EQ(e.texTop, zero.texTop) << c;
    EXPECT_EQ(e.texRight, zero.texRight) << c;
    EXPECT_EQ(e.texBottom, zero.texBottom) << c;
    EXPECT_EQ(e.quadWidth, zero.quadWidth) << c;
    EXPECT_EQ(e.quadHeight, zero.quadHeight) << c;
    EXPECT_EQ(e.xAdvance, static_cast<int>(c % 11)) << c;
    // Their own bearing and top as they are, without the placed glyph's
    // one-texel margin.
    EXPECT_EQ(e.xOffset, static_cast<int>(c % 4)) << c;
    EXPECT_EQ(e.yOffset, static_cast<int>(c % 6)) << c;
  }
  EXPECT_NE(resource['A'].texLeft, zero.texLeft);
  EXPECT_NE(resource['B'].texLeft, zero.texLeft);
  EXPECT_NE(resource['A'].texLeft, resource['B'].texLeft);
  // Three glyphs placed: one row of 32 with gap 2 takes all three.
  EXPECT_EQ(height, OpenGLFontAllocator::nextPowerOfTwo(9));
}

TEST(GlyphAtlasPacking, GlyphsBeyondTheAtlasAreLeftOutWithoutWritingPastIt) {
  FakeProvider provider;
  fillDistinct(provider, 40);
  provider.setGlyph('W', 100, 40, 50, 30); // wider than the whole atlas
  const unsigned width = 32, height = 64, guard = 256;
  // The bytes after the atlas must stay as they are.
  std::vector<unsigned char> memory(width * height + guard, 0xAB);
  OpenGLFontResource resource = makeResource(provider);
  OpenGLFontAllocator allocator;
  allocator.copyCharactersToTexture(provider, &resource, 3, width, height, memory.data(),
                                    OpenGLFontAllocator::gapShift(40));
  for (unsigned i = width * height; i < memory.size(); ++i)
    ASSERT_EQ(memory[i], 0xAB) << "byte " << i - width * height << " past the atlas";

  unsigned placed = 0, left = 0;
  for (unsigned c = 0; c < 256; ++c) {
    const OpenGLFontResource::Entry& e = resource[c];
    EXPECT_EQ(e.xAdvance, provider.getCharXAdvance(static_cast<unsigned char>(c)));
    if (e.quadWidth > 0) {
      ++placed;
      EXPECT_LE(e.texRight, (width + 0.5f) / width);
      EXPECT_LE(e.texBottom, (height + 0.5f) / height);
    } else {
      ++left;
      EXPECT_EQ(e.quadHeight, 0);
    }
  }
  EXPECT_GT(placed, 0u);
  EXPECT_GT(left, 0u);
  EXPECT_EQ(resource['W'].quadWidth, 0);
}
