// Our baseline/progressive JPEG decoder against libjpeg-turbo on the same
// files: images encoded here by libjpeg-turbo, and real files shipped in
// Debian packages. Chroma is replicated and the IDCT is the same integer one
// on both sides, except that ours runs rows first and libjpeg columns first:
// a sample may differ by 1, which colour conversion turns into at most 3 in
// blue (1 from luma, 1.772 from Cb).

#include "engine/image/JpegDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <turbojpeg.h>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kMaxGreyDifference = 1;
constexpr int kMaxColourDifference = 3;
// Differences are rare rounding flips, not a shift of the whole image.
constexpr double kMaxMeanDifference = 0.15;

// Pixels are stored packed with no row padding, in the same layout as TurboImage, so the two
// buffers can be compared index by index. Rows are appended as they arrive, so a decode that stops
// early leaves a shorter buffer.
struct Decoded {
  int error = 0;      // decoder error code, 0 when fine
  int result = 0;     // last result of begin/decode
  int width = 0;
  int height = 0;
  int channels = 0;   // 1 grey, 3 RGB (the unused fourth byte dropped)
  // One entry per row delivered, so its size is the row count that expectMatchesTurbo compares
  // with the image height.
  std::vector<unsigned> rowLengths;
  Bytes pixels;
};

// Runs one complete decode. A failure in begin returns early with the dimensions already set and
// no pixels. Otherwise result holds the code that ended the row loop, 1 after the last row, and
// pixels holds what came out before it.
Decoded decodeOurs(const Bytes& data) {
  Decoded out;
  jpeg_decoder_mem_stream stream(data.data(), static_cast<unsigned>(data.size()));
  jpeg_decoder decoder(&stream);
  out.width = decoder.get_width();
  out.height = decoder.get_height();
  out.result = decoder.begin();
  if (out.result != 0) {
    out.error = decoder.get_error_code();
    return out;
  }
  // The decoder hands out 1 byte per grey pixel or 4 per colour pixel, while the reference has 3
  // per colour pixel, hence separate counts for stepping and for copying.
  const int bpp = decoder.get_bytes_per_pixel();
  out.channels = bpp == 1 ? 1 : 3;
  // decode returns 0 for each row delivered, so any other value ends the loop, and it is kept in
  // out.result for the caller to tell the normal end from an error.
  for (;;) {
    void* row = nullptr;
    unsigned length = 0;
    out.result = decoder.decode(&row, &length);
    if (out.result != 0) break;
    out.rowLengths.push_back(length);
    const auto* bytes = static_cast<const unsigned char*>(row);
    // Step by bpp but copy only channels bytes. With bpp 4, pixel 2 comes from bytes 8, 9 and 10,
    // and byte 11 is skipped.
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < out.channels; ++c) out.pixels.push_back(bytes[x * bpp + c]);
  }
  out.error = decoder.get_error_code();
  return out;
}

struct TurboImage {
  bool ok = false;
  int width = 0;
  int height = 0;
  int channels = 0;
  Bytes pixels;
};

// Produces the reference pixels. ok stays false if either the header or the body is rejected, and
// the handle is destroyed on both paths.
TurboImage decodeTurbo(const Bytes& data) {
  TurboImage out;
  tjhandle handle = tjInitDecompress();
  int subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(handle, data.data(), data.size(), &out.width, &out.height,
                          &subsamp, &colorspace) == 0) {
    // The channel count follows the file's own colourspace, so a grey file is compared as one
    // channel instead of being expanded to RGB.
    const bool grey = colorspace == TJCS_GRAY;
    out.channels = grey ? 1 : 3;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * out.channels);
    // The pitch of 0 means tightly packed rows, which matches the size allocated above. Both flags
    // matter for the tolerances: FASTUPSAMPLE replicates chroma instead of smoothing it, and
    // ACCURATEDCT selects the slow integer IDCT. Dropping either would compare two different
    // algorithms.
    out.ok = tjDecompress2(handle, data.data(), data.size(), out.pixels.data(), out.width,
                           0, out.height, grey ? TJPF_GRAY : TJPF_RGB,
                           TJFLAG_FASTUPSAMPLE | TJFLAG_ACCURATEDCT) == 0;
  }
  tjDestroy(handle);
  return out;
}

// Smooth gradients with some texture, so every coefficient band is used.
Bytes makeContent(int width, int height, int channels, unsigned seed = 1) {
  Bytes pixels(static_cast<size_t>(width) * height * channels);
  // The content depends on nothing but the arguments, so a failing case can be reproduced exactly.
  // Unsigned arithmetic wraps, which the generator below relies on.
  unsigned state = seed * 2654435761u + 12345u;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        state = state * 1664525u + 1013904223u;
        // Each channel gets its own slope. The factor 5 - c stays positive for the at most four
        // channels used here, so v starts in 0..255. At x = 10, y = 4, c = 0 it is 30 + 20 = 50,
        // and neither condition below changes it.
        int v = (x * (3 + c) + y * (5 - c)) % 256;
        // A third of the 7x5 cells get noise of 0 to 63 from the top six bits of the state. The
        // low bits of such a generator repeat with short periods and would draw patterns. The mask
        // wraps the sum back into a byte.
        if (((x / 7) + (y / 5)) % 3 == 0) v = (v + static_cast<int>(state >> 26)) & 255;
        // Inverting every other 16x16 tile puts hard edges on block boundaries.
        if ((x / 16 + y / 16) % 2) v = 255 - v;
        pixels[(static_cast<size_t>(y) * width + x) * channels + c] = static_cast<unsigned char>(v);
      }
  return pixels;
}

// Returns an empty vector when compression fails. expectMatchesTurbo turns that into a test
// failure through its check for non-empty input.
Bytes encodeTurbo(int width, int height, int subsamp, bool progressive, int quality = 85,
                  unsigned seed = 1) {
  const bool grey = subsamp == TJSAMP_GRAY;
  Bytes pixels = makeContent(width, height, grey ? 1 : 3, seed);
  tjhandle handle = tjInitCompress();
  // Starting from a null pointer lets TurboJPEG allocate the output itself, so the buffer belongs
  // to it and has to go back through tjFree once it has been copied.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  int flags = TJFLAG_ACCURATEDCT | (progressive ? TJFLAG_PROGRESSIVE : 0);
  int rc = tjCompress2(handle, pixels.data(), width, 0, height, grey ? TJPF_GRAY : TJPF_RGB,
                       &jpeg, &size, subsamp, quality, flags);
  Bytes out;
  if (rc == 0) out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

// libjpeg's own API for what TurboJPEG cannot ask for: restart intervals,
// scan scripts and odd component counts.
struct LibjpegOptions {
  int components = 3;
  J_COLOR_SPACE colorSpace = JCS_YCbCr;
  // Sampling factors of the first component. The encoder below forces the others to 1, so 1x1
  // gives 4:4:4 and 2x2 gives 4:2:0.
  int lumaH = 1;
  int lumaV = 1;
  int restartInterval = 0;
  bool separateScans = false; // one sequential scan per component
  bool progressive = false;
};

// The order of the setup calls matters: the error manager before anything that can fail, the image
// description before the defaults that depend on it, and the colourspace before the sampling
// factors, which it resets.
Bytes encodeLibjpeg(int width, int height, const LibjpegOptions& o) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The standard error manager exits the process on a fatal error, so there is no return code to
  // check in the calls below.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = o.components;
  // YCbCr files are fed RGB and converted by libjpeg. The other colourspaces take the samples as
  // they are, so input and file colourspace are equal.
  cinfo.in_color_space =
      (o.colorSpace == JCS_YCbCr || o.colorSpace == JCS_RGB) ? JCS_RGB : o.colorSpace;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, o.colorSpace);
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_set_quality(&cinfo, 80, TRUE);
  cinfo.comp_info[0].h_samp_factor = o.lumaH;
  cinfo.comp_info[0].v_samp_factor = o.lumaV;
  for (int c = 1; c < cinfo.num_components; ++c)
    cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  // Counted in MCUs; 0 writes no restart markers.
  cinfo.restart_interval = static_cast<unsigned>(o.restartInterval);
  // cinfo.scan_info keeps a pointer to this table and does not copy it, so it must outlive the
  // block that fills it. Four entries cover the largest component count used here.
  static jpeg_scan_info separate[4];
  if (o.separateScans) {
    for (int c = 0; c < cinfo.num_components; ++c) {
      separate[c].comps_in_scan = 1;
      separate[c].component_index[0] = c;
      // A sequential scan has to carry the full coefficient band 0..63 without successive
      // approximation.
      separate[c].Ss = 0;
      separate[c].Se = 63;
      separate[c].Ah = separate[c].Al = 0;
    }
    cinfo.scan_info = separate;
    cinfo.num_scans = cinfo.num_components;
  }
  // This installs its own scan script and so replaces the one above: progressive wins if both
  // options are set. It chooses the script from the components and colourspace, which must be
  // final by now.
  if (o.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  Bytes pixels = makeContent(width, height, o.components, 7);
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &pixels[static_cast<size_t>(cinfo.next_scanline) * width * o.components];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // buffer and size hold their final values only after jpeg_finish_compress. The memory
  // destination allocates with malloc and leaves the result to the caller, hence the copy followed
  // by free.
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

struct Difference {
  int worst = 0;
  double mean = 0.0;
};

Difference difference(const Decoded& ours, const TurboImage& turbo) {
  Difference d;
  // Buffers of different sizes, or empty ones, cannot be compared. The value 1 << 20 is far above
  // the 255 that two bytes can differ by, so the check on worst is sure to fail; mean stays 0 in
  // that case.
  if (ours.pixels.size() != turbo.pixels.size() || ours.pixels.empty()) {
    d.worst = 1 << 20;
    return d;
  }
  double sum = 0.0;
  for (size_t i = 0; i < ours.pixels.size(); ++i) {
    const int delta = std::abs(int(ours.pixels[i]) - int(turbo.pixels[i]));
    d.worst = std::max(d.worst, delta);
    sum += delta;
  }
  // The mean is taken over samples, not pixels: 15 samples in 100 that are off by one give 0.15,
  // exactly the limit.
  d.mean = sum / static_cast<double>(ours.pixels.size());
  return d;
}

// The ASSERT macros return from this helper only, so a calling loop goes on with its next image.
// The trace text names the image in each failure message.
void expectMatchesTurbo(const Bytes& jpeg, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_FALSE(jpeg.empty());
  TurboImage turbo = decodeTurbo(jpeg);
  ASSERT_TRUE(turbo.ok);
  Decoded ours = decodeOurs(jpeg);
  // 1 is the end-of-image code, so this demands that the decode ran through to the end before any
  // pixels are compared.
  ASSERT_EQ(ours.result, 1) << "error " << ours.error;
  EXPECT_EQ(ours.error, 0);
  EXPECT_EQ(ours.width, turbo.width);
  EXPECT_EQ(ours.height, turbo.height);
  EXPECT_EQ(ours.channels, turbo.channels);
  EXPECT_EQ(ours.rowLengths.size(), static_cast<size_t>(turbo.height));
  const Difference d = difference(ours, turbo);
  EXPECT_LE(d.worst, ours.channels == 1 ? kMaxGreyDifference : kMaxColourDifference);
  EXPECT_LE(d.mean, kMaxMeanDifference);
}

// A file that cannot be opened gives an empty vector, the same as an empty file. The real-file
// test relies on this to detect absent files.
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the offset of the 0xFF byte, so callers add 2 for the segment length and 4 for the first
// payload byte. It compares byte pairs and does not follow segment lengths. Testing i + 1 against
// the size also copes with empty data.
size_t findMarker(const Bytes& data, unsigned char code, size_t from = 0) {
  for (size_t i = from; i + 1 < data.size(); ++i)
    if (data[i] == 0xFF && data[i + 1] == code) return i;
  return std::string::npos;
}

} // namespace

// --- libjpeg-turbo encodes, both decode -------------------------------------

struct TurboCase {
  int subsamp;
  bool progressive;
  int width;
  int height;
};

class JpegDecoderTurboTest : public ::testing::TestWithParam<TurboCase> {};

TEST_P(JpegDecoderTurboTest, MatchesLibjpegTurbo) {
  const TurboCase c = GetParam();
  expectMatchesTurbo(encodeTurbo(c.width, c.height, c.subsamp, c.progressive),
                     std::to_string(c.width) + "x" + std::to_string(c.height));
}

// Five samplings, two modes and five sizes give 50 cases. With the 16x16 MCU of 4:2:0, 16x16 fills
// one MCU exactly, while 33x17 needs 3x2 of them with a single pixel column and row in the last
// ones.
std::vector<TurboCase> turboCases() {
  std::vector<TurboCase> cases;
  const int subsamps[] = {TJSAMP_444, TJSAMP_422, TJSAMP_440, TJSAMP_420, TJSAMP_GRAY};
  const int sizes[][2] = {{1, 1}, {10, 7}, {16, 16}, {33, 17}, {257, 129}};
  for (int s : subsamps)
    for (bool progressive : {false, true})
      for (const auto& size : sizes) cases.push_back({s, progressive, size[0], size[1]});
  return cases;
}

std::string turboCaseName(const ::testing::TestParamInfo<TurboCase>& info) {
  // Indexed directly by the TJSAMP value, so the order must follow that enum, where grey comes
  // before 4:4:0. The 4:2:0 progressive case of 33x17 becomes S420Progressive33x17. Test names
  // must be unique and free of punctuation.
  static const char* const names[] = {"S444", "S422", "S420", "Grey", "S440", "S411"};
  return std::string(names[info.param.subsamp]) +
         (info.param.progressive ? "Progressive" : "Baseline") +
         std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

INSTANTIATE_TEST_SUITE_P(Encoded, JpegDecoderTurboTest, ::testing::ValuesIn(turboCases()),
                         turboCaseName);

TEST(JpegDecoderTest, LowAndHighQualityMatch) {
  // Quality 5 quantises most detail away, while 100 uses steps of 1 and so gives large
  // coefficients and long codes.
  for (int quality : {5, 50, 100}) {
    expectMatchesTurbo(encodeTurbo(64, 48, TJSAMP_420, false, quality),
                       "baseline q" + std::to_string(quality));
    expectMatchesTurbo(encodeTurbo(64, 48, TJSAMP_420, true, quality),
                       "progressive q" + std::to_string(quality));
  }
}

TEST(JpegDecoderTest, RestartIntervalsMatch) {
  // With 2x2 luma, 75x45 is 5x3 = 15 MCUs. Interval 1 puts 14 markers in the sequential scan, so
  // their numbers wrap past 7; interval 7 restarts after MCUs 7 and 14 and leaves a short last
  // run. In progressive AC scans the interval counts single blocks instead.
  for (int interval : {1, 3, 7}) {
    LibjpegOptions o;
    o.restartInterval = interval;
    o.lumaH = o.lumaV = 2;
    expectMatchesTurbo(encodeLibjpeg(75, 45, o), "sequential dri " + std::to_string(interval));
    o.progressive = true;
    expectMatchesTurbo(encodeLibjpeg(75, 45, o), "progressive dri " + std::to_string(interval));
  }
}

TEST(JpegDecoderTest, SequentialFrameInSeveralScansDecodesWhole) {
  // One scan per component: the first scan alone would leave the image
  // without chroma.
  LibjpegOptions o;
  o.separateScans = true;
  // With luma 2 a scan of its own covers fewer blocks than an interleaved one. At 50x30 it has 7x4
  // = 28 luma blocks, where 4x2 MCUs of four would hold 32, so the decoder must not assume padding
  // blocks are present.
  for (int luma : {1, 2}) {
    o.lumaH = o.lumaV = luma;
    Bytes jpeg = encodeLibjpeg(50, 30, o);
    int scans = 0;
    for (size_t at = findMarker(jpeg, 0xDA); at != std::string::npos;
         at = findMarker(jpeg, 0xDA, at + 2))
      ++scans;
    // Confirms that the encoder really wrote one scan per component; an interleaved file would
    // pass the comparison without testing anything new.
    ASSERT_EQ(scans, 3);
    expectMatchesTurbo(jpeg, "separate scans, luma " + std::to_string(luma));
  }
}

TEST(JpegDecoderTest, AdobeRgbFramesAreNotTakenForYCbCr) {
  // libjpeg marks an RGB frame with an Adobe segment (transform 0) and the
  // component names R, G, B.
  LibjpegOptions o;
  o.colorSpace = JCS_RGB;
  Bytes jpeg = encodeLibjpeg(33, 21, o);
  // Without the Adobe segment this would not exercise the case, so its presence is checked first.
  ASSERT_NE(findMarker(jpeg, 0xEE), std::string::npos);
  expectMatchesTurbo(jpeg, "Adobe RGB");
  o.progressive = true;
  expectMatchesTurbo(encodeLibjpeg(33, 21, o), "Adobe RGB progressive");
}

TEST(JpegDecoderTest, SequentialFrameMissingAComponentScanIsRefused) {
  LibjpegOptions o;
  o.separateScans = true;
  Bytes jpeg = encodeLibjpeg(24, 24, o);
  // Cut the stream after the second scan's data and end it there.
  size_t third = findMarker(jpeg, 0xDA, findMarker(jpeg, 0xDA, findMarker(jpeg, 0xDA) + 2) + 2);
  ASSERT_NE(third, std::string::npos);
  jpeg.resize(third);
  // A proper end marker is put back so that the stream ends normally and the missing third
  // component is the only thing left to report.
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  Decoded ours = decodeOurs(jpeg);
  EXPECT_EQ(ours.result, -1);
  EXPECT_EQ(ours.error, jpeg_decoder::INCOMPLETE_SCANS);
}

// --- real files from Debian packages ----------------------------------------

struct RealFile {
  const char* path;
  const char* kind;
  bool required; // installed by scripts/deps, so its absence is a failure
};

// imagemagick-6-doc and qtbase5-dev (scripts/deps) ship these; nodejs,
// when present, adds a progressive file with separate DC scans.
const RealFile kRealFiles[] = {
    {"/usr/share/doc/imagemagick-6-common/html/images/objects.jpg", "grey baseline", true},
    {"/usr/share/doc/imagemagick-6-common/html/images/rose.jpg", "4:2:0 baseline, partial MCUs", true},
    {"/usr/share/doc/imagemagick-6-common/html/images/bluebells_log.jpg", "4:2:0 baseline", true},
    {"/usr/share/doc/imagemagick-6-common/html/images/logo.jpg", "4:4:4 baseline", true},
    {"/usr/share/doc/imagemagick-6-common/html/images/background.jpg", "4:4:4 baseline 1 wide", true},
    {"/usr/share/doc/imagemagick-6-common/html/images/wizard.jpg", "4:4:4 progressive", true},
    {"/usr/share/qt5/doc/global/template/images/Qt-header-bg.jpg", "4:4:4 baseline, Exif", true},
    {"/usr/share/doc/nodejs/full-white-stripe.jpg", "progressive, separate DC scans", false},
};

TEST(JpegDecoderTest, RealFilesFromDebianPackagesMatch) {
  int checked = 0;
  for (const RealFile& file : kRealFiles) {
    Bytes data = readFile(file.path);
    // Absence counts as a failure only for required files; the optional one is reported on stdout
    // and skipped.
    if (data.empty()) {
      EXPECT_FALSE(file.required) << file.path << " is missing: run scripts/deps";
      if (!file.required)
        std::printf("skipping %s (%s): file not present\n", file.path, file.kind);
      continue;
    }
    expectMatchesTurbo(data, std::string(file.path) + " (" + file.kind + ")");
    ++checked;
  }
  // Seven is the number of required entries in kRealFiles; keep the two in step when adding or
  // removing one.
  EXPECT_GE(checked, 7);
}

// --- rows and end -------------------------------------------------------------

TEST(JpegDecoderTest, RowLengthsAndEnd) {
  for (int subsamp : {TJSAMP_GRAY, TJSAMP_420}) {
    Bytes jpeg = encodeTurbo(10, 9, subsamp, false);
    jpeg_decoder_mem_stream stream(jpeg.data(), static_cast<unsigned>(jpeg.size()));
    jpeg_decoder decoder(&stream);
    ASSERT_EQ(decoder.begin(), 0);
    // A second begin must succeed as well and, as the row count below shows, must not use up a
    // row.
    EXPECT_EQ(decoder.begin(), 0);
    // Colour rows are 10 * 4 = 40 bytes: the length covers the image width, not the 16 pixels of
    // the padded MCU.
    const unsigned expected = subsamp == TJSAMP_GRAY ? 10u : 40u;
    for (int row = 0; row < 9; ++row) {
      void* line = nullptr;
      unsigned length = 0;
      ASSERT_EQ(decoder.decode(&line, &length), 0);
      EXPECT_EQ(length, expected);
    }
    void* line = nullptr;
    unsigned length = 0;
    EXPECT_EQ(decoder.decode(&line, &length), 1);
    // The end code must repeat on further calls.
    EXPECT_EQ(decoder.decode(&line, &length), 1);
  }
}

TEST(JpegDecoderTest, DecodeBeforeBeginFails) {
  Bytes jpeg = encodeTurbo(8, 8, TJSAMP_444, false);
  jpeg_decoder_mem_stream stream(jpeg.data(), static_cast<unsigned>(jpeg.size()));
  jpeg_decoder decoder(&stream);
  void* line = nullptr;
  unsigned length = 0;
  EXPECT_EQ(decoder.decode(&line, &length), -1);
}

TEST(JpegDecoderTest, MissingEndOfImageDecodesNormally) {
  Bytes jpeg = encodeTurbo(40, 24, TJSAMP_420, false);
  Decoded whole = decodeOurs(jpeg);
  // The last two bytes must be the end marker, or the cut below would remove entropy data instead.
  ASSERT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  ASSERT_EQ(jpeg[jpeg.size() - 1], 0xD9);
  jpeg.resize(jpeg.size() - 2);
  Decoded cut = decodeOurs(jpeg);
  EXPECT_EQ(cut.result, 1);
  EXPECT_EQ(cut.pixels, whole.pixels);
}

TEST(JpegDecoderTest, TruncatedEntropyDataStaysInsideTheStream) {
  for (bool progressive : {false, true}) {
    Bytes jpeg = encodeTurbo(96, 96, TJSAMP_420, progressive);
    // The cuts fall in the middle, at three quarters and 40 bytes before the end.
    for (size_t keep : {jpeg.size() / 2, jpeg.size() * 3 / 4, jpeg.size() - 40}) {
      // An exactly sized heap copy, so a sanitizer build catches any over-read.
      std::unique_ptr<unsigned char[]> copy(new unsigned char[keep]);
      std::memcpy(copy.get(), jpeg.data(), keep);
      jpeg_decoder_mem_stream stream(copy.get(), static_cast<unsigned>(keep));
      jpeg_decoder decoder(&stream);
      int rows = 0;
      int result = decoder.begin();
      void* line = nullptr;
      unsigned length = 0;
      while (result == 0 && (result = decoder.decode(&line, &length)) == 0) ++rows;
      // Either all rows come out (decoded from 1-bits) or an error is
      // reported; never anything else.
      EXPECT_TRUE(result == 1 || result == -1 || result == jpeg_decoder::DECODE_ERROR)
          << result;
      // The end code is acceptable only with a full set of rows, so a decoder cannot pass off a
      // short picture as complete.
      if (result == 1) {
        EXPECT_EQ(rows, 96);
      }
    }
  }
}

// --- memory kept between decodes ---------------------------------------------

namespace {

// Begins and reads at most `rows` rows, then drops the decoder.
int readRows(const Bytes& data, int rows) {
  jpeg_decoder_mem_stream stream(data.data(), static_cast<unsigned>(data.size()));
  jpeg_decoder decoder(&stream);
  int result = decoder.begin();
  void* line = nullptr;
  unsigned length = 0;
  // Stops at the first non-zero code. Returning destroys the decoder, possibly with rows still
  // unread, which is the state the test below wants to leave behind.
  for (int row = 0; result == 0 && row < rows; ++row) result = decoder.decode(&line, &length);
  return result;
}

// A new thread starts without a coefficient store from earlier decodes, so its result serves as
// the reference. The join makes writing to out by reference valid.
Decoded decodeOnFreshThread(const Bytes& data) {
  Decoded out;
  std::thread([&] { out = decodeOurs(data); }).join();
  return out;
}

} // namespace

TEST(JpegDecoderTest, KeptCoefficientsDoNotReachTheNextPicture) {
  // The thread keeps its coefficient store from decode to decode. A busy,
  // finely quantised picture fills most of it; the coarse ones that follow
  // leave most coefficients zero, so anything left over would show.
  const Bytes busy = encodeTurbo(96, 64, TJSAMP_444, true, 100, 3);
  const Bytes coarse = encodeTurbo(96, 64, TJSAMP_444, true, 10, 4);
  const Bytes smaller = encodeTurbo(40, 24, TJSAMP_420, true, 30, 5);
  LibjpegOptions separate;
  separate.separateScans = true;
  const Bytes severalScans = encodeLibjpeg(96, 64, separate);
  // A later scan naming an unknown component: the decode fails after the
  // earlier scans have filled the store.
  Bytes failing = busy;
  const size_t thirdScan =
      findMarker(failing, 0xDA, findMarker(failing, 0xDA, findMarker(failing, 0xDA) + 2) + 2);
  ASSERT_NE(thirdScan, std::string::npos);
  // After the marker come two length bytes and the component count, so offset 5 is the first
  // component id. The frame does not declare 0x77.
  failing[thirdScan + 5] = 0x77;
  // Makes sure the patched file fails at the intended point, since an earlier failure would not
  // leave a filled store.
  ASSERT_EQ(decodeOurs(failing).error, jpeg_decoder::BAD_SOS_COMP_ID);

  struct Picture {
    const char* name;
    const Bytes* data;
    Decoded alone; // decoded where nothing was kept before
  };
  Picture pictures[] = {{"coarse", &coarse, {}},
                        {"smaller", &smaller, {}},
                        {"several scans", &severalScans, {}}};
  for (Picture& picture : pictures) {
    picture.alone = decodeOnFreshThread(*picture.data);
    ASSERT_EQ(picture.alone.result, 1) << picture.name;
  }

  // What the thread did last: everything read, a few rows read, a failure.
  const struct {
    const char* name;
    const Bytes* data;
    int rows;
  } before[] = {{"busy read out", &busy, 64}, {"busy read in part", &busy, 3},
                {"busy failing", &failing, 64}, {"several scans in part", &severalScans, 1}};
  // All 4 * 3 combinations run on one thread, because the store has to survive from one decode to
  // the next. The trace is set inside the lambda since gtest keeps traces per thread.
  std::thread([&] {
    for (const auto& last : before)
      for (const Picture& picture : pictures) {
        SCOPED_TRACE(std::string(picture.name) + " after " + last.name);
        // Leaves the store in the state under test; its result does not matter here.
        readRows(*last.data, last.rows);
        const Decoded next = decodeOurs(*picture.data);
        EXPECT_EQ(next.result, 1);
        EXPECT_EQ(next.pixels, picture.alone.pixels);
        // Twice in a row: the second finds the store the first read out.
        EXPECT_EQ(decodeOurs(*picture.data).pixels, picture.alone.pixels);
      }
  }).join();
}

// --- errors -------------------------------------------------------------------

namespace {

// Offset of the SOF0/SOF2 segment's marker.
size_t sofAt(const Bytes& jpeg) {
  size_t at = findMarker(jpeg, 0xC0);
  return at == std::string::npos ? findMarker(jpeg, 0xC2) : at;
}

// The filler byte 0x11 cannot form a marker, so the first 0xFF is still the one in the real file.
Bytes withJunkPrefix(const Bytes& jpeg, size_t junk) {
  Bytes out(junk, 0x11);
  out.insert(out.end(), jpeg.begin(), jpeg.end());
  return out;
}

} // namespace

TEST(JpegDecoderTest, StartOfImageIsFoundWithinTheFirstBytes) {
  Bytes jpeg = encodeTurbo(16, 16, TJSAMP_444, false);
  // 300 bytes of junk lie within the search range and 600 lie beyond it, so the two calls bracket
  // the limit without fixing its exact value.
  Decoded near = decodeOurs(withJunkPrefix(jpeg, 300));
  EXPECT_EQ(near.result, 1);
  EXPECT_EQ(near.pixels, decodeOurs(jpeg).pixels);
  Decoded far = decodeOurs(withJunkPrefix(jpeg, 600));
  EXPECT_EQ(far.result, -1);
  EXPECT_EQ(far.error, jpeg_decoder::NOT_JPEG);
}

struct ErrorCase {
  const char* name;
  int expected;
  // A plain function pointer, which the capture-free lambdas below convert to. Each file is
  // therefore built when its case runs, not during static initialisation.
  Bytes (*make)();
};

// Offsets count from the 0xFF of the marker: 1 code, 2-3 length, 4 precision, 5-6 height, 7-8
// width, 9 component count, then id, sampling and quantisation table for each component. Luma
// sampling is thus at 11 and the first chroma sampling at 14. With three components the correct
// length is 8 + 3 * 3 = 17.
Bytes patchedSof(int offset, unsigned char value) {
  Bytes jpeg = encodeTurbo(16, 16, TJSAMP_420, false);
  jpeg[sofAt(jpeg) + offset] = value;
  return jpeg;
}

const ErrorCase kErrorCases[] = {
    {"width 8193", jpeg_decoder::BAD_WIDTH,
     [] {
       // The width is big-endian over two bytes: 0x20 and 0x01 make 0x2001 = 8193.
       Bytes j = patchedSof(7, 0x20);
       j[sofAt(j) + 8] = 0x01;
       return j;
     }},
    {"height 0", jpeg_decoder::BAD_HEIGHT,
     [] {
       Bytes j = patchedSof(5, 0);
       j[sofAt(j) + 6] = 0;
       return j;
     }},
    {"precision 12", jpeg_decoder::BAD_PRECISION, [] { return patchedSof(4, 12); }},
    {"five components", jpeg_decoder::TOO_MANY_COMPONENTS, [] { return patchedSof(9, 5); }},
    {"SOF length", jpeg_decoder::BAD_SOF_LENGTH, [] { return patchedSof(3, 18); }},
    {"SOF9 arithmetic", jpeg_decoder::NO_ARITHMETIC_SUPPORT, [] { return patchedSof(1, 0xC9); }},
    {"SOF3 lossless", jpeg_decoder::UNSUPPORTED_MARKER, [] { return patchedSof(1, 0xC3); }},
    {"luma 1x3", jpeg_decoder::UNSUPPORTED_SAMP_FACTORS, [] { return patchedSof(11, 0x13); }},
    {"chroma 2x1", jpeg_decoder::UNSUPPORTED_SAMP_FACTORS, [] { return patchedSof(14, 0x21); }},
    {"four components", jpeg_decoder::UNSUPPORTED_COLORSPACE,
     [] {
       LibjpegOptions o;
       o.components = 4;
       o.colorSpace = JCS_CMYK;
       return encodeLibjpeg(16, 16, o);
     }},
    {"progressive four components", jpeg_decoder::UNSUPPORTED_COLORSPACE,
     [] {
       LibjpegOptions o;
       o.components = 4;
       o.colorSpace = JCS_CMYK;
       o.progressive = true;
       return encodeLibjpeg(16, 16, o);
     }},
    {"two components", jpeg_decoder::UNSUPPORTED_COLORSPACE,
     [] {
       LibjpegOptions o;
       o.components = 2;
       // JCS_UNKNOWN lets libjpeg write a component count that has no colour meaning.
       o.colorSpace = JCS_UNKNOWN;
       return encodeLibjpeg(16, 16, o);
     }},
    {"restart out of order", jpeg_decoder::BAD_RESTART_MARKER,
     [] {
       LibjpegOptions o;
       o.restartInterval = 1;
       Bytes j = encodeLibjpeg(32, 16, o);
       // With 1x1 sampling and interval 1, a restart follows the first 8x8 MCU. The first marker
       // must be RST0, and the patch turns it into RST1.
       size_t rst = findMarker(j, 0xD0);
       j[rst + 1] = 0xD1;
       return j;
     }},
    {"scan names unknown component", jpeg_decoder::BAD_SOS_COMP_ID,
     [] {
       Bytes j = encodeTurbo(16, 16, TJSAMP_420, false);
       j[findMarker(j, 0xDA) + 5] = 9;
       return j;
     }},
    {"Huffman table index 8", jpeg_decoder::BAD_DHT_INDEX,
     [] {
       Bytes j = encodeTurbo(16, 16, TJSAMP_420, false);
       // Offset 4 holds the table class in the high nibble and the id in the low one. 0x20 gives
       // class 2, while only 0 (DC) and 1 (AC) exist.
       j[findMarker(j, 0xC4) + 4] = 0x20;
       return j;
     }},
    {"quantisation table 4", jpeg_decoder::BAD_DQT_TABLE,
     [] {
       Bytes j = encodeTurbo(16, 16, TJSAMP_420, false);
       // The low nibble is the table id, which may be 0 to 3.
       j[findMarker(j, 0xDB) + 4] = 0x04;
       return j;
     }},
    {"restart interval length", jpeg_decoder::BAD_DRI_LENGTH,
     [] {
       LibjpegOptions o;
       o.restartInterval = 2;
       Bytes j = encodeLibjpeg(16, 16, o);
       // Offset 3 is the low byte of the segment length, which is 4 in any valid DRI segment.
       j[findMarker(j, 0xDD) + 3] = 5;
       return j;
     }},
    {"DAC marker", jpeg_decoder::NO_ARITHMETIC_SUPPORT,
     [] {
       Bytes j = encodeTurbo(16, 16, TJSAMP_420, false);
       // Only the marker code changes, so the quantisation segment now announces arithmetic
       // conditioning.
       j[findMarker(j, 0xDB) + 1] = 0xCC;
       return j;
     }},
    {"no start of image", jpeg_decoder::NOT_JPEG, [] { return Bytes(1000, 0x42); }},
};

TEST(JpegDecoderTest, MalformedHeadersReportTheirCodes) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    Bytes jpeg = c.make();
    Decoded ours = decodeOurs(jpeg);
    // Either failure code is accepted, since some cases fail in begin and others may fail while
    // rows are read. The error code is what identifies the cause.
    EXPECT_NE(ours.result, 1);
    EXPECT_NE(ours.result, 0);
    EXPECT_EQ(ours.error, c.expected);
  }
}

TEST(JpegDecoderTest, EmptyOrNullStreamFails) {
  jpeg_decoder_mem_stream empty;
  jpeg_decoder decoder(&empty);
  EXPECT_EQ(decoder.begin(), -1);
  EXPECT_EQ(decoder.get_error_code(), jpeg_decoder::STREAM_READ);
  jpeg_decoder none(nullptr);
  EXPECT_EQ(none.begin(), -1);
}

TEST(JpegDecoderTest, MemoryStreamReportsItsEnd) {
  const unsigned char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  jpeg_decoder_mem_stream stream(data, 10);
  unsigned char buffer[16];
  bool end = false;
  EXPECT_EQ(stream.read(buffer, 4, &end), 4);
  EXPECT_FALSE(end);
  EXPECT_EQ(stream.read(buffer, 6, &end), 6);
  // The flag is raised by the read that takes the last byte (4 + 6 = 10), not by the next one that
  // finds nothing.
  EXPECT_TRUE(end);
  // Cleared so that the next check proves the empty read sets the flag itself.
  end = false;
  EXPECT_EQ(stream.read(buffer, 6, &end), 0);
  EXPECT_TRUE(end);
}

TEST(JpegDecoderTest, DecodeIntoWritesExactlyTheRow) {
  for (int subsamp : {TJSAMP_GRAY, TJSAMP_444, TJSAMP_422, TJSAMP_420})
    for (int width : {1, 7, 8, 9, 15, 17, 31}) {
      SCOPED_TRACE(std::to_string(subsamp) + " width " + std::to_string(width));
      Bytes jpeg = encodeTurbo(width, 5, subsamp, subsamp == TJSAMP_422);
      jpeg_decoder_mem_stream streamA(jpeg.data(), static_cast<unsigned>(jpeg.size()));
      jpeg_decoder_mem_stream streamB(jpeg.data(), static_cast<unsigned>(jpeg.size()));
      // Two decoders read the same file in step: a supplies the expected row through decode, b
      // writes it into the caller's buffer.
      jpeg_decoder a(&streamA), b(&streamB);
      ASSERT_EQ(a.begin(), 0);
      ASSERT_EQ(b.begin(), 0);
      const unsigned rowBytes = static_cast<unsigned>(width * a.get_bytes_per_pixel());
      unsigned char tooSmall[1];
      // A capacity one byte short must be refused without using up a row: b's first row is still
      // compared with a's first row below.
      EXPECT_EQ(b.decode_into(tooSmall, rowBytes - 1), -1);
      for (int row = 0; row < 5; ++row) {
        void* line = nullptr;
        unsigned length = 0;
        ASSERT_EQ(a.decode(&line, &length), 0);
        // The 8 extra bytes hold a known pattern that reveals any write past the row.
        Bytes into(rowBytes + 8, 0xAB);
        ASSERT_EQ(b.decode_into(into.data(), rowBytes), 0);
        const auto* bytes = static_cast<const unsigned char*>(line);
        EXPECT_EQ(Bytes(into.begin(), into.begin() + rowBytes), Bytes(bytes, bytes + rowBytes));
        // Nothing past the row; colour pixels are opaque.
        EXPECT_EQ(Bytes(into.begin() + rowBytes, into.end()), Bytes(8, 0xAB));
        if (a.get_bytes_per_pixel() == 4) {
          for (int x = 0; x < width; ++x) EXPECT_EQ(into[x * 4 + 3], 255);
        }
      }
      Bytes into(rowBytes);
      EXPECT_EQ(b.decode_into(into.data(), rowBytes), 1);
    }
}

TEST(JpegDecoderTest, EveryPrefixAndFlippedByteIsSafe) {
  for (bool progressive : {false, true}) {
    const Bytes good = encodeTurbo(24, 16, TJSAMP_420, progressive, 75);
    auto run = [](const Bytes& data) {
      // Exactly sized, so a sanitizer build catches any read past the end.
      std::unique_ptr<unsigned char[]> copy(new unsigned char[data.size() ? data.size() : 1]);
      if (!data.empty()) std::memcpy(copy.get(), data.data(), data.size());
      jpeg_decoder_mem_stream stream(copy.get(), static_cast<unsigned>(data.size()));
      jpeg_decoder decoder(&stream);
      int result = decoder.begin();
      int rows = 0;
      void* line = nullptr;
      unsigned length = 0;
      while (result == 0 && (result = decoder.decode(&line, &length)) == 0) ++rows;
      EXPECT_TRUE(result == 1 || result == -1 || result == jpeg_decoder::DECODE_ERROR);
      if (result == 1) {
        // Compared with the decoder's own height, not with 16, because a flipped header byte may
        // change the height.
        EXPECT_EQ(rows, decoder.get_height());
      }
    };
    // Runs from the empty prefix up to and including the complete file.
    for (size_t keep = 0; keep <= good.size(); ++keep) run(Bytes(good.begin(), good.begin() + keep));
    for (size_t at = 0; at < good.size(); ++at)
      for (unsigned char x : {0x01, 0x10, 0xFF}) {
        Bytes bad = good;
        // The masks flip the lowest bit, bit 4 or the whole byte, so both nibbles of packed header
        // fields get changed.
        bad[at] ^= x;
        run(bad);
      }
  }
}
