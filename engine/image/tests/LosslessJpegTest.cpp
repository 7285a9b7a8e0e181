// The lossless JPEG height-tile decoder, on streams from the small encoder
// in tests/support (libjpeg-turbo 2.1 has no lossless mode): either from
// samples, or from explicit differences so that the expected samples are
// worked out by hand and do not depend on the encoder's own predictor code.

#include "engine/image/LosslessJpegDecoder.h"
#include "engine/image/ImageLimits.h"

#include "tests/support/LogCapture.h"
#include "tests/support/LosslessJpegWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::ljpeg::Bytes;
using testsupport::ljpeg::Options;
using testsupport::ljpeg::encodeDifferences;
using testsupport::ljpeg::encodeSamples;

std::vector<uint16_t> heights(int width, int height, int components, unsigned seed) {
  std::vector<uint16_t> out(static_cast<size_t>(width) * height * components);
  unsigned state = seed;
  for (size_t i = 0; i < out.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const size_t pixel = i / components;
    const int x = static_cast<int>(pixel % width), y = static_cast<int>(pixel / width);
    out[i] = static_cast<uint16_t>(12000 + x * 37 + y * 11 + (state >> 24) + (i % components) * 500);
  }
  return out;
}

struct Result {
  int code = -1;
  std::vector<uint16_t> samples;
  std::string err;
};

// Decodes into an output with guard values on both sides.
Result decode(const Bytes& stream, unsigned width, unsigned height) {
  Result r;
  const size_t n = static_cast<size_t>(width) * height;
  std::vector<uint16_t> guarded(n + 16, 0xBEEF);
  {
    testsupport::LogCapture capture;
    // An exactly sized heap copy: a sanitizer build catches any over-read.
    std::unique_ptr<char[]> copy(new char[stream.size() ? stream.size() : 1]);
    if (!stream.empty()) std::memcpy(copy.get(), stream.data(), stream.size());
    r.code = threadsafe_decode_ljpeg(copy.get(), stream.size(), guarded.data() + 8, width, height);
    r.err = capture.err();
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(guarded[i], 0xBEEF);
    EXPECT_EQ(guarded[n + 8 + i], 0xBEEF);
  }
  r.samples.assign(guarded.begin() + 8, guarded.begin() + 8 + n);
  return r;
}

std::vector<uint16_t> firstComponent(const std::vector<uint16_t>& samples, int components) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < samples.size(); i += components) out.push_back(samples[i]);
  return out;
}

} // namespace

// --- predictions, from hand-worked differences ------------------------------------

TEST(LosslessJpegTest, PredictorsFromNeighbours) {
  // 2 x 2 at 8 bits: row 0 = (105, 110), row 1 = (100, X) with X's difference
  // 0, so X is the prediction from Ra = 100, Rb = 110, Rc = 105.
  const struct {
    int psv;
    uint16_t expected;
  } cases[] = {{1, 100}, {2, 110}, {3, 105}, {4, 105}, {5, 102}, {6, 107}, {7, 105}};
  for (const auto& c : cases) {
    Options o;
    o.precision = 8;
    o.psv = c.psv;
    Bytes stream = encodeDifferences({105 - 128, 5, -5, 0}, 2, 2, o);
    Result r = decode(stream, 2, 2);
    ASSERT_EQ(r.code, LJPEG_OK) << r.err;
    EXPECT_EQ(r.samples, (std::vector<uint16_t>{105, 110, 100, c.expected})) << "PSV " << c.psv;
  }
}

TEST(LosslessJpegTest, SixteenBitFirstRowAndColumn) {
  Options o; // 16 bits, PSV 1, Pt 0
  Bytes stream = encodeDifferences({5, 3, -2, 10, 1, 1}, 3, 2, o);
  Result r = decode(stream, 3, 2);
  ASSERT_EQ(r.code, LJPEG_OK) << r.err;
  // First sample 32768 + 5; first row adds to the left; row 1 column 0 adds
  // to the sample above, later columns to the left (PSV 1).
  EXPECT_EQ(r.samples, (std::vector<uint16_t>{32773, 32776, 32774, 32783, 32784, 32785}));
}

TEST(LosslessJpegTest, PointTransformEntersOnlyTheFirstPrediction) {
  Options o;
  o.precision = 12;
  o.pointTransform = 2;
  Result r = decode(encodeDifferences({1, 1}, 2, 1, o), 2, 1);
  ASSERT_EQ(r.code, LJPEG_OK) << r.err;
  EXPECT_EQ(r.samples, (std::vector<uint16_t>{(1 << 9) + 1, (1 << 9) + 2}));
}

TEST(LosslessJpegTest, CategorySixteenReadsNoExtraBits) {
  Options o;
  // 32768 + 0, then + 32768 (wraps to 0), then + 7: the stream stays in step.
  Result r = decode(encodeDifferences({0, 32768, 7, 32768}, 4, 1, o), 4, 1);
  ASSERT_EQ(r.code, LJPEG_OK) << r.err;
  EXPECT_EQ(r.samples, (std::vector<uint16_t>{32768, 0, 7, 32775}));
}

// --- round trips ------------------------------------------------------------------

TEST(LosslessJpegTest, RoundTripsEveryPredictor) {
  const int sizes[][2] = {{1, 1}, {7, 5}, {64, 33}, {1, 9}, {9, 1}};
  for (int psv = 1; psv <= 7; ++psv)
    for (const auto& size : sizes) {
      SCOPED_TRACE("PSV " + std::to_string(psv) + " " + std::to_string(size[0]) + "x" +
                   std::to_string(size[1]));
      Options o;
      o.psv = psv;
      auto samples = heights(size[0], size[1], 1, psv * 31 + size[0]);
      Result r = decode(encodeSamples(samples, size[0], size[1], o), size[0], size[1]);
      ASSERT_EQ(r.code, LJPEG_OK) << r.err;
      EXPECT_EQ(r.samples, samples);
    }
}

TEST(LosslessJpegTest, LowPrecisionRoundTrips) {
  for (int precision : {2, 8, 12}) {
    Options o;
    o.precision = precision;
    o.psv = 4;
    auto samples = heights(20, 10, 1, 5);
    for (auto& s : samples) s = static_cast<uint16_t>(s & ((1 << precision) - 1));
    Result r = decode(encodeSamples(samples, 20, 10, o), 20, 10);
    ASSERT_EQ(r.code, LJPEG_OK) << r.err;
    EXPECT_EQ(r.samples, samples);
  }
}

TEST(LosslessJpegTest, RestartEveryTwoRowsPredictsLikeAFirstRow) {
  // A flat tile: after each restart the row starts again from 2^15, which
  // only decodes to the flat value if it is predicted as a first row.
  std::vector<uint16_t> flat(10 * 6, 1000);
  Options o;
  o.restartInterval = 2 * 10;
  Bytes stream = encodeSamples(flat, 10, 6, o);
  int markers = 0;
  for (size_t i = 0; i + 1 < stream.size(); ++i)
    if (stream[i] == 0xFF && stream[i + 1] >= 0xD0 && stream[i + 1] <= 0xD7) ++markers;
  EXPECT_EQ(markers, 2);
  Result r = decode(stream, 10, 6);
  ASSERT_EQ(r.code, LJPEG_OK) << r.err;
  EXPECT_EQ(r.samples, flat);

  for (int psv : {1, 4, 7}) {
    o.psv = psv;
    o.restartInterval = 3 * 16;
    auto samples = heights(16, 20, 1, 77);
    Result round = decode(encodeSamples(samples, 16, 20, o), 16, 20);
    ASSERT_EQ(round.code, LJPEG_OK) << round.err;
    EXPECT_EQ(round.samples, samples);
  }
}

TEST(LosslessJpegTest, ThreeComponentsWriteOnlyTheFirst) {
  Options o;
  o.components = 3;
  o.psv = 6;
  auto samples = heights(11, 7, 3, 9);
  Result r = decode(encodeSamples(samples, 11, 7, o), 11, 7);
  ASSERT_EQ(r.code, LJPEG_OK) << r.err;
  EXPECT_EQ(r.samples, firstComponent(samples, 3));
}

TEST(LosslessJpegTest, DqtSegmentIsReportedButDecodes) {
  Options o;
  o.dqt = true;
  auto samples = heights(5, 5, 1, 3);
  Result r = decode(encodeSamples(samples, 5, 5, o), 5, 5);
  EXPECT_EQ(r.code, LJPEG_OK);
  EXPECT_EQ(r.samples, samples);
  EXPECT_NE(r.err.find("Not a lossless JPEG file.\n"), std::string::npos);
}

TEST(LosslessJpegTest, ConcurrentDecodesAreIndependent) {
  Options o;
  o.psv = 7;
  auto a = heights(40, 30, 1, 1);
  auto b = heights(40, 30, 1, 2);
  const Bytes sa = encodeSamples(a, 40, 30, o), sb = encodeSamples(b, 40, 30, o);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      const Bytes& s = t % 2 ? sb : sa;
      const auto& expected = t % 2 ? b : a;
      for (int i = 0; i < 20; ++i) {
        std::vector<uint16_t> out(40 * 30);
        const int code = threadsafe_decode_ljpeg(reinterpret_cast<const char*>(s.data()), s.size(),
                                                 out.data(), 40, 30);
        if (code != LJPEG_OK || out != expected) ++failures[t];
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// --- bad streams: an error result and a message, never an exit --------------------

TEST(LosslessJpegTest, MalformedStreamsReturnErrors) {
  auto samples = heights(6, 4, 1, 8);
  const Bytes good = encodeSamples(samples, 6, 4, Options());
  auto with = [](Options o) { return encodeSamples(heights(6, 4, o.components, 8), 6, 4, o); };

  struct Case {
    const char* name;
    Bytes stream;
    int expected;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back({"not a JPEG", Bytes{0x00, 0xD8, 0xFF}, LJPEG_NOT_JPEG, "Not a JPEG file\n"});
  {
    Options o;
    o.acTable = true;
    cases.push_back({"AC table", with(o), LJPEG_BAD_HEADER,
                     "Huffman table for lossless JPEG is not defined.\nBogus DHT index 16"});
  }
  {
    Options o;
    o.skipScan = true;
    cases.push_back({"no scan", with(o), LJPEG_EMPTY, "Empty JPEG file\n"});
  }
  {
    Options o;
    o.sampling = 0x21;
    cases.push_back({"downsampled", with(o), LJPEG_UNSUPPORTED, "Error: Downsampling is not supported.\n"});
  }
  {
    Options o;
    o.precision = 17;
    cases.push_back({"precision 17", with(o), LJPEG_BAD_HEADER, "Unsupported JPEG data precision"});
  }
  {
    Options o;
    o.restartInterval = 9; // not whole rows of 6
    cases.push_back({"restart inside a row", with(o), LJPEG_UNSUPPORTED, "Restart interval"});
  }
  {
    Options o;
    o.psv = 8;
    cases.push_back({"undefined predictor", with(o), LJPEG_UNSUPPORTED, "Warning: Undefined PSV\n"});
  }
  {
    Options o;
    o.frameWidth = 7; // a larger frame than the caller's tile
    cases.push_back({"frame larger than the tile", with(o), LJPEG_SIZE_MISMATCH, "does not match"});
  }
  // Offsets in a stream without DQT and DRI: SOI, the 38-byte DHT, the
  // 13-byte frame header, then the scan header.
  const size_t sof = 2 + 38;
  const size_t sos = sof + 13;
  {
    Bytes s = good;
    s[sos + 6] = 0x20; // the scan component's table: 2, never defined
    cases.push_back({"undefined table", s, LJPEG_BAD_HEADER, "Error: Use of undefined Huffman table\n"});
  }
  {
    Bytes s = good;
    s[sof + 3] = 12; // SOF length
    cases.push_back({"SOF length", s, LJPEG_BAD_HEADER, "Bogus SOF length"});
    s = good;
    s[sof + 10] = 9; // component id, then unknown to the scan
    cases.push_back({"unknown scan component", s, LJPEG_BAD_HEADER, "Invalid component number in SOS"});
    s = good;
    s[sof + 1] = 0xC2;
    cases.push_back({"progressive frame", s, LJPEG_BAD_HEADER, "Unsupported SOF marker type 0xc2"});
  }
  {
    Options o;
    o.restartInterval = 12;
    Bytes s = with(o);
    for (size_t i = 0; i + 1 < s.size(); ++i)
      if (s[i] == 0xFF && s[i + 1] == 0xD0) s[i + 1] = 0xD3;
    cases.push_back({"restart out of order", s, LJPEG_CORRUPT, "Error: Corrupt JPEG data.  Exiting...\n"});
  }
  {
    Bytes s(good.begin(), good.end() - 6);
    cases.push_back({"cut in the data", s, LJPEG_TRUNCATED, "premature end of data"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = decode(c.stream, 6, 4);
    EXPECT_EQ(r.code, c.expected);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(LosslessJpegTest, FramesOverTheSizeLimitAreRefused) {
  const unsigned limit = imagelimits::kMaxDecodeDimension;
  const struct {
    unsigned width;
    unsigned height;
    int expected;
  } cases[] = {{limit, 1, LJPEG_OK},
               {1, limit, LJPEG_OK},
               {limit + 1, 1, LJPEG_UNSUPPORTED},
               {1, limit + 1, LJPEG_UNSUPPORTED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const int w = static_cast<int>(c.width), h = static_cast<int>(c.height);
    // The caller's tile is as large as the frame: only the limit refuses it.
    Result r = decode(encodeSamples(heights(w, h, 1, 3), w, h, Options()), c.width, c.height);
    EXPECT_EQ(r.code, c.expected);
    if (c.expected != LJPEG_OK) {
      EXPECT_NE(r.err.find("larger than 8192"), std::string::npos) << r.err;
    }
  }
}

TEST(LosslessJpegTest, EveryPrefixAndEveryFlippedByteIsSafe) {
  Options o;
  o.psv = 5;
  o.restartInterval = 8;
  auto samples = heights(8, 6, 1, 4);
  const Bytes good = encodeSamples(samples, 8, 6, o);
  for (size_t keep = 0; keep < good.size(); ++keep) {
    Result r = decode(Bytes(good.begin(), good.begin() + keep), 8, 6);
    // Only the end-of-image marker may be missing without harm.
    if (keep >= good.size() - 2) {
      EXPECT_EQ(r.code, LJPEG_OK) << keep;
    } else {
      EXPECT_NE(r.code, LJPEG_OK) << keep;
    }
  }
  for (size_t at = 0; at < good.size(); ++at)
    for (unsigned char x : {0x01, 0x80, 0xFF}) {
      Bytes bad = good;
      bad[at] ^= x;
      decode(bad, 8, 6); // any result; the guards and sanitizers check the rest
    }
}

TEST(LosslessJpegTest, NullArgumentsAreRefused) {
  std::vector<uint16_t> out(4);
  const char data[2] = {'\xFF', '\xD8'};
  EXPECT_EQ(threadsafe_decode_ljpeg(nullptr, 10, out.data(), 2, 2), LJPEG_BAD_ARGUMENT);
  EXPECT_EQ(threadsafe_decode_ljpeg(data, 2, nullptr, 2, 2), LJPEG_BAD_ARGUMENT);
  EXPECT_EQ(threadsafe_decode_ljpeg(data, 0, out.data(), 2, 2), LJPEG_BAD_ARGUMENT);
  EXPECT_EQ(threadsafe_decode_ljpeg(data, 2, out.data(), 0, 2), LJPEG_BAD_ARGUMENT);
}
