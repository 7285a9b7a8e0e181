// Glyphs rendered with FreeType: what a selection keeps, and text measured
// and wrapped with them.

#include "engine/render/fonts/tests/FontFixtures.h"
#include "tests/support/LogCapture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>

using namespace fonttest;

namespace {

// Each test gets a fresh, initialised provider, so the change counter and the glyph cache start
// empty and the counts in the tests are absolute.
class FontProviderTest : public ::testing::Test {
protected:
  void SetUp() override { provider.initialize(); }
  TestProvider provider;
};

// Independent reading of the face's metrics at a pixel size.
struct FaceMetrics {
  FaceMetrics(const std::string& path, unsigned size) {
    FT_Init_FreeType(&library);
    FT_New_Face(library, path.c_str(), 0, &face);
    FT_Set_Pixel_Sizes(face, size, size);
    // FreeType reports size metrics in 1/64 pixel, so the shift by 6 yields whole pixels.
    baseLine = static_cast<unsigned>(face->size->metrics.ascender >> 6);
    // Scales the font-unit height to 1/64 pixel. The descender is negative below the baseline, so
    // subtracting it adds its depth.
    const FT_Long height =
        FT_MulFix(face->ascender - face->descender, face->size->metrics.y_scale);
    // Rounds up: 23.3 pixels are 1491 units, and (1491 + 63) >> 6 gives 24.
    fontHeight = static_cast<unsigned>((height + 63) >> 6);
  }
  ~FaceMetrics() {
    // The face belongs to the library and has to be released while that is still open.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  // The glyph as FreeType renders it with default flags.
  FT_Bitmap render(unsigned char c) {
    FT_Load_Char(face, c, FT_LOAD_DEFAULT);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    // Only the bitmap's header is copied. Its buffer belongs to the face's glyph slot and is valid
    // until the next call loads another glyph.
    return face->glyph->bitmap;
  }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  unsigned baseLine = 0, fontHeight = 0;
};

} // namespace

TEST_F(FontProviderTest, ASelectionKeepsEveryGlyphOfTheFaceAtTheSize) {
  const std::string path = dejaVu("DejaVuSans.ttf");
  ASSERT_TRUE(provider.selectFont(path, 20, 1.5f, 1));
  EXPECT_EQ(provider.fontChanges, 1);
  EXPECT_EQ(provider.getFontName(), "DejaVu Sans");
  EXPECT_EQ(provider.getFontSize(), 20u);
  EXPECT_EQ(provider.getFontStyle(), 1u);
  EXPECT_FLOAT_EQ(provider.getAdditionalFontScale(), 1.5f);
  EXPECT_EQ(provider.getMaxChars(), 256u);

  FaceMetrics face(path, 20);
  EXPECT_EQ(provider.getBaseLine(), face.baseLine);
  EXPECT_EQ(provider.getFontHeight(), face.fontHeight);

  unsigned maxWidth = 0, maxHeight = 0;
  // The counter is wider than a character code, since an unsigned char would wrap from 255 to 0
  // and never reach 256.
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned char code = static_cast<unsigned char>(c);
    // The offsets and advance checked below are read from the same glyph slot, so nothing may load
    // another glyph before them.
    const FT_Bitmap bitmap = face.render(code);
    ASSERT_EQ(provider.getCharWidth(code), bitmap.width) << c;
    ASSERT_EQ(provider.getCharHeight(code), bitmap.rows) << c;
    EXPECT_EQ(provider.getCharXOffset(code), face.face->glyph->bitmap_left) << c;
    EXPECT_EQ(provider.getCharYOffset(code), face.face->glyph->bitmap_top) << c;
    EXPECT_EQ(provider.getCharXAdvance(code), face.face->glyph->advance.x >> 6) << c;
    const unsigned pitch = provider.getCharPitch(code);
    EXPECT_EQ(pitch % 4, 0u);
    // With the check above this allows just one value, the smallest multiple of four that holds
    // the row: width 5 requires 8, because 12 is not below 9.
    EXPECT_TRUE(pitch >= bitmap.width && pitch < bitmap.width + 4) << c;
    const unsigned char* ours = provider.getCharBitmap(code);
    // A glyph without rows skips the loop, so the null bitmap of a blank glyph is never read.
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      // The two buffers may have different row strides, so each row is located with its own pitch
      // and only the visible width is compared.
      ASSERT_TRUE(std::equal(ours + row * pitch, ours + row * pitch + bitmap.width,
                             bitmap.buffer + row * bitmap.pitch))
          << "glyph " << c << " row " << row;
      for (unsigned x = bitmap.width; x < pitch; ++x)
        ASSERT_EQ(ours[row * pitch + x], 0) << "padding of glyph " << c;
    }
    maxWidth = std::max(maxWidth, bitmap.width);
    maxHeight = std::max(maxHeight, bitmap.rows);
  }
  EXPECT_EQ(provider.getMaxCharWidth(), maxWidth);
  EXPECT_EQ(provider.getMaxCharHeight(), maxHeight);
  // 'H' is drawn, space is not.
  EXPECT_GT(provider.getCharWidth('H'), 0u);
  // A blank glyph has no bitmap yet still moves the pen, so drawing code has to accept null
  // together with a positive advance.
  EXPECT_EQ(provider.getCharBitmap(' '), nullptr);
  EXPECT_GT(provider.getCharXAdvance(' '), 0);
}

// File, size and style form the key, while the scale does not. The five selections leave 1, 1, 2,
// 3 and 3 cached sets.
TEST_F(FontProviderTest, EachKeyIsRenderedOnceAndAStyleIsAKeyOfItsOwn) {
  const std::string path = dejaVu("DejaVuSans.ttf");
  ASSERT_TRUE(provider.selectFont(path, 16, 1.0f, 1));
  const auto* first = provider.currentCharSet();
  ASSERT_TRUE(provider.selectFont(path, 16, 3.0f, 1));
  // The same pointer shows that the set was reused and not rendered again.
  EXPECT_EQ(provider.currentCharSet(), first);
  EXPECT_EQ(provider.cachedCharSets(), 1u);
  EXPECT_FLOAT_EQ(provider.getAdditionalFontScale(), 3.0f); // the scale of the last selection
  // A selection served from the cache is announced like any other, so the counter follows
  // selections, not renderings.
  EXPECT_EQ(provider.fontChanges, 2);

  ASSERT_TRUE(provider.selectFont(path, 16, 1.0f, 4)); // same file, made bold
  EXPECT_EQ(provider.cachedCharSets(), 2u);
  EXPECT_NE(provider.currentCharSet(), first);
  ASSERT_TRUE(provider.selectFont(path, 17, 1.0f, 1));
  EXPECT_EQ(provider.cachedCharSets(), 3u);
  ASSERT_TRUE(provider.selectFont(path, 16, 1.0f, 1));
  // Sets stay at their address while others are added, so the first pointer still identifies its
  // key.
  EXPECT_EQ(provider.currentCharSet(), first);
  EXPECT_EQ(provider.cachedCharSets(), 3u);
}

TEST_F(FontProviderTest, StylesAreMadeUpOnlyForFacesThatLackThem) {
  const std::string regular = dejaVu("DejaVuSans.ttf");
  const std::string bold = dejaVu("DejaVuSans-Bold.ttf");
  // Returns size, pixels and advance as one tuple, so that == compares whole glyphs. The pixels
  // are copied because the next selection makes another set current.
  auto glyphOf = [&](const std::string& path, unsigned style, unsigned char c) {
    EXPECT_TRUE(provider.selectFont(path, 24, 1.0f, style));
    const unsigned pitch = provider.getCharPitch(c), rows = provider.getCharHeight(c);
    const unsigned char* bitmap = provider.getCharBitmap(c);
    return std::make_tuple(provider.getCharWidth(c), rows,
                           std::vector<unsigned char>(bitmap, bitmap + pitch * rows),
                           provider.getCharXAdvance(c));
  };
  // The letter l is a narrow upright stem, so both a thicker stroke and a slant show up as a wider
  // bitmap.
  const auto plain = glyphOf(regular, 1, 'l');
  const auto emboldened = glyphOf(regular, 4, 'l');
  const auto slanted = glyphOf(regular, 2, 'l');
  const auto both = glyphOf(regular, 6, 'l');
  EXPECT_GT(std::get<0>(emboldened), std::get<0>(plain));  // wider stroke
  // Equality is accepted, because the stroke may grow without the advance growing after rounding.
  EXPECT_GE(std::get<3>(emboldened), std::get<3>(plain));  // and advance
  EXPECT_GT(std::get<0>(slanted), std::get<0>(plain));     // leaning
  EXPECT_GT(std::get<0>(both), std::get<0>(slanted));
  // A bold face asked for bold is drawn as it is.
  EXPECT_EQ(glyphOf(bold, 4, 'l'), glyphOf(bold, 1, 'l'));
  // An italic face asked for italic likewise.
  const std::string oblique = dejaVu("DejaVuSans-Oblique.ttf");
  // Style is part of the cache key, so the two calls use separate sets, and equality really
  // compares a plain rendering with one asked for italic.
  EXPECT_EQ(glyphOf(oblique, 2, 'l'), glyphOf(oblique, 1, 'l'));
}

TEST_F(FontProviderTest, AFileThatIsNoFontIsRefusedAndTheCurrentFontStays) {
  FontFolder folder;
  const std::string bogus = folder.write("bogus.ttf", std::string(2000, 'x'));
  const std::string path = dejaVu("DejaVuSans.ttf");
  ASSERT_TRUE(provider.selectFont(path, 16, 1.0f, 1));
  const auto* current = provider.currentCharSet();
  // Covers a file with the wrong content, a path that does not exist and an empty path. All three
  // must fail with the same message.
  for (const std::string& bad : {bogus, folder.path() + "/missing.ttf", std::string()}) {
    // A new capture for each round keeps the expected count at 1 and free of earlier messages.
    testsupport::LogCapture log;
    EXPECT_FALSE(provider.selectFont(bad, 16, 1.0f, 1));
    EXPECT_EQ(log.count("[e] Could not open font \"" + bad + "\"!"), 1u) << log.err();
    EXPECT_EQ(provider.currentCharSet(), current);
    EXPECT_EQ(provider.getFontName(), "DejaVu Sans");
  }
  // Only the first, successful selection is announced. The refused files leave no cache entry
  // either.
  EXPECT_EQ(provider.fontChanges, 1);
  EXPECT_EQ(provider.cachedCharSets(), 1u);
}

TEST_F(FontProviderTest, BackslashesInThePathAreTurnedIntoSlashes) {
  std::string path = dejaVu("DejaVuSans.ttf");
  // Where a backslash is an ordinary file name character, this path opens only because selectFont
  // converts it back.
  std::replace(path.begin(), path.end(), '/', '\\');
  EXPECT_TRUE(provider.selectFont(path, 12, 1.0f, 1));
}

// Uses no fixture, because the fixture would already have initialised the provider, and the first
// check needs one that is not.
TEST(FontProviderLifecycle, WithoutAFontTheGettersAnswerZeroAndSayWhy) {
  TestProvider provider;
  testsupport::LogCapture log;
  EXPECT_FALSE(provider.selectFont(dejaVu("DejaVuSans.ttf"), 12, 1.0f, 1)); // not initialised
  provider.initialize();
  provider.initialize(); // once is enough
  EXPECT_EQ(provider.getFontSize(), 0u);
  EXPECT_EQ(provider.getCharWidth('A'), 0u);
  EXPECT_EQ(provider.getCharBitmap('A'), nullptr);
  EXPECT_EQ(provider.getTextWidth("abc"), 0u);
  EXPECT_EQ(provider.getTextWidth(""), 0u);
  // Five getter calls ran without a font. The lower bound of four leaves open whether measuring an
  // empty text is reported too.
  EXPECT_GE(log.count("Failed condition: "), 4u);
  EXPECT_EQ(provider.getDeviceResolutionX(), 72u);
  EXPECT_EQ(provider.getDeviceResolutionY(), 72u);
  // The resolution can be read and changed without a font, and the two axes are kept apart.
  provider.setDeviceResolution(96, 120);
  EXPECT_EQ(provider.getDeviceResolutionX(), 96u);
  EXPECT_EQ(provider.getDeviceResolutionY(), 120u);
}

TEST_F(FontProviderTest, TextIsMeasuredWithAdvancesAndTheTallestGlyph) {
  ASSERT_TRUE(provider.selectFont(dejaVu("DejaVuSans.ttf"), 16, 1.0f, 1));
  EXPECT_EQ(provider.getTextWidth(""), 0u);
  EXPECT_EQ(provider.getTextHeight(""), 0u);
  const std::string text = "Hg \xe9";
  unsigned width = 0, height = 0;
  for (const char c : text) {
    // Where char is signed, 0xe9 is -23. The cast turns it into code 233, the glyph that is meant.
    width += static_cast<unsigned>(provider.getCharXAdvance(static_cast<unsigned char>(c)));
    height = std::max(height, provider.getCharHeight(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(provider.getTextWidth(text), width);
  // The height is that of the tallest bitmap in the text, not the font height and not the span
  // from highest to lowest pixel around the baseline.
  EXPECT_EQ(provider.getTextHeight(text), height);
  // Latin-1 codes above 127 are glyphs of their own (é is taller than e).
  EXPECT_GT(provider.getCharHeight(0xe9), provider.getCharHeight('e'));
}

TEST_F(FontProviderTest, WrapsWordsIntoLinesJoinedBySingleSpaces) {
  ASSERT_TRUE(provider.selectFont(dejaVu("DejaVuSans.ttf"), 16, 1.0f, 1));
  // The limit is the exact width of the first two words, so the cases also show that a line as
  // wide as the limit still fits.
  const unsigned oneTwo = provider.getTextWidth("one two");
  const unsigned huge = 100000;
  // A newline is not among the separators passed, yet in the fifth case it ends a line even though
  // the width would hold all the words.
  struct Case {
    const char* text;
    unsigned maxWidth;
    const char* separators;
    std::vector<std::string> lines;
  } cases[] = {
      {"one two three", oneTwo, " ", {"one two", "three"}},
      {"one two three", huge, " ", {"one two three"}},
      {"one  two", huge, " ", {"one two"}},                  // runs of separators count once
      {"one,two;three", huge, ",;", {"one two three"}},      // any separator joins as a space
      {"one\n\n\ntwo three\n", huge, " ", {"one", "two three"}}, // empty paragraphs vanish
      {"", huge, " ", {}},
      {"   ", huge, " ", {}},
      // A word wider than the limit stands alone, and the next line does not
      // start with a space.
      {"a incomprehensibilities b c", provider.getTextWidth("a b"), " ",
       {"a", "incomprehensibilities", "b c"}},
      {"incomprehensibilities incomprehensibilities", 10, " ",
       {"incomprehensibilities", "incomprehensibilities"}},
  };
  for (const Case& k : cases) {
    // The old entry proves that the call clears the vector when the last argument is false, even
    // for texts that yield no lines.
    std::vector<std::string> lines{"old"};
    provider.wrapText(k.text, k.maxWidth, lines, k.separators, false);
    EXPECT_EQ(lines, k.lines) << '"' << k.text << '"';
  }
  std::vector<std::string> lines{"old"};
  // With true the new lines are appended behind those already there.
  provider.wrapText("one two three", oneTwo, lines, " ", true);
  EXPECT_EQ(lines, (std::vector<std::string>{"old", "one two", "three"}));
  // One pixel less and "two" no longer fits behind "one".
  provider.wrapText("one two three", oneTwo - 1, lines, " ", false);
  // Passing false here also removed the three lines left by the call before.
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
}
