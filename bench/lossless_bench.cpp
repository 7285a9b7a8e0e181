// The lossless JPEG height-tile decoder against a plain 16-bit grey PNG
// decode (libpng) of the same heights, in the same run. Both produce 16-bit
// samples; throughput counts output bytes. The lossless stream is made here
// by a small T.81 Annex H encoder (predictor 1, restart-free, one Huffman
// table sized for the differences).

#include "engine/image/LosslessJpegDecoder.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kSize = 1024;

std::vector<uint16_t> makeHeights() {
  std::vector<uint16_t> h(static_cast<size_t>(kSize) * kSize);
  unsigned state = 7;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      state = state * 1664525u + 1013904223u;
      const double v = 20000 + 6000 * std::sin(x / 83.0) * std::cos(y / 61.0) +
                       1500 * std::sin((x + 2 * y) / 17.0) + static_cast<int>(state >> 28);
      h[static_cast<size_t>(y) * kSize + x] = static_cast<uint16_t>(v);
    }
  return h;
}

const std::vector<uint16_t>& heights() {
  static const std::vector<uint16_t> h = makeHeights();
  return h;
}

void put16(Bytes& out, int v) {
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

Bytes encodeLossless(const std::vector<uint16_t>& samples) {
  // Difference categories, counted to choose code lengths roughly by
  // frequency (a length-limited Huffman code is not needed for a bench).
  std::vector<int> diffs(samples.size());
  int counts[17] = {};
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const size_t i = static_cast<size_t>(y) * kSize + x;
      const int prediction = y == 0 ? (x == 0 ? 32768 : samples[i - 1]) : (x == 0 ? samples[i - kSize] : samples[i - 1]);
      const int d = static_cast<int16_t>(static_cast<uint16_t>(samples[i] - prediction));
      diffs[i] = d;
      int m = d < 0 ? -d : d, s = 0;
      while (m) {
        ++s;
        m >>= 1;
      }
      ++counts[s];
    }
  // Most frequent categories get the shortest codes: lengths 2,3,3,4,4,...
  int order[17];
  for (int i = 0; i < 17; ++i) order[i] = i;
  std::sort(order, order + 17, [&](int a, int b) { return counts[a] > counts[b]; });
  const int lengths[17] = {2, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t bits[16] = {};
  uint8_t values[17];
  for (int i = 0; i < 17; ++i) {
    ++bits[lengths[i] - 1];
    values[i] = static_cast<uint8_t>(order[i]);
  }
  uint16_t code[17] = {};
  int length[17] = {};
  int c = 0, k = 0;
  for (int l = 1; l <= 16; ++l) {
    for (int i = 0; i < bits[l - 1]; ++i, ++k, ++c) {
      code[values[k]] = static_cast<uint16_t>(c);
      length[values[k]] = l;
    }
    c <<= 1;
  }

  Bytes out = {0xFF, 0xD8, 0xFF, 0xC4};
  put16(out, 2 + 17 + 17);
  out.push_back(0);
  out.insert(out.end(), bits, bits + 16);
  out.insert(out.end(), values, values + 17);
  out.insert(out.end(), {0xFF, 0xC3});
  put16(out, 11);
  out.push_back(16);
  put16(out, kSize);
  put16(out, kSize);
  out.insert(out.end(), {1, 1, 0x11, 0, 0xFF, 0xDA});
  put16(out, 8);
  out.insert(out.end(), {1, 1, 0x00, 1, 0, 0});
  uint64_t buffer = 0;
  int count = 0;
  auto emit = [&](uint32_t value, int n) {
    buffer = (buffer << n) | (value & ((1u << n) - 1));
    count += n;
    while (count >= 8) {
      const unsigned char b = static_cast<unsigned char>(buffer >> (count - 8));
      out.push_back(b);
      if (b == 0xFF) out.push_back(0);
      count -= 8;
    }
  };
  for (int d : diffs) {
    int m = d < 0 ? -d : d, s = 0;
    while (m) {
      ++s;
      m >>= 1;
    }
    emit(code[s], length[s]);
    if (s) emit(static_cast<uint32_t>(d < 0 ? d - 1 : d), s);
  }
  if (count) emit(0x7F, 8 - count);
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

Bytes encodePng(const std::vector<uint16_t>& samples) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, kSize, kSize, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_swap(png); // our samples are little-endian
  for (int y = 0; y < kSize; ++y)
    png_write_row(png, reinterpret_cast<png_bytep>(const_cast<uint16_t*>(&samples[static_cast<size_t>(y) * kSize])));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void BM_LosslessJpeg(benchmark::State& state) {
  static const Bytes stream = encodeLossless(heights());
  std::vector<uint16_t> out(heights().size());
  for (auto _ : state) {
    if (threadsafe_decode_ljpeg(reinterpret_cast<const char*>(stream.data()), stream.size(), out.data(),
                                kSize, kSize) != LJPEG_OK) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != heights()) state.SkipWithError("decoded heights differ");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size() * 2));
  state.counters["stream bytes"] = static_cast<double>(stream.size());
}

struct PngSource {
  const Bytes* data;
  size_t position;
};

void BM_Png16Grey(benchmark::State& state) {
  static const Bytes png = encodePng(heights());
  std::vector<uint16_t> out(heights().size());
  std::vector<png_bytep> rows(kSize);
  for (int y = 0; y < kSize; ++y) rows[y] = reinterpret_cast<png_bytep>(&out[static_cast<size_t>(y) * kSize]);
  for (auto _ : state) {
    PngSource source{&png, 0};
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    png_set_read_fn(p, &source, [](png_structp s, png_bytep data, png_size_t n) {
      auto* src = static_cast<PngSource*>(png_get_io_ptr(s));
      std::memcpy(data, src->data->data() + src->position, n);
      src->position += n;
    });
    png_read_info(p, info);
    png_set_swap(p);
    png_read_image(p, rows.data());
    png_read_end(p, nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != heights()) state.SkipWithError("decoded heights differ");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size() * 2));
  state.counters["stream bytes"] = static_cast<double>(png.size());
}

BENCHMARK(BM_LosslessJpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Png16Grey)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
