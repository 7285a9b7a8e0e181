/*
 * Checks image buffers and pixel storages against small images whose results can be worked out by
 * hand. The buffer tests set up an image, run one operation and compare sizes, pointers or raw
 * bytes; the storage tests point a cursor at a local variable instead. Where logging matters, a
 * LogCapture is created before the call so that its lines can be counted or searched. Buffers from
 * makeImage and convert_img arrive as raw pointers and are held in unique_ptr.
 */
#include "engine/image/ImageBuffer.h"

#include "engine/foundation/util/Log.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The caller owns the result. bytes must not be longer than w * h pixels of the format, since the
// copy takes its length from the vector and not from the buffer.
ImageBuffer* makeImage(unsigned w, unsigned h, eStorageFormat format,
                       const std::vector<unsigned char>& bytes) {
  auto* image = new ImageBuffer();
  image->init(w, h, format);
  std::memcpy(image->pixels(), bytes.data(), bytes.size());
  return image;
}

} // namespace

TEST(ImageBufferTest, DefaultIsEmptyRgb) {
  ImageBuffer image;
  EXPECT_EQ(image.width(), 0u);
  EXPECT_EQ(image.height(), 0u);
  EXPECT_EQ(image.format(), STORAGE_I888);
  EXPECT_EQ(image.pixels(), nullptr);
  EXPECT_EQ(image.storage(), nullptr);
}

// Formats without a storage, STORAGE_NONE and the cast value 9, must give zero bytes and a null
// storage instead of failing. The 5 by 3 size makes 15 pixels, so STORAGE_VECTOR3F needs 180
// bytes.
TEST(ImageBufferTest, InitSizesPixelsAndStorage) {
  struct Case {
    eStorageFormat format;
    unsigned bytes;
    unsigned components;
  };
  const Case cases[] = {{STORAGE_8, 1, 1},         {STORAGE_I565, 2, 3},
                        {STORAGE_I888, 3, 3},      {STORAGE_I8888, 4, 4},
                        {STORAGE_VECTOR3F, 12, 3}, {STORAGE_NONE, 0, 0},
                        {static_cast<eStorageFormat>(9), 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    ImageBuffer image;
    image.init(5, 3, c.format);
    EXPECT_EQ(image.bytesPerPixel(), c.bytes);
    EXPECT_EQ(image.byteSize(), 15u * c.bytes);
    if (c.components == 0) {
      EXPECT_EQ(image.storage(), nullptr);
    } else {
      ASSERT_NE(image.storage(), nullptr);
      EXPECT_EQ(image.storage()->componentCount(), c.components);
      EXPECT_EQ(image.storage()->bytesPerPixel(), c.bytes);
      EXPECT_EQ(image.storage()->cursor(), image.pixels());
    }
  }
}

// The same address must come back, which rules out a copy. The test does not delete the array
// itself.
TEST(ImageBufferTest, InitAdoptsCallerPixels) {
  auto* pixels = new unsigned char[2 * 2 * 3];
  ImageBuffer image;
  image.init(2, 2, STORAGE_I888, pixels);
  EXPECT_EQ(image.pixels(), pixels);
}

// --- pixel storages -----------------------------------------------------------

TEST(PixelStorageTest, I565RoundsThroughItsFields) {
  StorageI565 storage;
  uint16_t word = 0;
  storage.setCursor(reinterpret_cast<unsigned char*>(&word));
  // 255 >> 3 is 31 and 255 >> 2 is 63, so white fills all 16 bits.
  unsigned char white[3] = {255, 255, 255};
  storage.set_components(0, white, 3);
  EXPECT_EQ(word, 0xFFFF);
  unsigned char read[3] = {};
  storage.get_components(0, read, 3);
  EXPECT_EQ(read[0], 255);
  EXPECT_EQ(read[1], 255);
  EXPECT_EQ(read[2], 255);

  word = 0;
  // 8 is the smallest red that survives the 3-bit shift. The cast is needed because a plain int
  // fits no overload exactly and the call would be ambiguous.
  storage.set_component(0, static_cast<unsigned char>(8));
  EXPECT_EQ(word, 1 << 11);
  unsigned char red = 0;
  storage.get_component(0, red);
  EXPECT_EQ(red, 8); // 1 * 255 / 31 = 8.22
  // Writing one field keeps the others.
  storage.set_component(1, static_cast<unsigned char>(255));
  EXPECT_EQ(word, (1 << 11) | 0x07E0);
}

TEST(PixelStorageTest, WideFormsCarryTheTopByte) {
  unsigned char pixel[4] = {};
  StorageI8888 storage;
  storage.setCursor(pixel);
  // Components 0 and 1 keep only the top byte of the integer. 0.5 scales to 0x80000000, hence 128,
  // and 1.0 is pinned to 0xFFFFFFFF, hence 255.
  storage.set_component(0, static_cast<unsigned short>(0xABCD));
  storage.set_component(1, 0x12345678u);
  storage.set_component(2, 0.5f);
  storage.set_component(3, 1.0f);
  EXPECT_EQ(pixel[0], 0xAB);
  EXPECT_EQ(pixel[1], 0x12);
  EXPECT_EQ(pixel[2], 128);
  EXPECT_EQ(pixel[3], 255);

  float f = 0;
  storage.get_component(2, f);
  EXPECT_FLOAT_EQ(f, 128.0f / 256.0f); // b / 256, not b / 255
  unsigned short s = 0;
  storage.get_component(0, s);
  EXPECT_EQ(s, 0xAB00);
  unsigned int u = 0;
  storage.get_component(1, u);
  EXPECT_EQ(u, 0x12000000u);
}

// Clamping happens before the float is cast to an integer, so -0.5 cannot wrap to a large value
// and 7.0 stops at full scale.
TEST(PixelStorageTest, FloatsOutsideTheUnitRangeClamp) {
  unsigned char pixel[4] = {};
  StorageI8888 storage;
  storage.setCursor(pixel);
  storage.set_component(0, -0.5f);
  storage.set_component(1, 7.0f);
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[1], 255);
}

TEST(PixelStorageTest, Vector3fConvertsAtItsBoundary) {
  float pixel[3] = {1.0f, 0.5f, 0.0f};
  StorageVector3f storage;
  storage.setCursor(reinterpret_cast<unsigned char*>(pixel));
  unsigned char b = 0;
  storage.get_component(0, b);
  EXPECT_EQ(b, 255);
  // 0.5 * 255 is 127.5, truncated to 127, while the base route through 2^32 would give 128.
  storage.get_component(1, b);
  EXPECT_EQ(b, 127);
  unsigned short s = 0;
  storage.get_component(1, s);
  EXPECT_EQ(s, 32767);
  storage.set_component(2, static_cast<unsigned char>(51));
  EXPECT_FLOAT_EQ(pixel[2], 51.0f / 255.0f);
  storage.set_component(2, static_cast<unsigned short>(65535));
  EXPECT_FLOAT_EQ(pixel[2], 1.0f);
  // The storage holds 3.0 as it is; the limit of 255 is applied when the byte is read.
  pixel[0] = 3.0f;
  storage.get_component(0, b);
  EXPECT_EQ(b, 255);
}

TEST(PixelStorageTest, Storage8IgnoresTheIndex) {
  unsigned char pixel = 0;
  Storage8 storage;
  storage.setCursor(&pixel);
  storage.set_component(2, static_cast<unsigned char>(77));
  EXPECT_EQ(pixel, 77);
  unsigned char read = 0;
  storage.get_component(5, read);
  EXPECT_EQ(read, 77);
}

// --- conversion -----------------------------------------------------------------

TEST(ImageBufferTest, ConvertToRgbaKeepsColourAndGrey) {
  {
    std::unique_ptr<ImageBuffer> grey(makeImage(2, 1, STORAGE_8, {200, 7}));
    std::unique_ptr<ImageBuffer> rgba(grey->convert_img<Storage8, StorageI8888, STORAGE_I8888>());
    ASSERT_EQ(rgba->format(), STORAGE_I8888);
    ASSERT_EQ(rgba->width(), 2u);
    const unsigned char* p = rgba->pixels();
    // Grey spreads over red, green and blue instead of landing in red only.
    EXPECT_EQ(std::vector<unsigned char>(p, p + 8),
              (std::vector<unsigned char>{200, 200, 200, 0, 7, 7, 7, 0}));
  }
  {
    std::unique_ptr<ImageBuffer> rgb(makeImage(1, 1, STORAGE_I888, {10, 128, 255}));
    std::unique_ptr<ImageBuffer> rgba(rgb->convert_img<StorageI888, StorageI8888, STORAGE_I8888>());
    const unsigned char* p = rgba->pixels();
    EXPECT_EQ(std::vector<unsigned char>(p, p + 4), (std::vector<unsigned char>{10, 128, 255, 0}));
  }
  {
    std::unique_ptr<ImageBuffer> i565(makeImage(1, 1, STORAGE_I565, {0, 0}));
    // Red 31 and green 63 are the field maxima, so both expand to 255, since 31 * 255 / 31 and 63
    // * 255 / 63 are exact.
    uint16_t word = 0xF800 | (63 << 5);
    std::memcpy(i565->pixels(), &word, 2);
    std::unique_ptr<ImageBuffer> rgba(i565->convert_img<StorageI565, StorageI8888, STORAGE_I8888>());
    const unsigned char* p = rgba->pixels();
    EXPECT_EQ(std::vector<unsigned char>(p, p + 4), (std::vector<unsigned char>{255, 255, 0, 0}));
  }
  {
    ImageBuffer floats;
    floats.init(1, 1, STORAGE_VECTOR3F);
    const float v[3] = {1.0f, 0.5f, 0.0f};
    std::memcpy(floats.pixels(), v, sizeof v);
    std::unique_ptr<ImageBuffer> rgba(
        floats.convert_img<StorageVector3f, StorageI8888, STORAGE_I8888>());
    const unsigned char* p = rgba->pixels();
    // 128 tells the routes apart: StorageVector3f read as a byte or 16-bit value would give 127,
    // so the conversion has to carry float or 32-bit values.
    EXPECT_EQ(std::vector<unsigned char>(p, p + 4), (std::vector<unsigned char>{255, 128, 0, 0}));
  }
}

// --- resampling -------------------------------------------------------------------

TEST(ImageBufferTest, ResampleTwoByTwoToFourByFour) {
  std::unique_ptr<ImageBuffer> image(makeImage(
      2, 2, STORAGE_I888, {0, 0, 0, 200, 100, 50, 40, 80, 120, 240, 180, 90}));
  image->resample(4, 4);
  ASSERT_EQ(image->width(), 4u);
  ASSERT_EQ(image->height(), 4u);
  const unsigned char* p = image->pixels();
  auto at = [&](int x, int y, int c) { return int(p[(y * 4 + x) * 3 + c]); };
  // Row 0, column 1: x = 0.5, half of (0,0) and half of (1,0).
  EXPECT_EQ(at(1, 0, 0), 100);
  EXPECT_EQ(at(1, 0, 1), 50);
  EXPECT_EQ(at(1, 0, 2), 25);
  // Column 3: x = 1.5, x1 = 2 lies outside, so only column 1 counts.
  EXPECT_EQ(at(3, 0, 0), 200);
  EXPECT_EQ(at(3, 0, 1), 100);
  EXPECT_EQ(at(3, 0, 2), 50);
  // Both axes sit at 1.5, so only source pixel (1,1) counts and its red 240 comes through
  // undimmed: weights that fall outside must not darken the edge.
  EXPECT_EQ(at(3, 3, 0), 240);
  EXPECT_EQ(at(0, 0, 0), 0);
  // Row 2 maps to y = 1.0 exactly, which is source pixel (0,1) with blue 120.
  EXPECT_EQ(at(0, 2, 2), 120);
}

TEST(ImageBufferTest, ResampleToNothingLogsAndKeepsTheBuffer) {
  std::unique_ptr<ImageBuffer> image(makeImage(2, 2, STORAGE_8, {1, 2, 3, 4}));
  const unsigned char* before = image->pixels();
  testsupport::LogCapture capture;
  image->resample(0, 0);
  const auto lines = capture.errLines();
  EXPECT_EQ(image->width(), 2u);
  EXPECT_EQ(image->height(), 2u);
  // The address is compared as well as the size, so a refused call may not swap in a new block.
  EXPECT_EQ(image->pixels(), before);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[e] Invalid params."), std::string::npos);
}

// resample must treat these formats as a no-op, including STORAGE_NONE, which has no pixel bytes
// at all.
TEST(ImageBufferTest, ResampleLeaves565AndFloatAlone) {
  for (eStorageFormat format : {STORAGE_I565, STORAGE_VECTOR3F, STORAGE_NONE}) {
    ImageBuffer image;
    image.init(4, 4, format);
    image.resample(2, 2);
    EXPECT_EQ(image.width(), 4u);
  }
}

TEST(ImageBufferTest, ResizedRefusesBadParameters) {
  const unsigned char pixel[3] = {1, 2, 3};
  testsupport::LogCapture capture;
  // Each call spoils one argument: a null source, a 0 in place of the 3, then a -1 among the
  // sizes. Each must return null and log one line, hence three.
  EXPECT_EQ(ImageBuffer::resized(nullptr, 1, 1, 2, 2, 3, 1e-7f), nullptr);
  EXPECT_EQ(ImageBuffer::resized(pixel, 1, 1, 2, 2, 0, 1e-7f), nullptr);
  EXPECT_EQ(ImageBuffer::resized(pixel, 1, -1, 2, 2, 3, 1e-7f), nullptr);
  EXPECT_EQ(capture.errLines().size(), 3u);
}

TEST(ImageBufferTest, ShrinkKeepsFlatColour) {
  std::vector<unsigned char> flat(8 * 8 * 4, 0);
  for (size_t i = 0; i < flat.size(); i += 4) {
    flat[i] = 90;
    flat[i + 1] = 180;
    flat[i + 2] = 30;
    flat[i + 3] = 255;
  }
  std::unique_ptr<ImageBuffer> image(makeImage(8, 8, STORAGE_I8888, flat));
  // Going from 8 to 3 and from 8 to 5 gives fractional steps, so source pixels share weights
  // unevenly. Weights that did not add up to 1 would shift the flat colour; the tolerance of 1
  // leaves room for rounding.
  image->resample(3, 5);
  for (size_t i = 0; i < image->byteSize(); i += 4) {
    EXPECT_NEAR(image->pixels()[i], 90, 1);
    EXPECT_NEAR(image->pixels()[i + 1], 180, 1);
    EXPECT_NEAR(image->pixels()[i + 3], 255, 1);
  }
}

// --- blending -----------------------------------------------------------------------

struct BlendCase {
  const char* name;
  unsigned char own[4];
  unsigned char top[4];
  bool premultiplied;
  unsigned char expected[4];
};

// The expected values are truncated. In the half top row red is 200 * 127 / 255 = 99.6, giving 99,
// and blue is 200 * 128 / 255 = 100.4, giving 100. In the saturating row red would be 200 + 100 =
// 300 and stops at 255.
TEST(ImageBufferTest, BlendRgba) {
  const BlendCase cases[] = {
      // Top alpha 0: colour = own * own alpha, alpha unchanged.
      {"transparent top", {200, 100, 50, 255}, {9, 9, 9, 0}, false, {200, 100, 50, 255}},
      {"transparent top, half own alpha", {200, 100, 50, 128}, {9, 9, 9, 0}, false, {100, 50, 25, 128}},
      // Top alpha 255: colour = top, alpha 255.
      {"opaque top", {200, 100, 50, 10}, {1, 2, 3, 255}, false, {1, 2, 3, 255}},
      {"half top", {200, 100, 0, 255}, {0, 100, 200, 128}, false, {99, 100, 100, 255}},
      // Premultiplied: own * (1 - ta) + top, saturating instead of wrapping.
      {"premultiplied, saturates", {200, 100, 50, 255}, {100, 100, 100, 0}, true, {255, 200, 150, 255}},
      {"premultiplied, opaque top", {200, 100, 50, 255}, {10, 20, 30, 255}, true, {10, 20, 30, 255}},
  };
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ImageBuffer> own(makeImage(1, 1, STORAGE_I8888, {c.own, c.own + 4}));
    std::unique_ptr<ImageBuffer> top(makeImage(1, 1, STORAGE_I8888, {c.top, c.top + 4}));
    own->blendWith(*top, c.premultiplied);
    const unsigned char* p = own->pixels();
    EXPECT_EQ(std::vector<int>(p, p + 4), std::vector<int>(c.expected, c.expected + 4));
  }
}

// Runs through all 256 alphas, because a rounding error in scaling alpha to a fraction and back
// would show only at some values.
TEST(ImageBufferTest, BlendKeepsEveryAlphaWhenTopIsTransparent) {
  for (int a = 0; a < 256; ++a) {
    std::unique_ptr<ImageBuffer> own(
        makeImage(1, 1, STORAGE_I8888, {255, 255, 255, static_cast<unsigned char>(a)}));
    std::unique_ptr<ImageBuffer> top(makeImage(1, 1, STORAGE_I8888, {0, 0, 0, 0}));
    own->blendWith(*top, false);
    EXPECT_EQ(own->pixels()[3], a);
  }
}

// Without an alpha channel there is nothing to weigh, so the top's bytes replace the buffer's,
// even with the premultiplied flag set.
TEST(ImageBufferTest, BlendWithoutAlphaReplaces) {
  for (eStorageFormat format : {STORAGE_8, STORAGE_I888}) {
    const size_t n = 4 * storageBytesPerPixel(format);
    std::unique_ptr<ImageBuffer> own(makeImage(2, 2, format, std::vector<unsigned char>(n, 1)));
    std::unique_ptr<ImageBuffer> top(makeImage(2, 2, format, std::vector<unsigned char>(n, 9)));
    own->blendWith(*top, true);
    EXPECT_EQ(std::vector<unsigned char>(own->pixels(), own->pixels() + n),
              std::vector<unsigned char>(n, 9));
  }
}

// Format and width agree, so the extra row alone must cause the refusal. 400 and 440 are 10 * 10 *
// 4 and 10 * 11 * 4 bytes.
TEST(ImageBufferTest, BlendMismatchLogsAndKeepsTheBuffer) {
  std::unique_ptr<ImageBuffer> own(makeImage(10, 10, STORAGE_I8888, std::vector<unsigned char>(400, 5)));
  std::unique_ptr<ImageBuffer> top(makeImage(10, 11, STORAGE_I8888, std::vector<unsigned char>(440, 9)));
  testsupport::LogCapture capture;
  own->blendWith(*top, false);
  const auto lines = capture.errLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[e] Did not blend as the topBuffer (10x11:3) does not match the "
                          "current buffer (10x10:3)!"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(own->pixels()[0], 5);
}

// Sizes and formats match here, so this is not the mismatch case: a 565 blend must return without
// a log line and leave the bytes at 1.
TEST(ImageBufferTest, BlendOf565IsSilentNoOp) {
  ImageBuffer own, top;
  own.init(2, 2, STORAGE_I565);
  top.init(2, 2, STORAGE_I565);
  std::memset(own.pixels(), 1, own.byteSize());
  std::memset(top.pixels(), 2, top.byteSize());
  testsupport::LogCapture capture;
  own.blendWith(top, false);
  EXPECT_TRUE(capture.errLines().empty());
  EXPECT_EQ(own.pixels()[0], 1);
}
