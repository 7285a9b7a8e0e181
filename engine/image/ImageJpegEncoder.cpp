// A small baseline JPEG encoder (T.81 sequential Huffman, the example tables
// of Annex K scaled by the usual quality rule): grey images as one
// component, colour as YCbCr 4:2:0. Screenshots and saved images use it;
// the decoding side is JpegDecoder.

#include "engine/image/ImageFormats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace imageformats {

namespace {

const uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18,
                             11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20,
                             13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43,
                             36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45,
                             38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Annex K.1, natural order.
const uint8_t kLumaQuant[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,
                                58, 60, 55, 14, 13, 16, 24, 40,  57,  69,  56, 14, 17,
                                22, 29, 51, 87, 80, 62, 18, 22,  37,  56,  68, 109, 103,
                                77, 24, 35, 55, 64, 81, 104, 113, 92,  49, 64, 78, 87,
                                103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const uint8_t kChromaQuant[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99,
                                  99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99, 47, 66,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Annex K.3 tables: code-length counts for lengths 1 to 16, then symbols.
const uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

struct HuffCodes {
  uint16_t code[256] = {};
  uint8_t length[256] = {};
};

HuffCodes buildCodes(const uint8_t* bits, const uint8_t* values) {
  HuffCodes codes;
  int code = 0;
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < bits[length - 1]; ++i, ++k, ++code) {
      codes.code[values[k]] = static_cast<uint16_t>(code);
      codes.length[values[k]] = static_cast<uint8_t>(length);
    }
    code <<= 1;
  }
  return codes;
}

class Writer {
public:
  Writer(uint8_t* out, size_t capacity) : m_out(out), m_capacity(capacity) {}

  void byte(unsigned b) {
    if (m_size < m_capacity)
      m_out[m_size] = static_cast<uint8_t>(b);
    else
      m_overflow = true;
    ++m_size;
  }
  void word(unsigned w) {
    byte(w >> 8);
    byte(w & 0xFF);
  }
  void bytes(const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) byte(data[i]);
  }
  // Entropy-coded bits, most significant first, with FF stuffing.
  void bits(unsigned value, int count) {
    m_bitBuffer = (m_bitBuffer << count) | (value & ((1u << count) - 1));
    m_bitCount += count;
    while (m_bitCount >= 8) {
      const unsigned b = (m_bitBuffer >> (m_bitCount - 8)) & 0xFF;
      byte(b);
      if (b == 0xFF) byte(0);
      m_bitCount -= 8;
    }
  }
  void flushBits() {
    if (m_bitCount > 0) bits(0x7F, 8 - m_bitCount); // pad with 1-bits
  }
  bool ok() const { return !m_overflow; }
  size_t size() const { return m_size; }

private:
  uint8_t* m_out;
  size_t m_capacity;
  size_t m_size = 0;
  bool m_overflow = false;
  uint32_t m_bitBuffer = 0;
  int m_bitCount = 0;
};

struct Plane {
  int width = 0; // padded to whole MCUs
  int height = 0;
  std::vector<float> samples; // level-shifted by -128
  float at(int x, int y) const { return samples[static_cast<size_t>(y) * width + x]; }
};

void forwardDct(const float in[64], float out[64]) {
  struct Cosines {
    float c[8][8];
    Cosines() {
      for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u)
          c[x][u] = static_cast<float>(std::cos((2 * x + 1) * u * 3.14159265358979 / 16));
    }
  };
  static const Cosines table;
  const auto& cosines = table.c;
  float tmp[64];
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      float s = 0;
      for (int x = 0; x < 8; ++x) s += in[y * 8 + x] * cosines[x][u];
      tmp[y * 8 + u] = s * (u == 0 ? 0.70710678f : 1.0f) * 0.5f;
    }
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      float s = 0;
      for (int y = 0; y < 8; ++y) s += tmp[y * 8 + u] * cosines[y][v];
      out[v * 8 + u] = s * (v == 0 ? 0.70710678f : 1.0f) * 0.5f;
    }
}

void encodeBlock(Writer& w, const Plane& plane, int bx, int by, const uint8_t* quant,
                 const HuffCodes& dc, const HuffCodes& ac, int& lastDc) {
  float in[64], coef[64];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) in[y * 8 + x] = plane.at(bx * 8 + x, by * 8 + y);
  forwardDct(in, coef);
  int q[64];
  for (int k = 0; k < 64; ++k) {
    const int n = kZigZag[k];
    q[k] = static_cast<int>(std::lround(coef[n] / quant[n]));
  }
  auto category = [](int v) {
    int a = v < 0 ? -v : v;
    int s = 0;
    while (a) {
      ++s;
      a >>= 1;
    }
    return s;
  };
  auto emitValue = [&w](int v, int s) {
    if (s) w.bits(static_cast<unsigned>(v < 0 ? v - 1 : v), s);
  };
  const int diff = q[0] - lastDc;
  lastDc = q[0];
  const int ds = category(diff);
  w.bits(dc.code[ds], dc.length[ds]);
  emitValue(diff, ds);
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    if (q[k] == 0) {
      ++run;
      continue;
    }
    while (run > 15) {
      w.bits(ac.code[0xF0], ac.length[0xF0]);
      run -= 16;
    }
    const int s = std::min(category(q[k]), 10);
    const int v = std::max(-1023, std::min(1023, q[k]));
    const int rs = (run << 4) | s;
    w.bits(ac.code[rs], ac.length[rs]);
    emitValue(v, s);
    run = 0;
  }
  if (run) w.bits(ac.code[0x00], ac.length[0x00]);
}

void scaledTable(const uint8_t* base, int quality, uint8_t* out) {
  quality = std::max(1, std::min(100, quality));
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  for (int i = 0; i < 64; ++i) out[i] = static_cast<uint8_t>(std::max(1, std::min(255, (base[i] * scale + 50) / 100)));
}

void writeHuffTable(Writer& w, int index, const uint8_t* bits, const uint8_t* values) {
  int total = 0;
  for (int i = 0; i < 16; ++i) total += bits[i];
  w.word(0xFFC4);
  w.word(2 + 1 + 16 + total);
  w.byte(index);
  w.bytes(bits, 16);
  w.bytes(values, total);
}

} // namespace

bool encodeJpeg(const ImageBuffer& image, const Region& region, int quality, uint8_t* out,
                size_t capacity, size_t& written) {
  if (!out || region.width == 0 || region.height == 0 || region.width > 65535 ||
      region.height > 65535)
    return false;
  const eStorageFormat format = image.format();
  if (format != STORAGE_8 && format != STORAGE_I888 && format != STORAGE_I8888) return false;
  const bool grey = format == STORAGE_8;
  const int bpp = static_cast<int>(image.bytesPerPixel());
  const int mcu = grey ? 8 : 16;
  const int paddedW = (static_cast<int>(region.width) + mcu - 1) / mcu * mcu;
  const int paddedH = (static_cast<int>(region.height) + mcu - 1) / mcu * mcu;

  // Colour planes over the padded area, edges replicated.
  Plane y, cb, cr;
  y.width = paddedW;
  y.height = paddedH;
  y.samples.resize(static_cast<size_t>(paddedW) * paddedH);
  if (!grey) {
    cb.width = cr.width = paddedW / 2;
    cb.height = cr.height = paddedH / 2;
    cb.samples.assign(static_cast<size_t>(cb.width) * cb.height, 0.0f);
    cr.samples.assign(cb.samples.size(), 0.0f);
  }
  for (int py = 0; py < paddedH; ++py) {
    const int sy = region.y + std::min(py, static_cast<int>(region.height) - 1);
    for (int px = 0; px < paddedW; ++px) {
      const int sx = region.x + std::min(px, static_cast<int>(region.width) - 1);
      const uint8_t* p = image.pixels() + (static_cast<size_t>(sy) * image.width() + sx) * bpp;
      const size_t i = static_cast<size_t>(py) * paddedW + px;
      if (grey) {
        y.samples[i] = p[0] - 128.0f;
        continue;
      }
      const float r = p[0], g = p[1], b = p[2];
      y.samples[i] = 0.299f * r + 0.587f * g + 0.114f * b - 128.0f;
      const size_t c = static_cast<size_t>(py / 2) * cb.width + px / 2;
      cb.samples[c] += 0.25f * (-0.168736f * r - 0.331264f * g + 0.5f * b);
      cr.samples[c] += 0.25f * (0.5f * r - 0.418688f * g - 0.081312f * b);
    }
  }

  uint8_t lumaQuant[64], chromaQuant[64];
  scaledTable(kLumaQuant, quality, lumaQuant);
  scaledTable(kChromaQuant, quality, chromaQuant);
  const HuffCodes dcLuma = buildCodes(kDcLumaBits, kDcValues);
  const HuffCodes acLuma = buildCodes(kAcLumaBits, kAcLumaValues);
  const HuffCodes dcChroma = buildCodes(kDcChromaBits, kDcValues);
  const HuffCodes acChroma = buildCodes(kAcChromaBits, kAcChromaValues);

  Writer w(out, capacity);
  w.word(0xFFD8);
  // JFIF header: version 1.01, no density.
  const uint8_t jfif[] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  w.word(0xFFE0);
  w.word(2 + sizeof jfif);
  w.bytes(jfif, sizeof jfif);
  const int tables = grey ? 1 : 2;
  w.word(0xFFDB);
  w.word(2 + 65 * tables);
  for (int t = 0; t < tables; ++t) {
    w.byte(t);
    for (int k = 0; k < 64; ++k) w.byte((t == 0 ? lumaQuant : chromaQuant)[kZigZag[k]]);
  }
  const int components = grey ? 1 : 3;
  w.word(0xFFC0);
  w.word(8 + 3 * components);
  w.byte(8);
  w.word(region.height);
  w.word(region.width);
  w.byte(components);
  for (int c = 0; c < components; ++c) {
    w.byte(c + 1);
    w.byte(c == 0 && !grey ? 0x22 : 0x11);
    w.byte(c == 0 ? 0 : 1);
  }
  writeHuffTable(w, 0x00, kDcLumaBits, kDcValues);
  writeHuffTable(w, 0x10, kAcLumaBits, kAcLumaValues);
  if (!grey) {
    writeHuffTable(w, 0x01, kDcChromaBits, kDcValues);
    writeHuffTable(w, 0x11, kAcChromaBits, kAcChromaValues);
  }
  w.word(0xFFDA);
  w.word(6 + 2 * components);
  w.byte(components);
  for (int c = 0; c < components; ++c) {
    w.byte(c + 1);
    w.byte(c == 0 ? 0x00 : 0x11);
  }
  w.byte(0);
  w.byte(63);
  w.byte(0);

  int lastY = 0, lastCb = 0, lastCr = 0;
  for (int my = 0; my < paddedH / mcu && w.ok(); ++my)
    for (int mx = 0; mx < paddedW / mcu; ++mx) {
      if (grey) {
        encodeBlock(w, y, mx, my, lumaQuant, dcLuma, acLuma, lastY);
        continue;
      }
      for (int v = 0; v < 2; ++v)
        for (int h = 0; h < 2; ++h)
          encodeBlock(w, y, mx * 2 + h, my * 2 + v, lumaQuant, dcLuma, acLuma, lastY);
      encodeBlock(w, cb, mx, my, chromaQuant, dcChroma, acChroma, lastCb);
      encodeBlock(w, cr, mx, my, chromaQuant, dcChroma, acChroma, lastCr);
    }
  w.flushBits();
  w.word(0xFFD9);
  if (!w.ok()) return false;
  written = w.size();
  return true;
}

} // namespace imageformats
