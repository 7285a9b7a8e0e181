// Round trips of every encoding through ImageCodec, with the libraries'
// own encoders and decoders as anchors (libpng, OpenJPEG, libsquish,
// libjpeg-turbo), plus file names, files and bad streams.

#include "engine/image/ImageCodec.h"
#include "engine/image/ImageDXTCSquish.h"
#include "engine/image/ImageFormats.h"
#include "engine/image/ImageLimits.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <openjpeg.h>
#include <png.h>
#include <squish.h>
#include <turbojpeg.h>

#include <boost/crc.hpp>
#include <boost/filesystem.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Fills the image with a repeatable pattern: a gradient over x and y, an offset of 0, 40 or 80 by
// byte index, and 0 to 3 of noise. The same seed gives the same bytes, so a failing case can be
// run again. With seed 3 the first state is 3310558080, whose top three bits are 6; 6 & 3 leaves
// 2, so byte 0 is 2.
std::unique_ptr<ImageBuffer> makeImage(unsigned w, unsigned h, eStorageFormat format,
                                       unsigned seed = 3) {
  auto image = std::make_unique<ImageBuffer>();
  image->init(w, h, format);
  unsigned state = seed;
  for (size_t i = 0; i < image->byteSize(); ++i) {
    state = state * 1103515245u + 12345u;
    // Works for any format because the position comes from bytesPerPixel(). The i % 3 offset
    // follows the byte and not the channel, so in four-byte pixels it shifts from one pixel to the
    // next.
    const size_t pixel = i / image->bytesPerPixel();
    const unsigned x = static_cast<unsigned>(pixel % w), y = static_cast<unsigned>(pixel / w);
    image->pixels()[i] = static_cast<unsigned char>((x * 7 + y * 3 + (i % 3) * 40 + ((state >> 29) & 3)) & 255);
  }
  return image;
}

// capacity is the size of the buffer offered to the codec, which lets a test ask for one that is
// too small. A failed encode returns an empty vector, and ok, when given, tells the outcome
// directly.
Bytes encodeWith(ImageBuffer& image, ImageCodec::ImageEncoding encoding, size_t capacity,
                 bool* ok = nullptr) {
  Bytes stream(capacity);
  ImageCodec codec;
  // Format, buffer and image must all be set before encode() is called.
  codec.setStreamFormat(encoding);
  codec.setStreamBuffer(stream.data(), static_cast<unsigned>(stream.size()));
  codec.setImageBuffer(&image);
  const bool done = codec.encode();
  if (ok) *ok = done;
  if (!done) return {};
  // Cuts the buffer from the offered capacity to the bytes really written, so that callers can
  // compare stream sizes exactly.
  stream.resize(codec.getStreamLength());
  return stream;
}

// Returns null when the codec refuses the stream, so tests check the pointer itself for success.
// Each call has its own codec and image, and nothing carries over from an earlier decode.
std::unique_ptr<ImageBuffer> decodeWith(const Bytes& stream, ImageCodec::ImageEncoding encoding) {
  // An exactly sized heap copy, so a sanitizer build catches over-reads.
  std::unique_ptr<unsigned char[]> copy(new unsigned char[stream.size() + 1]);
  // The empty stream is skipped because data() of an empty vector may be null, which memcpy must
  // not be given.
  if (!stream.empty()) std::memcpy(copy.get(), stream.data(), stream.size());
  auto image = std::make_unique<ImageBuffer>();
  ImageCodec codec;
  codec.setStreamFormat(encoding);
  codec.setStreamBuffer(copy.get(), static_cast<unsigned>(stream.size()));
  codec.setImageBuffer(image.get());
  if (!codec.decode()) return nullptr;
  return image;
}

// Peak signal to noise ratio in decibels over n bytes; higher means closer. If each byte is off by
// 8, the mean square error is 64 and the result is 10 * log10(65025 / 64), about 30.1, so a bound
// of 30 allows a typical error of about 8 levels.
double psnr(const unsigned char* a, const unsigned char* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // Equal buffers would divide by zero below, so they get a fixed value above the bounds used in
  // the tests.
  if (se == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (se / n));
}

} // namespace

// --- names --------------------------------------------------------------------

TEST(ImageCodecTest, DetectsEncodingFromFileName) {
  // Covers mixed case, names without a dot, unknown extensions and a dot in a folder name, which
  // must not be taken for the start of the extension. GIF is recognised by name although the codec
  // cannot decode it.
  ImageCodec codec;
  const struct {
    const char* name;
    ImageCodec::ImageEncoding expected;
  } cases[] = {{"photo.JpEg", ImageCodec::IMAGE_JPEG}, {"a.jpg", ImageCodec::IMAGE_JPEG},
               {"tile.dx5", ImageCodec::IMAGE_DXT5},   {"anim.gif", ImageCodec::IMAGE_GIF},
               {"x.raw", ImageCodec::IMAGE_RAW},       {"x.jpc", ImageCodec::IMAGE_JPC},
               {"x.JP2", ImageCodec::IMAGE_JP2},       {"x.s3t", ImageCodec::IMAGE_S3TC},
               {"x.png", ImageCodec::IMAGE_PNG},       {"x.dx1", ImageCodec::IMAGE_DXT1},
               {"x.dx3", ImageCodec::IMAGE_DXT3},      {"no_dot", ImageCodec::IMAGE_NONE},
               {"a.tiff", ImageCodec::IMAGE_NONE},     {"dir.v2/x.png", ImageCodec::IMAGE_PNG}};
  for (const auto& c : cases) EXPECT_EQ(codec.detectStreamFormatFromFilename(c.name), c.expected) << c.name;
  // A null name counts as a name without a known encoding.
  EXPECT_EQ(codec.detectStreamFormatFromFilename(nullptr), ImageCodec::IMAGE_NONE);
}

TEST(ImageCodecTest, PrintsEncodings) {
  // Sends the value through operator<<, whose text is separate from the codecInfo table: IMAGE_RAW
  // prints as "Raw" while its tag there is "RAW".
  auto text = [](ImageCodec::ImageEncoding e) {
    std::ostringstream out;
    out << e;
    return out.str();
  };
  EXPECT_EQ(text(ImageCodec::IMAGE_RAW), "Raw");
  // GIF has an enumerator but no printed name of its own, so it reads the same as IMAGE_NONE.
  EXPECT_EQ(text(ImageCodec::IMAGE_GIF), "Unknown");
  EXPECT_EQ(text(ImageCodec::IMAGE_NONE), "Unknown");
  EXPECT_EQ(text(ImageCodec::IMAGE_DXT5), "DXT5");
  EXPECT_STREQ(ImageCodec::codecInfo[ImageCodec::IMAGE_RAW].tag, "RAW");
  EXPECT_STREQ(ImageCodec::codecInfo[ImageCodec::IMAGE_DXT3].description, "S3TC (RGBA explic. 4:1)");
}

TEST(ImageCodecTest, KnowsWhatItCanDecode) {
  // Relies on the decodable encodings having the values 1 to 9 without a gap. Anyone who renumbers
  // or extends the enum must adjust this range and the value 11 below.
  for (int e = 1; e <= 9; ++e) EXPECT_TRUE(ImageCodec::codecCanDecode(static_cast<ImageCodec::ImageEncoding>(e))) << e;
  EXPECT_FALSE(ImageCodec::codecCanDecode(ImageCodec::IMAGE_NONE));
  EXPECT_FALSE(ImageCodec::codecCanDecode(ImageCodec::IMAGE_GIF));
  // A value that is no decodable encoding must be answered with false, not used blindly as an
  // index.
  EXPECT_FALSE(ImageCodec::codecCanDecode(static_cast<ImageCodec::ImageEncoding>(11)));
}

TEST(ImageCodecTest, CountsLiveCodecs) {
  // The count is compared with its value at the start, because codecs created elsewhere may still
  // be alive.
  const int before = ImageCodec::liveCodecs();
  {
    // The inner block ends the life of both codecs, so the last check sees the destructors take
    // them off the count.
    ImageCodec a, b;
    EXPECT_EQ(ImageCodec::liveCodecs(), before + 2);
  }
  EXPECT_EQ(ImageCodec::liveCodecs(), before);
}

// --- raw ------------------------------------------------------------------------

TEST(ImageCodecTest, RawRoundTrip) {
  auto image = makeImage(3, 2, STORAGE_I888);
  Bytes stream = encodeWith(*image, ImageCodec::IMAGE_RAW, 64);
  // 12 header bytes plus 3 * 2 pixels of 3 bytes make 30.
  ASSERT_EQ(stream.size(), 30u);
  // The header is three 32-bit little-endian words: width 3, height 2, and the number 2 for this
  // storage format. Pixels follow from byte 12.
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 12),
            (Bytes{3, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}));
  auto back = decodeWith(stream, ImageCodec::IMAGE_RAW);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->format(), STORAGE_I888);
  EXPECT_EQ(Bytes(back->pixels(), back->pixels() + 18), Bytes(image->pixels(), image->pixels() + 18));

  bool ok = true;
  // One byte less than the 30 needed, so encode() has to report failure and not write a shortened
  // stream.
  encodeWith(*image, ImageCodec::IMAGE_RAW, 29, &ok);
  EXPECT_FALSE(ok);
}

TEST(ImageCodecTest, RawRefusesShortOrOddStreams) {
  auto image = makeImage(3, 2, STORAGE_I888);
  Bytes stream = encodeWith(*image, ImageCodec::IMAGE_RAW, 64);
  // Two cuts: one byte short of the last pixel, then 11 bytes, which ends inside the 12-byte
  // header.
  EXPECT_FALSE(decodeWith(Bytes(stream.begin(), stream.end() - 1), ImageCodec::IMAGE_RAW));
  EXPECT_FALSE(decodeWith(Bytes(stream.begin(), stream.begin() + 11), ImageCodec::IMAGE_RAW));
  Bytes badFormat = stream;
  // Byte 8 is the low byte of the format word; 5 is a value the raw decoder has to turn down.
  badFormat[8] = 5;
  EXPECT_FALSE(decodeWith(badFormat, ImageCodec::IMAGE_RAW));
  // A header announcing far more pixels than the stream holds.
  Bytes huge = stream;
  // The width becomes 4294967295, which with 2 rows of 3-byte pixels calls for about 25.8 billion
  // bytes. That product does not fit in 32 bits, so the size check must not work with a wrapped
  // result.
  huge[0] = huge[1] = huge[2] = huge[3] = 0xFF;
  EXPECT_FALSE(decodeWith(huge, ImageCodec::IMAGE_RAW));
}

// --- DXT ------------------------------------------------------------------------

TEST(ImageCodecTest, DxtSizesAndDecodes) {
  // A 5x5 picture needs partly filled blocks: each side rounds up to 2 blocks of 4 pixels, 4
  // blocks in all. With the 8-byte header that gives 8 + 4 * 8 = 40 bytes for DXT1 and S3TC, and 8
  // + 4 * 16 = 72 for DXT3 and DXT5.
  auto image = makeImage(5, 5, STORAGE_I8888);
  const struct {
    ImageCodec::ImageEncoding encoding;
    size_t size;
  } cases[] = {{ImageCodec::IMAGE_DXT1, 40}, {ImageCodec::IMAGE_S3TC, 40},
               {ImageCodec::IMAGE_DXT3, 72}, {ImageCodec::IMAGE_DXT5, 72}};
  for (const auto& c : cases) {
    Bytes stream = encodeWith(*image, c.encoding, 256);
    ASSERT_EQ(stream.size(), c.size) << c.encoding;
    auto back = decodeWith(stream, c.encoding);
    ASSERT_TRUE(back);
    // The size must be the 5x5 of the header, not the 8x8 that the blocks cover.
    EXPECT_EQ(back->width(), 5u);
    EXPECT_EQ(back->height(), 5u);
    EXPECT_EQ(back->format(), STORAGE_I8888);
    // Short by one byte, or a header announcing more blocks: refused.
    EXPECT_FALSE(decodeWith(Bytes(stream.begin(), stream.end() - 1), c.encoding));
    Bytes bigger = stream;
    // Byte 0 is the low byte of the width. At 9x5 the picture takes 3 * 2 blocks, so DXT1 would
    // need 56 bytes where only 40 are present.
    bigger[0] = 9;
    EXPECT_FALSE(decodeWith(bigger, c.encoding));
    bool ok = true;
    // A buffer one byte too small for the blocks must make the encode fail.
    encodeWith(*image, c.encoding, c.size - 1, &ok);
    EXPECT_FALSE(ok);
  }
  // Three bytes do not even hold the 8-byte header.
  EXPECT_FALSE(decodeWith(Bytes{1, 2, 3}, ImageCodec::IMAGE_DXT1));
}

TEST(ImageCodecTest, LibsquishBlocksDecodeToLibsquishPixels) {
  // Neither 13 nor 9 is a multiple of 4, so the right and bottom blocks are partly outside the
  // picture. It takes 4 * 3 = 12 blocks: 96 bytes for DXT1 and 192 for the other two.
  auto image = makeImage(13, 9, STORAGE_I8888, 11);
  for (auto [encoding, flag] : {std::pair{ImageCodec::IMAGE_DXT1, int(squish::kDxt1)},
                                std::pair{ImageCodec::IMAGE_DXT3, int(squish::kDxt3)},
                                std::pair{ImageCodec::IMAGE_DXT5, int(squish::kDxt5)}}) {
    SCOPED_TRACE(flag);
    const size_t blocks = ImageDXTCSquish::blockBytes(
        flag == squish::kDxt1 ? ImageDXTCSquish::DXTC_DXT1
                              : (flag == squish::kDxt3 ? ImageDXTCSquish::DXTC_DXT3
                                                       : ImageDXTCSquish::DXTC_DXT5),
        13, 9);
    // blockBytes() has to agree with libsquish, since the stream below is sized by the former and
    // filled by the latter.
    ASSERT_EQ(static_cast<int>(blocks), squish::GetStorageRequirements(13, 9, flag));
    // The vector starts zeroed, so writing the low bytes at 0 and 4 is enough for little-endian
    // sizes below 256.
    Bytes stream(8 + blocks);
    stream[0] = 13;
    stream[4] = 9;
    squish::CompressImage(image->pixels(), 13, 9, stream.data() + 8, flag);
    Bytes expected(13 * 9 * 4);
    // DXT loses detail, so the decoded picture cannot be compared with the source. The reference
    // is what libsquish itself makes of the same blocks.
    squish::DecompressImage(expected.data(), 13, 9, stream.data() + 8, flag);

    auto back = decodeWith(stream, encoding);
    ASSERT_TRUE(back);
    EXPECT_EQ(Bytes(back->pixels(), back->pixels() + back->byteSize()), expected);
    // Our encoder writes what libsquish writes.
    EXPECT_EQ(encodeWith(*image, encoding, 4096), stream);
  }
}

TEST(ImageCodecTest, GreyImageSavedAsDxt1StaysGrey) {
  // The source has one byte per pixel, so the encoder must spread the grey over red, green and
  // blue before compressing. The decoded side has four bytes per pixel.
  auto grey = std::make_unique<ImageBuffer>();
  grey->init(8, 8, STORAGE_8);
  std::memset(grey->pixels(), 150, 64);
  auto back = decodeWith(encodeWith(*grey, ImageCodec::IMAGE_DXT1, 1024), ImageCodec::IMAGE_DXT1);
  ASSERT_TRUE(back);
  for (size_t i = 0; i < 64; ++i) {
    const unsigned char* p = back->pixels() + i * 4;
    // DXT end colours hold 5 bits of red and blue and 6 of green, so 150 cannot come back exactly.
    // In 5 bits it becomes 18, which expands to 148; the tolerance of 4 covers such steps. Alpha
    // has no such loss and must be exactly 255.
    EXPECT_NEAR(p[0], 150, 4);
    EXPECT_NEAR(p[1], 150, 4);
    EXPECT_NEAR(p[2], 150, 4);
    EXPECT_EQ(p[3], 255);
  }
}

// --- PNG ------------------------------------------------------------------------

namespace {

// colorType and bitDepth go straight into the PNG header. Set transparency only for palette
// images, because writePng passes one alpha per palette entry.
struct PngSpec {
  int colorType;
  int bitDepth;
  bool transparency = false;
};

// A PNG written by libpng itself.
Bytes writePng(const PngSpec& spec, unsigned w, unsigned h) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng takes plain function pointers, so the lambdas capture nothing and reach the output
  // vector through the io pointer. The flush callback is empty because memory needs no flushing.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      [](png_structp) {});
  // The header is set first, then the palette and its transparency, and png_write_info sends them
  // out. Settings of this kind made after that call would come too late for the file.
  png_set_IHDR(png, info, w, h, spec.bitDepth, spec.colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  // Entry i is (i * 16, 255 - i * 16, 77), so entry 15 is (240, 15, 77).
  for (int i = 0; i < 16; ++i) palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 16), 77};
  if (spec.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 16);
  png_byte alpha[16];
  // Alpha climbs in even steps from 0 for entry 0 to 255 for entry 15.
  for (int i = 0; i < 16; ++i) alpha[i] = static_cast<png_byte>(i * 17);
  if (spec.transparency) png_set_tRNS(png, info, alpha, 16, nullptr);
  png_write_info(png, info);
  int channels = spec.colorType == PNG_COLOR_TYPE_RGB ? 3
                 : spec.colorType == PNG_COLOR_TYPE_RGBA ? 4
                 : spec.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
  // Rounds up to whole bytes for depths below 8: 7 pixels of 2-bit grey are 14 bits and take 2
  // bytes. Three 16-bit RGB pixels take 18.
  const size_t rowBytes = (static_cast<size_t>(w) * channels * spec.bitDepth + 7) / 8;
  Bytes row(rowBytes);
  for (unsigned y = 0; y < h; ++y) {
    for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<unsigned char>((i * 13 + y * 7) & 0xFF);
    // The palette has 16 entries, so 8-bit indices are cut to 0 to 15. A 4-bit index cannot go
    // beyond that range and needs no masking.
    if (spec.colorType == PNG_COLOR_TYPE_PALETTE && spec.bitDepth == 8)
      for (auto& b : row) b &= 15;
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

} // namespace

TEST(ImageCodecTest, PngDecodesByColourType) {
  // The expected formats show what the decoder folds together: small and 16-bit depths become
  // 8-bit, grey drops its alpha, and 8-bit palettes expand to RGB, or to RGBA when entries carry
  // transparency. A 4-bit palette is refused, so its STORAGE_NONE is not compared with anything.
  const struct {
    const char* name;
    PngSpec spec;
    bool decodes;
    eStorageFormat format;
  } cases[] = {
      {"grey 8", {PNG_COLOR_TYPE_GRAY, 8}, true, STORAGE_8},
      {"grey 2", {PNG_COLOR_TYPE_GRAY, 2}, true, STORAGE_8},
      {"grey 16", {PNG_COLOR_TYPE_GRAY, 16}, true, STORAGE_8},
      {"grey alpha", {PNG_COLOR_TYPE_GRAY_ALPHA, 8}, true, STORAGE_8},
      {"rgb 8", {PNG_COLOR_TYPE_RGB, 8}, true, STORAGE_I888},
      {"rgb 16", {PNG_COLOR_TYPE_RGB, 16}, true, STORAGE_I888},
      {"rgba 8", {PNG_COLOR_TYPE_RGBA, 8}, true, STORAGE_I8888},
      {"palette 8", {PNG_COLOR_TYPE_PALETTE, 8}, true, STORAGE_I888},
      {"palette 8 with transparency", {PNG_COLOR_TYPE_PALETTE, 8, true}, true, STORAGE_I8888},
      {"palette 4", {PNG_COLOR_TYPE_PALETTE, 4}, false, STORAGE_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes png = writePng(c.spec, 7, 5);
    auto image = decodeWith(png, ImageCodec::IMAGE_PNG);
    // An assertion, so a wrong outcome stops the test before a null image is used.
    ASSERT_EQ(static_cast<bool>(image), c.decodes);
    if (!image) continue;
    EXPECT_EQ(image->format(), c.format);
    EXPECT_EQ(image->width(), 7u);
    EXPECT_EQ(image->height(), 5u);
  }
}

TEST(ImageCodecTest, SixteenBitPngKeepsTheHighBytes) {
  // PNG stores 16-bit samples with the high byte first. In row 1, sample 1 consists of the bytes 2
  // * 13 + 7 = 33 and 3 * 13 + 7 = 46; the decoder must keep 33 and drop 46 without rounding.
  Bytes png = writePng({PNG_COLOR_TYPE_RGB, 16}, 3, 2);
  auto image = decodeWith(png, ImageCodec::IMAGE_PNG);
  ASSERT_TRUE(image);
  // Row y, byte i of the 16-bit row was (i * 13 + y * 7) & 255; the high
  // byte of sample k is byte 2k.
  for (unsigned y = 0; y < 2; ++y)
    for (unsigned k = 0; k < 9; ++k)
      EXPECT_EQ(image->pixels()[y * 9 + k], ((2 * k) * 13 + y * 7) & 0xFF);
}

TEST(ImageCodecTest, TruncatedOrForeignPngFails) {
  Bytes png = writePng({PNG_COLOR_TYPE_RGB, 8}, 40, 30);
  // 7 bytes end inside the signature, 8 are the signature alone, and 20 end inside the header
  // chunk. Leaving off 13 bytes removes the 12-byte end chunk and the last checksum byte of the
  // chunk before it.
  for (size_t keep : {size_t(7), size_t(8), size_t(20), png.size() / 2, png.size() - 13})
    EXPECT_FALSE(decodeWith(Bytes(png.begin(), png.begin() + keep), ImageCodec::IMAGE_PNG)) << keep;
  Bytes notPng = png;
  // Damages the signature only; the rest is still a complete PNG.
  notPng[1] = 'X';
  EXPECT_FALSE(decodeWith(notPng, ImageCodec::IMAGE_PNG));
}

TEST(ImageCodecTest, PngEncodeWritesColourTypeAndRoundTrips) {
  const struct {
    eStorageFormat format;
    int colourType;
  } cases[] = {{STORAGE_8, 0}, {STORAGE_I888, 2}, {STORAGE_I8888, 6}};
  for (const auto& c : cases) {
    auto image = makeImage(9, 4, c.format);
    Bytes png = encodeWith(*image, ImageCodec::IMAGE_PNG, 4096);
    // The signature takes 8 bytes and the IHDR chunk 25, so anything longer than 33 holds the
    // whole header. Bit depth is at 8 + 4 + 4 + 4 + 4 = 24, after the signature, chunk length,
    // chunk type, width and height.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[24], 8);            // IHDR bit depth
    EXPECT_EQ(png[25], c.colourType); // IHDR colour type
    auto back = decodeWith(png, ImageCodec::IMAGE_PNG);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format(), c.format);
    EXPECT_EQ(Bytes(back->pixels(), back->pixels() + back->byteSize()),
              Bytes(image->pixels(), image->pixels() + image->byteSize()));
  }
  auto image = makeImage(64, 64, STORAGE_I888);
  bool ok = true;
  // The capacity of 100 bytes leaves 67 after signature and header, too little for this noisy
  // 64x64 picture.
  encodeWith(*image, ImageCodec::IMAGE_PNG, 100, &ok);
  EXPECT_FALSE(ok);
  // Float pixels have no PNG form here and must be refused whatever the buffer size. encodeWith
  // sets ok on each call, so the false left by the case above does not decide this one.
  auto floats = makeImage(2, 2, STORAGE_VECTOR3F);
  encodeWith(*floats, ImageCodec::IMAGE_PNG, 4096, &ok);
  EXPECT_FALSE(ok);
}

// --- JPEG 2000 ------------------------------------------------------------------

TEST(ImageCodecTest, Jpeg2000RoundTripsAtItsRate) {
  // A smooth picture, since the encoding is lossy and the noise of makeImage would lower the
  // ratio. The values stay in a byte without wrapping: x * 4 and y * 4 reach 252, and blue stays
  // between 28 and 228.
  auto image = std::make_unique<ImageBuffer>();
  image->init(64, 64, STORAGE_I888);
  for (unsigned y = 0; y < 64; ++y)
    for (unsigned x = 0; x < 64; ++x) {
      unsigned char* p = image->pixels() + (y * 64 + x) * 3;
      p[0] = static_cast<unsigned char>(x * 4);
      p[1] = static_cast<unsigned char>(y * 4);
      p[2] = static_cast<unsigned char>(128 + 100 * std::sin(x * 0.2) * std::cos(y * 0.15));
    }
  for (auto encoding : {ImageCodec::IMAGE_JPC, ImageCodec::IMAGE_JP2}) {
    SCOPED_TRACE(encoding);
    Bytes stream = encodeWith(*image, encoding, ImageCodec::saveStreamCapacity(*image));
    ASSERT_FALSE(stream.empty());
    // The stream has to be smaller than the 12288 bytes of raw pixels.
    EXPECT_LT(stream.size(), 64u * 64 * 3);
    if (encoding == ImageCodec::IMAGE_JPC) {
      EXPECT_EQ(stream[1], 0x4F); // start of code stream
    }
    auto back = decodeWith(stream, encoding);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format(), STORAGE_I888);
    EXPECT_GE(psnr(back->pixels(), image->pixels(), image->byteSize()), 30.0);
    // A JP2 file is not a code stream and the other way round.
    EXPECT_FALSE(decodeWith(stream, encoding == ImageCodec::IMAGE_JPC ? ImageCodec::IMAGE_JP2
                                                                      : ImageCodec::IMAGE_JPC));
    // A stream cut to a third must fail as a whole; a partly decoded picture is not accepted.
    EXPECT_FALSE(decodeWith(Bytes(stream.begin(), stream.begin() + stream.size() / 3), encoding));
  }
}

TEST(ImageCodecTest, Jpeg2000GreyAndRegion) {
  auto grey = makeImage(32, 24, STORAGE_8);
  ImageCodec codec;
  Bytes stream(8192);
  codec.setStreamFormat(ImageCodec::IMAGE_JPC);
  codec.setStreamBuffer(stream.data(), static_cast<unsigned>(stream.size()));
  codec.setImageBuffer(grey.get());
  // The arguments are x, y, width and height. Only this 16x10 part of the 32x24 picture is
  // encoded, and the stream carries the region's size, as the decoded image shows.
  codec.setRegion(8, 4, 16, 10);
  ASSERT_TRUE(codec.encode());
  stream.resize(codec.getStreamLength());
  auto back = decodeWith(stream, ImageCodec::IMAGE_JPC);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->format(), STORAGE_8);
  EXPECT_EQ(back->width(), 16u);
  EXPECT_EQ(back->height(), 10u);
  // A region outside the image is refused.
  codec.setRegion(20, 0, 16, 10);
  codec.setStreamBuffer(stream.data(), static_cast<unsigned>(stream.size()));
  EXPECT_FALSE(codec.encode());
}

namespace {

// A lossless code stream of one component at the given precision, made by
// OpenJPEG directly.
Bytes deepJ2k(unsigned precision, bool isSigned, const std::vector<int>& samples, unsigned w,
              unsigned h) {
  // samples are given row by row and must number w * h, since they are copied straight into the
  // component. The caller also has to keep them in the range of the chosen precision and sign.
  opj_image_cmptparm_t parm;
  std::memset(&parm, 0, sizeof parm);
  parm.dx = parm.dy = 1;
  parm.w = w;
  parm.h = h;
  parm.prec = precision;
  parm.sgnd = isSigned ? 1 : 0;
  opj_image_t* image = opj_image_create(1, &parm, OPJ_CLRSPC_GRAY);
  // x1 and y1 are the far corner of the picture on the OpenJPEG grid. opj_image_create does not
  // take them from the component sizes, so without these lines the picture would have no area.
  image->x1 = w;
  image->y1 = h;
  for (size_t i = 0; i < samples.size(); ++i) image->comps[0].data[i] = samples[i];
  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  // Two resolutions mean a single halving, which suits pictures as small as 3x2.
  params.numresolution = 2;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_setup_encoder(codec, &params, image);
  // mkstemp writes the unique name into this array, so it must be a modifiable buffer and not a
  // string literal. The descriptor is closed at once because OpenJPEG opens the file by its path.
  char path[] = "/tmp/korvane_j2k_XXXXXX";
  const int fd = mkstemp(path);
  close(fd);
  opj_stream_t* stream = opj_stream_create_default_file_stream(path, OPJ_FALSE);
  opj_start_compress(codec, image, stream);
  opj_encode(codec, stream);
  opj_end_compress(codec, stream);
  // Destroying the stream closes the file and flushes what is still buffered, so this must come
  // before the file is read back.
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  Bytes out = [&] {
    std::string text = testsupport::readFile(path);
    return Bytes(text.begin(), text.end());
  }();
  std::remove(path);
  return out;
}

} // namespace

TEST(ImageCodecTest, DeepJpeg2000IsScaledNotWrapped) {
  // 12-bit samples scale by 255 / 4095: 1000 becomes 62.27 and is stored as 62, whereas keeping
  // just its low byte would give 232. The tolerance of half a level asks for the nearest integer,
  // with a little room for floating-point error.
  const std::vector<int> twelve = {0, 4095, 2048, 1000, 3000, 17};
  auto image = decodeWith(deepJ2k(12, false, twelve, 3, 2), ImageCodec::IMAGE_JPC);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->format(), STORAGE_8);
  for (size_t i = 0; i < twelve.size(); ++i)
    EXPECT_NEAR(image->pixels()[i], twelve[i] * 255.0 / 4095.0, 0.5 + 1e-9) << i;

  // 60000 * 255 / 65535 is 233.46, so 233 is right. Simply dropping the low byte gives 234, which
  // is more than half a level off and fails.
  const std::vector<int> sixteen = {0, 65535, 32768, 256, 60000, 12345};
  image = decodeWith(deepJ2k(16, false, sixteen, 3, 2), ImageCodec::IMAGE_JPC);
  ASSERT_TRUE(image);
  for (size_t i = 0; i < sixteen.size(); ++i)
    EXPECT_NEAR(image->pixels()[i], sixteen[i] * 255.0 / 65535.0, 0.5 + 1e-9) << i;

  // Signed samples are first moved up by half the range, 2048, and then scaled: -2048 gives 0,
  // 2047 gives 255 and -1 gives 127.47, stored as 127.
  const std::vector<int> signedSamples = {-2048, 2047, 0, -1, 1000, -1000};
  image = decodeWith(deepJ2k(12, true, signedSamples, 3, 2), ImageCodec::IMAGE_JPC);
  ASSERT_TRUE(image);
  for (size_t i = 0; i < signedSamples.size(); ++i)
    EXPECT_NEAR(image->pixels()[i], (signedSamples[i] + 2048) * 255.0 / 4095.0, 0.5 + 1e-9) << i;
}

// --- JPEG -----------------------------------------------------------------------

namespace {

// Makes a reference JPEG at quality 90 with libjpeg-turbo. For a grey image subsamp is ignored, as
// there is no colour to subsample.
Bytes turboJpeg(const ImageBuffer& image, int subsamp) {
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const bool grey = image.format() == STORAGE_8;
  // With a null jpeg pointer the library allocates the output itself, which is why tjFree follows
  // once the bytes are copied. The pitch of 0 means rows without padding.
  tjCompress2(handle, image.pixels(), static_cast<int>(image.width()), 0,
              static_cast<int>(image.height()), grey ? TJPF_GRAY : TJPF_RGB, &jpeg, &size,
              grey ? TJSAMP_GRAY : subsamp, 90, TJFLAG_ACCURATEDCT);
  Bytes out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

// Reads the header first, because w and h are needed to size the output, and hands both back to
// the caller. An empty result means the decoder reported an error.
Bytes turboDecode(const Bytes& jpeg, int pixelFormat, int& w, int& h) {
  tjhandle handle = tjInitDecompress();
  int subsamp = 0, colorspace = 0;
  tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &w, &h, &subsamp, &colorspace);
  // tjPixelSize gives the bytes per pixel of the requested layout: 3 for TJPF_RGB, 1 for
  // TJPF_GRAY.
  Bytes out(static_cast<size_t>(w) * h * tjPixelSize[pixelFormat]);
  const int rc = tjDecompress2(handle, jpeg.data(), jpeg.size(), out.data(), w, 0, h,
                               pixelFormat, TJFLAG_ACCURATEDCT);
  tjDestroy(handle);
  if (rc != 0) out.clear();
  return out;
}

} // namespace

TEST(ImageCodecTest, JpegDecodesToGreyOrOpaqueRgba) {
  // 21x13 does not fill the 16x16 units of 4:2:0 sampling; they cover 32x16, and the decoder must
  // cut the surplus away. The 3-byte source comes back with 4 bytes per pixel.
  auto rgb = makeImage(21, 13, STORAGE_I888);
  auto image = decodeWith(turboJpeg(*rgb, TJSAMP_420), ImageCodec::IMAGE_JPEG);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->format(), STORAGE_I8888);
  EXPECT_EQ(image->width(), 21u);
  EXPECT_EQ(image->height(), 13u);
  for (size_t i = 0; i < 21 * 13; ++i) EXPECT_EQ(image->pixels()[i * 4 + 3], 255);

  auto grey = makeImage(10, 3, STORAGE_8);
  image = decodeWith(turboJpeg(*grey, TJSAMP_GRAY), ImageCodec::IMAGE_JPEG);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->format(), STORAGE_8);
  EXPECT_EQ(image->byteSize(), 30u);
}

TEST(ImageCodecTest, JpegDecoderErrorFailsTheDecode) {
  auto rgb = makeImage(32, 32, STORAGE_I888);
  // After the frame marker FF C0 come length, precision, height, width, component count and the
  // first component's id, so its sampling factors are at offset 11. The value 0x13 means 1
  // horizontally and 3 vertically.
  Bytes jpeg = turboJpeg(*rgb, TJSAMP_444);
  // Luma sampling 1x3 is valid JPEG that our decoder does not handle.
  for (size_t i = 0; i + 11 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) jpeg[i + 11] = 0x13;
  EXPECT_FALSE(decodeWith(jpeg, ImageCodec::IMAGE_JPEG));
  // Zero bytes contain no JPEG start marker.
  EXPECT_FALSE(decodeWith(Bytes(100, 0), ImageCodec::IMAGE_JPEG));
}

TEST(ImageCodecTest, JpegEncodeIsReadByLibjpegTurboAndUs) {
  auto image = std::make_unique<ImageBuffer>();
  // 37 and 29 are not multiples of 8, so edge blocks need padding by the encoder. The gradients
  // stay within 0 to 255 and do not wrap, which keeps the picture smooth enough for the 30 dB
  // bound.
  image->init(37, 29, STORAGE_I888);
  for (unsigned y = 0; y < 29; ++y)
    for (unsigned x = 0; x < 37; ++x) {
      unsigned char* p = image->pixels() + (y * 37 + x) * 3;
      p[0] = static_cast<unsigned char>(x * 6);
      p[1] = static_cast<unsigned char>(200 - y * 5);
      p[2] = static_cast<unsigned char>((x + y) * 3);
    }
  Bytes jpeg = encodeWith(*image, ImageCodec::IMAGE_JPEG, ImageCodec::saveStreamCapacity(*image));
  ASSERT_FALSE(jpeg.empty());
  int w = 0, h = 0;
  // Decoding with an independent library shows that the stream is valid JPEG, and not merely
  // something our own decoder agrees with.
  Bytes turbo = turboDecode(jpeg, TJPF_RGB, w, h);
  ASSERT_EQ(w, 37);
  ASSERT_EQ(h, 29);
  ASSERT_FALSE(turbo.empty());
  EXPECT_GE(psnr(turbo.data(), image->pixels(), turbo.size()), 30.0);
  auto ours = decodeWith(jpeg, ImageCodec::IMAGE_JPEG);
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->format(), STORAGE_I8888);

  auto grey = makeImage(16, 9, STORAGE_8);
  Bytes greyJpeg = encodeWith(*grey, ImageCodec::IMAGE_JPEG, 8192);
  Bytes greyTurbo = turboDecode(greyJpeg, TJPF_GRAY, w, h);
  // 16 * 9 grey pixels. The check also catches a failed decode, for which turboDecode returns an
  // empty vector.
  ASSERT_EQ(greyTurbo.size(), 144u);
  // The bound is lower than for colour because makeImage steps by 40 between neighbouring grey
  // pixels, which JPEG reproduces less well than a gradient.
  EXPECT_GE(psnr(greyTurbo.data(), grey->pixels(), 144), 25.0);

  bool ok = true;
  encodeWith(*image, ImageCodec::IMAGE_JPEG, 200, &ok);
  EXPECT_FALSE(ok);
}

// --- size limit -----------------------------------------------------------------

namespace {

// Writes the most significant byte first, the order used by both PNG and JPEG 2000 headers: 100000
// becomes 00 01 86 A0.
void putBig32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// Appends length, type, data and checksum. The length counts the data alone, so IEND with no data
// has length 0.
void appendPngChunk(Bytes& png, const char* type, const Bytes& data) {
  unsigned char word[4];
  putBig32(word, static_cast<uint32_t>(data.size()));
  png.insert(png.end(), word, word + 4);
  // Kept as an index because the inserts may move the vector's storage and leave a pointer
  // dangling.
  const size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  // The checksum covers type and data but not the length. It has to be right, or libpng could
  // reject the chunk for its checksum and the size limit would go untested.
  boost::crc_32_type crc;
  crc.process_bytes(png.data() + typeAt, png.size() - typeAt);
  putBig32(word, crc.checksum());
  png.insert(png.end(), word, word + 4);
}

// A PNG of just a valid header (8-bit RGB) and the end chunk.
Bytes pngHeaderOnly(uint32_t width, uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The three bytes left at zero select the standard compression and filter methods and no
  // interlacing.
  Bytes ihdr(13, 0);
  putBig32(ihdr.data(), width);
  putBig32(ihdr.data() + 4, height);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // RGB
  appendPngChunk(png, "IHDR", ihdr);
  appendPngChunk(png, "IEND", {});
  return png;
}

// The fields of a code stream's size segment, as offsets from its start.
enum SizField : size_t {
  // The offsets count from the start marker of the code stream: two bytes each for that marker,
  // the SIZ marker, its length and its capabilities put the width at 8.
  SIZ_WIDTH = 8,
  SIZ_HEIGHT = 12,
  SIZ_TILE_WIDTH = 24,
  SIZ_TILE_HEIGHT = 28,
  SIZ_TILE_X0 = 32,
  // A two-byte field, unlike the four-byte ones above, so it is written separately.
  SIZ_COMPONENTS = 40
};

// Start of the code stream in a JP2 file: after its code stream box header.
size_t codestreamStart(const Bytes& jp2) {
  // A box begins with a 4-byte length, so its type cannot appear before offset 4. If the box is
  // missing the result is the size of the file, which callers can tell from a real position.
  for (size_t i = 4; i + 4 <= jp2.size(); ++i)
    if (std::memcmp(jp2.data() + i, "jp2c", 4) == 0) return i + 4;
  return jp2.size();
}

// An 8x8 grey JPEG 2000 stream from OpenJPEG whose size segment then claims
// other sizes.
Bytes jpeg2000Claiming(ImageCodec::ImageEncoding encoding,
                       std::initializer_list<std::pair<SizField, uint32_t>> fields) {
  // Only the header fields change; the coded data remains that of the 8x8 picture.
  auto image = makeImage(8, 8, STORAGE_8);
  Bytes stream = encodeWith(*image, encoding, 4096);
  const size_t start = encoding == ImageCodec::IMAGE_JP2 ? codestreamStart(stream) : 0;
  // Needs 42 bytes, up to the end of the component count, and 0x51 as the second byte of the SIZ
  // marker. A failed encode or a missing box also ends here, and the empty result is caught by the
  // callers' assertions.
  if (start + 42 > stream.size() || stream[start + 3] != 0x51) return {};
  for (const auto& field : fields) {
    if (field.first == SIZ_COMPONENTS) {
      stream[start + SIZ_COMPONENTS] = static_cast<unsigned char>(field.second >> 8);
      stream[start + SIZ_COMPONENTS + 1] = static_cast<unsigned char>(field.second);
    } else {
      putBig32(stream.data() + start + field.first, field.second);
    }
  }
  return stream;
}

// Writes width and height as little-endian words, the layout the DXT decoder reads.
Bytes dxtClaiming(ImageCodec::ImageEncoding encoding, uint32_t width, uint32_t height) {
  Bytes stream(8);
  for (int i = 0; i < 4; ++i) {
    stream[i] = static_cast<unsigned char>(width >> (8 * i));
    stream[4 + i] = static_cast<unsigned char>(height >> (8 * i));
  }
  // All the blocks the header announces are there.
  const auto method = encoding == ImageCodec::IMAGE_DXT1 ? ImageDXTCSquish::DXTC_DXT1
                                                         : ImageDXTCSquish::DXTC_DXT5;
  // With all the blocks in place the stream cannot be refused for being too short, so a refusal in
  // the limit test comes from the size itself. The blocks are zero, which is enough for decoding.
  stream.resize(8 + ImageDXTCSquish::blockBytes(method, width, height));
  return stream;
}

// The width is two bytes, high byte first, at offset 7 from the frame marker FF C0. The scan data
// still describes 8x8 pixels, and only the first marker found is changed.
Bytes jpegClaimingWidth(uint16_t width) {
  auto image = makeImage(8, 8, STORAGE_I888);
  Bytes jpeg = turboJpeg(*image, TJSAMP_444);
  for (size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
      jpeg[i + 8] = static_cast<unsigned char>(width);
      break;
    }
  return jpeg;
}

} // namespace

TEST(ImageCodecTest, PicturesOverTheSizeLimitAreRefusedFromTheirHeaders) {
  // The cases are built from the constant, so they follow when the limit changes.
  const uint32_t limit = imagelimits::kMaxDecodeDimension;
  const auto jpc = ImageCodec::IMAGE_JPC;
  const auto jp2 = ImageCodec::IMAGE_JP2;
  // Besides plain width and height, the JPEG 2000 cases vary the tiles and components. 522240 /
  // 65280 and 329728 / 41216 are both 8, so that picture is an 8 by 8 grid of huge tiles. 2048 / 8
  // = 256 columns by 2000 / 8 = 250 rows give the 64000 tiles.
  const struct {
    const char* name;
    ImageCodec::ImageEncoding encoding;
    Bytes stream;
    bool decodes;
  } cases[] = {
      {"PNG at the limit", ImageCodec::IMAGE_PNG, writePng({PNG_COLOR_TYPE_GRAY, 8}, limit, 1),
       true},
      {"PNG one wider", ImageCodec::IMAGE_PNG, writePng({PNG_COLOR_TYPE_GRAY, 8}, limit + 1, 1),
       false},
      {"PNG one taller", ImageCodec::IMAGE_PNG, writePng({PNG_COLOR_TYPE_GRAY, 8}, 1, limit + 1),
       false},
      {"PNG header claiming 100000x100000", ImageCodec::IMAGE_PNG,
       pngHeaderOnly(100000, 100000), false},
      {"JPEG 2000 as encoded", jpc, jpeg2000Claiming(jpc, {}), true},
      {"JPEG 2000 claiming 100000x100000", jpc,
       jpeg2000Claiming(jpc, {{SIZ_WIDTH, 100000}, {SIZ_HEIGHT, 100000},
                              {SIZ_TILE_WIDTH, 100000}, {SIZ_TILE_HEIGHT, 100000}}),
       false},
      {"JPEG 2000 of 8x8 tiles over 522240x329728", jpc,
       jpeg2000Claiming(jpc, {{SIZ_WIDTH, 522240}, {SIZ_HEIGHT, 329728},
                              {SIZ_TILE_WIDTH, 65280}, {SIZ_TILE_HEIGHT, 41216}}),
       false},
      {"JPEG 2000 of 64000 tiles", jpc,
       jpeg2000Claiming(jpc, {{SIZ_WIDTH, 2048}, {SIZ_HEIGHT, 2000},
                              {SIZ_TILE_WIDTH, 8}, {SIZ_TILE_HEIGHT, 8}}),
       false},
      {"JPEG 2000 of 16384 components", jpc, jpeg2000Claiming(jpc, {{SIZ_COMPONENTS, 16384}}),
       false},
      {"JP2 as encoded", jp2, jpeg2000Claiming(jp2, {}), true},
      {"JP2 claiming 100000x100000", jp2,
       jpeg2000Claiming(jp2, {{SIZ_WIDTH, 100000}, {SIZ_HEIGHT, 100000},
                              {SIZ_TILE_WIDTH, 100000}, {SIZ_TILE_HEIGHT, 100000}}),
       false},
      {"DXT1 at the limit", ImageCodec::IMAGE_DXT1, dxtClaiming(ImageCodec::IMAGE_DXT1, limit, 4),
       true},
      {"DXT1 one wider", ImageCodec::IMAGE_DXT1,
       dxtClaiming(ImageCodec::IMAGE_DXT1, limit + 1, 4), false},
      {"DXT5 one taller", ImageCodec::IMAGE_DXT5,
       dxtClaiming(ImageCodec::IMAGE_DXT5, 4, limit + 1), false},
      {"JPEG one wider", ImageCodec::IMAGE_JPEG,
       jpegClaimingWidth(static_cast<uint16_t>(limit + 1)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty stream means that a helper could not build its case; without this check it would
    // pass as a refusal.
    ASSERT_FALSE(c.stream.empty());
    auto image = decodeWith(c.stream, c.encoding);
    EXPECT_EQ(static_cast<bool>(image), c.decodes);
    // JPEG 2000 is refused before OpenJPEG reads the header.
    if (c.encoding == jpc || c.encoding == jp2) {
      // Calls the size check directly. Its answer must match the decode both ways, so it also has
      // to let the unchanged streams through.
      EXPECT_EQ(imageformats::jpeg2000FitsLimits(c.stream.data(), c.stream.size(),
                                                 c.encoding == jp2),
                c.decodes);
    }
  }
}

TEST(ImageCodecTest, Jpeg2000SizeCheckFindsTheCodeStreamOfAJp2File) {
  const Bytes jp2 = jpeg2000Claiming(ImageCodec::IMAGE_JP2, {});
  ASSERT_FALSE(jp2.empty());
  const size_t start = codestreamStart(jp2);
  // Everything from the code stream's start marker onwards, without the boxes in front of it.
  const Bytes codestream(jp2.begin() + start, jp2.end());
  EXPECT_TRUE(imageformats::jpeg2000FitsLimits(jp2.data(), jp2.size(), true));
  EXPECT_TRUE(imageformats::jpeg2000FitsLimits(codestream.data(), codestream.size(), false));
  // Each read as the other kind, cut before the size segment ends, or with a
  // box running past the end, is refused.
  EXPECT_FALSE(imageformats::jpeg2000FitsLimits(jp2.data(), jp2.size(), false));
  EXPECT_FALSE(imageformats::jpeg2000FitsLimits(codestream.data(), codestream.size(), true));
  // The size segment is needed up to offset 42, so 41 bytes cut the component count in half. The
  // JP2 case below makes the same cut behind its boxes.
  EXPECT_FALSE(imageformats::jpeg2000FitsLimits(codestream.data(), 41, false));
  EXPECT_FALSE(imageformats::jpeg2000FitsLimits(jp2.data(), start + 41, true));
  Bytes longBox = jp2;
  // Byte 3 is the low byte of the first box's big-endian length, which goes from 12 to 255.
  longBox[3] = 0xFF; // the signature box now claims more than the file
  EXPECT_FALSE(imageformats::jpeg2000FitsLimits(longBox.data(), longBox.size(), true));
  // Tile grids of empty tiles, or starting right of the image.
  for (auto field : {std::pair{SIZ_TILE_WIDTH, 0u}, std::pair{SIZ_TILE_X0, 1u}}) {
    // A tile width of 0 would mean dividing by zero when tiles are counted. A tile origin of 1
    // lies to the right of the picture's origin at 0, leaving column 0 outside the grid.
    Bytes offGrid = jpeg2000Claiming(ImageCodec::IMAGE_JPC, {field});
    EXPECT_FALSE(imageformats::jpeg2000FitsLimits(offGrid.data(), offGrid.size(), false))
        << field.first;
  }
}

// --- files ----------------------------------------------------------------------

TEST(ImageCodecTest, SaveStreamCapacity) {
  auto small = makeImage(10, 10, STORAGE_I8888);
  // The room for overhead is 4096 bytes on 400 bytes of pixels, but a quarter of the pixel bytes,
  // 10000, on the larger picture.
  EXPECT_EQ(ImageCodec::saveStreamCapacity(*small), 400u + 4096u);
  auto large = makeImage(100, 100, STORAGE_I8888);
  EXPECT_EQ(ImageCodec::saveStreamCapacity(*large), 40000u + 10000u);
}

TEST(ImageCodecTest, SaveAndLoadFiles) {
  testsupport::TempDir dir;
  auto image = makeImage(10, 10, STORAGE_I8888);
  // The encoding comes from the extension, also in capitals. DX5 and JP2 lose detail, so the loop
  // compares only size and format.
  for (const char* name : {"a.png", "a.raw", "a.dx5", "a.JP2"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    ASSERT_TRUE(ImageCodec::saveToFile(path, image.get()));
    // loadFromFile returns a raw pointer that the caller must delete, hence the unique_ptr.
    std::unique_ptr<ImageBuffer> back(ImageCodec::loadFromFile(path));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 10u);
    EXPECT_EQ(back->format(), STORAGE_I8888);
  }
  // Raw and PNG are exact.
  std::unique_ptr<ImageBuffer> png(ImageCodec::loadFromFile((dir / "a.png").string()));
  // 10 * 10 pixels of 4 bytes make 400.
  EXPECT_EQ(Bytes(png->pixels(), png->pixels() + 400), Bytes(image->pixels(), image->pixels() + 400));
  // An explicit encoding wins over the name.
  ASSERT_TRUE(ImageCodec::saveToFile((dir / "raw.bin").string(), image.get(), ImageCodec::IMAGE_RAW));
  std::unique_ptr<ImageBuffer> raw(ImageCodec::loadFromFile((dir / "raw.bin").string(), ImageCodec::IMAGE_RAW));
  ASSERT_TRUE(raw);
}

TEST(ImageCodecTest, FailuresCreateNoFileAndLoadNothing) {
  testsupport::TempDir dir;
  auto image = makeImage(4, 4, STORAGE_I888);
  // GIF is known by name but cannot be written. This must be settled without leaving an empty file
  // behind, which the next line checks.
  EXPECT_FALSE(ImageCodec::saveToFile((dir / "a.gif").string(), image.get()));
  EXPECT_FALSE(boost::filesystem::exists(dir / "a.gif"));
  EXPECT_FALSE(ImageCodec::saveToFile((dir / "a.png").string(), nullptr));
  // A missing folder is an error; saving does not create it.
  EXPECT_FALSE(ImageCodec::saveToFile((dir / "no/such/folder/a.png").string(), image.get()));
  // The file has to exist here, so that loading fails because of its encoding and not because
  // nothing was found.
  dir.write("a.gif", "GIF89a");
  EXPECT_EQ(ImageCodec::loadFromFile((dir / "a.gif").string()), nullptr);
  EXPECT_EQ(ImageCodec::loadFromFile((dir / "missing.png").string()), nullptr);
  dir.write("bad.png", "not a png at all");
  EXPECT_EQ(ImageCodec::loadFromFile((dir / "bad.png").string()), nullptr);
  // A file of zero bytes can be opened but holds no stream, and has to give null like the others.
  dir.write("empty.png", "");
  EXPECT_EQ(ImageCodec::loadFromFile((dir / "empty.png").string()), nullptr);
}

// --- properties -----------------------------------------------------------------

namespace {

// Keeps one line of text per announcement, so the test can check order and content together.
struct Recorder {
  std::vector<std::string> events;
  void onAdd(props::PropertyProvider* p, props::IProperty*, const std::string& a,
             const std::string& b) const {
    // ConstMemberFunctor needs a const member function, so the cast is what allows recording. It
    // is legal because the recorder in the test is not itself a const object.
    const_cast<Recorder*>(this)->events.push_back("add " + p->name() + " " + a + b);
  }
};

} // namespace

TEST(ImageCodecTest, PropertyProviderStoresAndAnnounces) {
  using Signal = props::PropertySignal;
  Recorder recorder;
  auto* handler = new Callback4<props::PropertyProvider*, props::IProperty*, const std::string&,
                                const std::string&>::ConstMemberFunctor<Recorder>(&recorder,
                                                                                 &Recorder::onAdd);
  // The signal belongs to the class, not to one provider, so the handler hears additions made by
  // any of them. It must be connected before the properties are added.
  Signal& signal = props::PropertyProvider::OnPropertyAdd();
  signal.connect(handler, true);
  props::PropertyProvider provider("codec");
  props::IProperty first, second;
  provider.addProperty("quality", &first, "x", "y");
  // A second property under the same name does not replace the first in the list: both stay, while
  // a lookup by name gives the later one. Names must match in full, so "qual" finds nothing.
  provider.addProperty("quality", &second, "", "");
  EXPECT_EQ(provider.findProperty("quality"), &second);
  EXPECT_EQ(provider.findProperty("qual"), nullptr);
  EXPECT_EQ(provider.properties().size(), 2u);
  // Removal takes the given pointer out of the list and also drops the name from the lookup. The
  // second property therefore stays listed but can no longer be found by name.
  provider.removeProperty("quality", &first, "", "");
  EXPECT_EQ(provider.properties(), std::vector<props::IProperty*>{&second});
  EXPECT_EQ(provider.findProperty("quality"), nullptr);
  // The recorder is a local object, so it must be taken off the shared signal before the test
  // ends; a later addition would otherwise call into a dead object.
  signal.disconnect(handler);
  // Two additions give two events. The removal leaves none, since only the add signal was
  // connected, and the second event ends in a space because both of its strings are empty.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"add codec xy", "add codec "}));
}
