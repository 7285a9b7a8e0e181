// The lossless JPEG height-tile decoder against a plain 16-bit grey PNG
// decode (libpng) of the same heights, in the same run. Both produce 16-bit
// samples; throughput counts output bytes. The lossless stream comes from
// the tests' small encoder (tests/support/LosslessJpegWriter.h).

#include "engine/image/LosslessJpegDecoder.h"
#include "tests/support/LosslessJpegWriter.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// 1024 * 1024 = 1,048,576 samples, or 2 MiB of decoded output per pass.
constexpr int kSize = 1024;

// The sum stays between 12500 and 27515, well inside 16 bits. The added 0 to 15 of noise keeps
// neighbouring samples from being predicted perfectly, which would make the streams
// unrealistically small.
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

// One set of heights feeds both encoders and is also what the decoded results are compared with.
const std::vector<uint16_t>& heights() {
  static const std::vector<uint16_t> h = makeHeights();
  return h;
}

// Predictor 1, no restarts; the most frequent difference categories get
// the shortest codes (lengths 2, 3, 3, 3, 4, ...), which is near enough to
// a Huffman code built for the differences for a bench.
Bytes encodeLossless(const std::vector<uint16_t>& samples) {
  namespace ljpeg = testsupport::ljpeg;
  // The same options go into computing the differences and into writing the stream, so the
  // predictor used and the one declared agree.
  ljpeg::Options options;
  const std::vector<int> diffs = ljpeg::differences(samples, kSize, kSize, options);
  // Categories run from 0 to 16, the bit length of a difference, hence 17 counters.
  int counts[17] = {};
  for (int d : diffs)
    ++counts[ljpeg::category(d)];
  int order[17];
  for (int i = 0; i < 17; ++i) order[i] = i;
  // Afterwards order[0] is the most frequent category. Ties may land in either order, since any
  // assignment of the lengths still gives a decodable stream.
  std::sort(order, order + 17, [&](int a, int b) { return counts[a] > counts[b]; });
  // The lengths must fit a prefix code: 1/4 + 3/8 + 1/16 + ... + 1/65536 comes to just under 3/4,
  // below the limit of 1. All 17 categories get a code, including those that do not occur.
  const int lengths[17] = {2, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  options.table.bits = {};
  for (int i = 0; i < 17; ++i) {
    // bits[n - 1] counts the codes of length n, so here bits[1] = 1 and bits[2] = 3. The values
    // have to be listed from the shortest code to the longest, which is the sorted order.
    ++options.table.bits[lengths[i] - 1];
    options.table.values[i] = static_cast<uint8_t>(order[i]);
  }
  return ljpeg::encodeDifferences(diffs, kSize, kSize, options);
}

Bytes encodePng(const std::vector<uint16_t>& samples) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Output is appended to the vector reached through the io pointer. The empty second callback is
  // the flush, which memory does not need.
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
  // PNG stores 16-bit samples big-endian. The swap has to be set after the header is written and
  // before the first row.
  png_set_swap(png); // our samples are little-endian
  for (int y = 0; y < kSize; ++y)
    png_write_row(png, reinterpret_cast<png_bytep>(const_cast<uint16_t*>(&samples[static_cast<size_t>(y) * kSize])));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void BM_LosslessJpeg(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the encoding then happens once.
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
  // Compared after the loop, so it costs no measured time. Lossless means that each sample has to
  // match exactly.
  if (out != heights()) state.SkipWithError("decoded heights differ");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size() * 2));
  state.counters["stream bytes"] = static_cast<double>(stream.size());
}

// Read position in a PNG held in memory. It does not own the bytes, which have to outlive the
// decode.
struct PngSource {
  const Bytes* data;
  size_t position;
};

void BM_Png16Grey(benchmark::State& state) {
  static const Bytes png = encodePng(heights());
  std::vector<uint16_t> out(heights().size());
  std::vector<png_bytep> rows(kSize);
  // The row pointers lead straight into out, so libpng writes the samples in place and no extra
  // copy is timed.
  for (int y = 0; y < kSize; ++y) rows[y] = reinterpret_cast<png_bytep>(&out[static_cast<size_t>(y) * kSize]);
  for (auto _ : state) {
    // A new source per pass starts reading at byte 0 again.
    PngSource source{&png, 0};
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    png_set_read_fn(p, &source, [](png_structp s, png_bytep data, png_size_t n) {
      auto* src = static_cast<PngSource*>(png_get_io_ptr(s));
      std::memcpy(data, src->data->data() + src->position, n);
      src->position += n;
    });
    png_read_info(p, info);
    // Has to come between reading the header and reading the rows. Without it the bytes of each
    // sample would be reversed on a little-endian machine and the comparison below would fail.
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
