#pragma once
// A small lossless JPEG (SOF3) encoder after T.81 Annex H, for the height-tile
// decoder's tests and benchmark: libjpeg-turbo 2.1 has no lossless mode.
// Streams come either from samples, or from explicit differences so that a
// test can work out the expected samples by hand, independent of the
// encoder's own predictor code. Header-only, so that the benchmarks can use
// it without the test libraries.

#include <array>
#include <cstdint>
#include <vector>

namespace testsupport::ljpeg {

using Bytes = std::vector<unsigned char>;

// The DHT segment's code counts per length and the categories in code order.
struct HuffmanTable {
  // Category code lengths 2..16, so both one-lookup and long codes occur.
  std::array<std::uint8_t, 16> bits = {0, 1, 3, 3, 2, 0, 0, 0, 4, 0, 0, 2, 0, 0, 0, 2};
  std::array<std::uint8_t, 17> values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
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
  HuffmanTable table;
};

// The difference category: the number of magnitude bits.
inline int category(int difference) {
  int magnitude = difference < 0 ? -difference : difference, s = 0;
  while (magnitude) {
    ++s;
    magnitude >>= 1;
  }
  return s;
}

namespace detail {

struct Code {
  std::uint16_t code = 0;
  int length = 0;
};

inline std::vector<Code> canonicalCodes(const HuffmanTable& table) {
  std::vector<Code> codes(17);
  int code = 0, k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < table.bits[length - 1]; ++i, ++k, ++code)
      codes[table.values[k]] = {static_cast<std::uint16_t>(code), length};
    code <<= 1;
  }
  return codes;
}

class BitWriter {
public:
  explicit BitWriter(Bytes& out) : m_out(out) {}
  void bits(std::uint32_t value, int count) {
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
  std::uint32_t m_byte = 0;
  int m_count = 0;
};

inline void put16(Bytes& out, int v) {
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

inline int predict(int psv, int ra, int rb, int rc) {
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

} // namespace detail

// Encodes difference lists (one per MCU, `components` values each), in
// rows of `width` MCUs; restart markers every `restartInterval` MCUs.
inline Bytes encodeDifferences(const std::vector<int>& diffs, int width, int height,
                               const Options& o) {
  using detail::put16;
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
  out.insert(out.end(), o.table.bits.begin(), o.table.bits.end());
  out.insert(out.end(), o.table.values.begin(), o.table.values.end());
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

  const std::vector<detail::Code> codes = detail::canonicalCodes(o.table);
  detail::BitWriter writer(out);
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
      const int d = diffs[static_cast<std::size_t>(m) * o.components + c];
      const std::uint16_t d16 = static_cast<std::uint16_t>(d);
      if (d16 == 0x8000) {
        writer.bits(codes[16].code, codes[16].length); // category 16, no bits
        continue;
      }
      const int value = static_cast<std::int16_t>(d16);
      const int s = category(value);
      writer.bits(codes[s].code, codes[s].length);
      if (s) writer.bits(static_cast<std::uint32_t>(value < 0 ? value - 1 : value), s);
    }
  }
  writer.pad();
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// Samples (component-interleaved) to the differences the decoder expects.
inline std::vector<int> differences(const std::vector<std::uint16_t>& samples, int width,
                                    int height, const Options& o) {
  const int n = o.components;
  auto s = [&](int x, int y, int c) {
    return static_cast<int>(
        static_cast<std::int16_t>(samples[(static_cast<std::size_t>(y) * width + x) * n + c]));
  };
  const int restartRows = o.restartInterval ? o.restartInterval / width : 0;
  std::vector<int> diffs;
  diffs.reserve(samples.size());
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
          prediction = detail::predict(o.psv, s(x - 1, y, c), s(x, y - 1, c), s(x - 1, y - 1, c));
        diffs.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(s(x, y, c) - prediction)));
      }
  }
  return diffs;
}

inline Bytes encodeSamples(const std::vector<std::uint16_t>& samples, int width, int height,
                           const Options& o) {
  return encodeDifferences(differences(samples, width, height, o), width, height, o);
}

} // namespace testsupport::ljpeg
