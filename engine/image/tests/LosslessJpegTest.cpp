// The lossless JPEG height-tile decoder. Streams come from a small encoder
// written here from T.81 Annex H (libjpeg-turbo 2.1 has no lossless mode):
// either from samples, or from explicit differences so that the expected
// samples are worked out by hand and do not depend on the encoder's own
// predictor code.

#include "engine/image/LosslessJpegDecoder.h"
#include "engine/image/ImageLimits.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Category code lengths 2..16, so both one-lookup and long codes occur.
const uint8_t kBits[16] = {0, 1, 3, 3, 2, 0, 0, 0, 4, 0, 0, 2, 0, 0, 0, 2};
const uint8_t kValues[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

struct Code {
  uint16_t code = 0;
  int length = 0;
};

std::vector<Code> canonicalCodes() {
  std::vector<Code> codes(17);
  int code = 0, k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < kBits[length - 1]; ++i, ++k, ++code)
      codes[kValues[k]] = {static_cast<uint16_t>(code), length};
    code <<= 1;
  }
  return codes;
}

class BitWriter {
public:
  explicit BitWriter(Bytes& out) : m_out(out) {}
  void bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      m_byte = (m_byte << 1) | ((value >> i) & 1);
      if (++m_count == 8) flushByte();
    }
  }
  void pad() {
    while (m_count) bits(1, 1);
  }

private:
  void flushByte() {
    m_out.push_back(static_cast<unsigned char>(m_byte));
    if (m_byte == 0xFF) m_out.push_back(0);
    m_byte = 0;
    m_count = 0;
  }
  Bytes& m_out;
  uint32_t m_byte = 0;
  int m_count = 0;
};

struct Options {
  int precision = 16;
  int psv = 1;
  int pointTransform = 0;
  int components = 1;
  int restartInterval = 0; // in samples (MCUs)
  int frameWidth = -1;     // written into the frame header when set
  bool acTable = false;
  bool dqt = false;
  int sampling = 0x11;
  bool skipScan = false;
};

void put16(Bytes& out, int v) {
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

// Encodes difference lists (one per MCU, `components` values each), in
// rows of `width` MCUs; restart markers every `restartInterval` MCUs.
Bytes encodeDifferences(const std::vector<int>& diffs, int width, int height, const Options& o) {
  Bytes out = {0xFF, 0xD8};
  if (o.dqt) {
    out.insert(out.end(), {0xFF, 0xDB});
    put16(out, 67);
    out.push_back(0);
    for (int i = 0; i < 64; ++i) out.push_back(1);
  }
  if (o.restartInterval) {
    out.insert(out.end(), {0xFF, 0xDD, 0, 4});
    put16(out, o.restartInterval);
  }
  out.insert(out.end(), {0xFF, 0xC4});
  put16(out, 2 + 17 + 17);
  out.push_back(o.acTable ? 0x10 : 0x00);
  out.insert(out.end(), kBits, kBits + 16);
  out.insert(out.end(), kValues, kValues + 17);
  out.insert(out.end(), {0xFF, 0xC3});
  put16(out, 8 + 3 * o.components);
  out.push_back(static_cast<unsigned char>(o.precision));
  put16(out, height);
  put16(out, o.frameWidth >= 0 ? o.frameWidth : width);
  out.push_back(static_cast<unsigned char>(o.components));
  for (int c = 0; c < o.components; ++c) {
    out.push_back(static_cast<unsigned char>(c + 1));
    out.push_back(static_cast<unsigned char>(o.sampling));
    out.push_back(0);
  }
  if (o.skipScan) {
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
  }
  out.insert(out.end(), {0xFF, 0xDA});
  put16(out, 6 + 2 * o.components);
  out.push_back(static_cast<unsigned char>(o.components));
  for (int c = 0; c < o.components; ++c) {
    out.push_back(static_cast<unsigned char>(c + 1));
    out.push_back(0x00);
  }
  out.push_back(static_cast<unsigned char>(o.psv));
  out.push_back(0);
  out.push_back(static_cast<unsigned char>(o.pointTransform));

  const std::vector<Code> codes = canonicalCodes();
  BitWriter writer(out);
  const int mcus = width * height;
  int restartNumber = 0;
  for (int m = 0; m < mcus; ++m) {
    if (o.restartInterval && m > 0 && m % o.restartInterval == 0) {
      writer.pad();
      out.push_back(0xFF);
      out.push_back(static_cast<unsigned char>(0xD0 + restartNumber));
      restartNumber = (restartNumber + 1) & 7;
    }
    for (int c = 0; c < o.components; ++c) {
      const int d = diffs[static_cast<size_t>(m) * o.components + c];
      const uint16_t d16 = static_cast<uint16_t>(d);
      if (d16 == 0x8000) {
        writer.bits(codes[16].code, codes[16].length); // category 16, no bits
        continue;
      }
      const int value = static_cast<int16_t>(d16);
      int magnitude = value < 0 ? -value : value, s = 0;
      while (magnitude) {
        ++s;
        magnitude >>= 1;
      }
      writer.bits(codes[s].code, codes[s].length);
      if (s) writer.bits(static_cast<uint32_t>(value < 0 ? value - 1 : value), s);
    }
  }
  writer.pad();
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

int predict(int psv, int ra, int rb, int rc) {
  switch (psv) {
  case 1: return ra;
  case 2: return rb;
  case 3: return rc;
  case 4: return ra + rb - rc;
  case 5: return ra + ((rb - rc) >> 1);
  case 6: return rb + ((ra - rc) >> 1);
  case 7: return (ra + rb) >> 1;
  default: return 0;
  }
}

// Samples (component-interleaved) to the differences the decoder expects.
Bytes encodeSamples(const std::vector<uint16_t>& samples, int width, int height, const Options& o) {
  const int n = o.components;
  auto s = [&](int x, int y, int c) {
    return static_cast<int>(static_cast<int16_t>(samples[(static_cast<size_t>(y) * width + x) * n + c]));
  };
  const int restartRows = o.restartInterval ? o.restartInterval / width : 0;
  std::vector<int> diffs;
  for (int y = 0; y < height; ++y) {
    const bool firstRow = y == 0 || (restartRows && y % restartRows == 0);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < n; ++c) {
        int prediction;
        if (firstRow)
          prediction = x == 0 ? 1 << (o.precision - o.pointTransform - 1) : s(x - 1, y, c);
        else if (x == 0)
          prediction = s(x, y - 1, c);
        else
          prediction = predict(o.psv, s(x - 1, y, c), s(x, y - 1, c), s(x - 1, y - 1, c));
        diffs.push_back(static_cast<int16_t>(static_cast<uint16_t>(s(x, y, c) - prediction)));
      }
  }
  return encodeDifferences(diffs, width, height, o);
}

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
