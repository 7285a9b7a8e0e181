// Our JPEG decoder against libjpeg-turbo on the same files, in the same run:
// a 4096x4096 baseline 4:2:0 image, a 2048x2048 progressive 4:2:0 one and a
// 512x512 progressive 4:4:4 one (texture-sized, where per-decode set-up
// shows), all encoded here by libjpeg-turbo from generated photo-like content. Both
// sides write RGBX pixels with replicated chroma and the accurate integer
// IDCT; libjpeg-turbo uses its SIMD code paths. Encoding a full-HD RGB
// picture through ImageCodec (as screenshots are saved) runs against
// libjpeg-turbo at the same size, quality and subsampling.

#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"
#include "engine/image/JpegDecoder.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Smooth shading, edges and fine texture, roughly the mix of an aerial photo.
Bytes makePhoto(int width, int height) {
  // Tightly packed RGB with no row padding, which is what the zero pitch in the tjCompress2 calls
  // stands for.
  Bytes rgb(static_cast<size_t>(width) * height * 3);
  unsigned state = 12345u;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // A linear congruential generator that relies on unsigned wrap-around. The fixed start value
      // gives the same picture, and so the same JPEG bytes, on each run.
      state = state * 1664525u + 1013904223u;
      const double fx = x / 97.0, fy = y / 131.0;
      const double base = 128 + 60 * std::sin(fx) * std::cos(fy) + 40 * std::sin((fx + fy) * 0.37);
      // The top four bits give 0 to 15, shifted to -8 to 7. The low bits of such a generator
      // repeat after short periods and would show up as a pattern.
      const int noise = static_cast<int>(state >> 28) - 8;
      // A checkerboard of 203 x 157 pixel blocks: pixel (0, 0) gets -25 and pixel (203, 0) gets
      // +25, a step of 50 levels. The odd block sizes keep the edges off the 8-pixel JPEG grid.
      const int edge = ((x / 203) + (y / 157)) % 2 ? 25 : -25;
      for (int c = 0; c < 3; ++c) {
        // The channels sit 12 levels apart (-12, 0, +12), so the picture is not pure grey.
        int v = static_cast<int>(base) + edge + noise + c * 12 - 12;
        // The clamp is needed at both ends: the sum can reach 128 + 100 + 25 + 7 + 12 = 272 and
        // fall to 28 - 25 - 8 - 12 = -17, and either would wrap in a byte.
        rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  return rgb;
}

Bytes encode(int width, int height, bool progressive, int subsamp = TJSAMP_420) {
  Bytes rgb = makePhoto(width, height);
  tjhandle handle = tjInitCompress();
  // A null buffer makes libjpeg-turbo allocate the output itself. It therefore has to be released
  // with tjFree, after the bytes have been copied into the vector.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, subsamp, 90,
              TJFLAG_ACCURATEDCT | (progressive ? TJFLAG_PROGRESSIVE : 0));
  Bytes out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

// Encoded on first use and kept, so the decoders compared on this picture read identical bytes.
// The callers fetch it before their timed loops start.
const Bytes& baseline4096() {
  static const Bytes data = encode(4096, 4096, false);
  return data;
}

const Bytes& progressive2048() {
  static const Bytes data = encode(2048, 2048, true);
  return data;
}

const Bytes& progressive444_512() {
  static const Bytes data = encode(512, 512, true, TJSAMP_444);
  return data;
}

// Uses the decoder directly, row by row, without ImageCodec. The stream and decoder are built anew
// in each pass, so their set-up and header parsing are part of the measured time.
void decodeOurs(benchmark::State& state, const Bytes& jpeg) {
  Bytes pixels;
  for (auto _ : state) {
    jpeg_decoder_mem_stream stream(jpeg.data(), static_cast<unsigned>(jpeg.size()));
    jpeg_decoder decoder(&stream);
    if (decoder.begin() != 0) {
      state.SkipWithError("begin failed");
      return;
    }
    const size_t rowBytes = static_cast<size_t>(decoder.get_width()) * 4;
    // Only the first pass allocates. Later passes resize to the same size, which leaves the buffer
    // as it is.
    pixels.resize(rowBytes * decoder.get_height());
    unsigned char* out = pixels.data();
    void* row = nullptr;
    unsigned length = 0;
    // Each zero return hands over one row, which is copied out before the next call. The output
    // advances by the full row width, whatever length was reported.
    while (decoder.decode(&row, &length) == 0) {
      std::memcpy(out, row, length);
      out += rowBytes;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  // Four bytes per pixel, so the 4096 x 4096 picture counts 16,777,216 items per pass.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels.size() / 4));
  // kIsRate divides the total by the measured time, so the value passed in is all pixels of the
  // run, in millions.
  state.counters["MPixel/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(pixels.size() / 4) / 1e6,
      benchmark::Counter::kIsRate);
}

// Through ImageCodec into an RGBA ImageBuffer. By default the buffer is
// reused like libjpeg-turbo's output buffer: a fresh 64 MB buffer per decode
// would mostly measure the kernel faulting in new pages. With freshImage a
// new ImageBuffer is made per decode, as the texture loaders do: with a
// texture-sized picture the allocator hands the same pages back each time
// unless the decoder's own memory churns the heap.
void decodeThroughCodec(benchmark::State& state, const Bytes& jpeg, bool freshImage) {
  size_t pixelCount = 0;
  ImageBuffer reused;
  for (auto _ : state) {
    ImageBuffer fresh;
    // fresh belongs to the loop body, so with freshImage its allocation and its release both fall
    // into the measured pass.
    ImageBuffer& image = freshImage ? fresh : reused;
    ImageCodec codec;
    codec.setStreamFormat(ImageCodec::IMAGE_JPEG);
    // The setter wants a non-const pointer, though the bytes are the cached picture that other
    // benchmarks read too. Decoding must leave them unchanged.
    codec.setStreamBuffer(const_cast<unsigned char*>(jpeg.data()),
                          static_cast<unsigned>(jpeg.size()));
    codec.setImageBuffer(&image);
    if (!codec.decode()) {
      state.SkipWithError("decode failed");
      return;
    }
    // Taken from the decoded image, whose size is not known before the first pass. It is kept
    // outside the loop for the rate below.
    pixelCount = static_cast<size_t>(image.width()) * image.height();
    benchmark::DoNotOptimize(image.pixels());
  }
  state.counters["MPixel/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(pixelCount) / 1e6,
      benchmark::Counter::kIsRate);
}

void decodeOursCodec(benchmark::State& state, const Bytes& jpeg) {
  decodeThroughCodec(state, jpeg, false);
}

void decodeOursCodecFreshImage(benchmark::State& state, const Bytes& jpeg) {
  decodeThroughCodec(state, jpeg, true);
}

// The header is read once up front to size the output. The handle and the buffer are then reused
// by each pass, so their allocation is not timed.
void decodeTurbo(benchmark::State& state, const Bytes& jpeg) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsamp, &colorspace);
  Bytes pixels(static_cast<size_t>(width) * height * 4);
  for (auto _ : state) {
    // TJFLAG_FASTUPSAMPLE selects the replicated chroma and TJFLAG_ACCURATEDCT the accurate IDCT.
    // Without them the two decoders would be doing different work.
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels.data(), width, 0, height,
                      TJPF_RGBX, TJFLAG_FASTUPSAMPLE | TJFLAG_ACCURATEDCT) != 0) {
      state.SkipWithError("tjDecompress2 failed");
      break;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  tjDestroy(handle);
  state.counters["MPixel/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * width * height / 1e6,
      benchmark::Counter::kIsRate);
}

// Shared by both encode benchmarks, which also draw the same generated picture at this size.
constexpr int kEncodeWidth = 1920, kEncodeHeight = 1080;

void BM_Encode1920x1080_OursThroughCodec(benchmark::State& state) {
  const Bytes rgb = makePhoto(kEncodeWidth, kEncodeHeight);
  ImageBuffer image;
  image.init(kEncodeWidth, kEncodeHeight, STORAGE_I888);
  // A single copy of 1920 * 1080 * 3 = 6,220,800 bytes. It relies on the I888 buffer having three
  // bytes per pixel and no padding between rows.
  std::memcpy(image.pixels(), rgb.data(), rgb.size());
  // The capacity is derived from the image, so the image has to be initialised first.
  Bytes stream(ImageCodec::saveStreamCapacity(image));
  for (auto _ : state) {
    ImageCodec codec;
    codec.setStreamFormat(ImageCodec::IMAGE_JPEG);
    codec.setStreamBuffer(stream.data(), static_cast<unsigned>(stream.size()));
    codec.setImageBuffer(&image);
    if (!codec.encode()) {
      state.SkipWithError("encode failed");
      return;
    }
    // Reported by both encoders: a speed comparison means little if one of them writes a much
    // larger file.
    state.counters["jpeg_bytes"] = codec.getStreamLength();
    benchmark::DoNotOptimize(stream.data());
  }
}

void BM_Encode1920x1080_LibjpegTurbo(benchmark::State& state) {
  const Bytes rgb = makePhoto(kEncodeWidth, kEncodeHeight);
  tjhandle handle = tjInitCompress();
  // The worst-case size for these dimensions. TJFLAG_NOREALLOC forbids the library to grow the
  // buffer, so it has to be large enough from the start.
  Bytes stream(tjBufSize(kEncodeWidth, kEncodeHeight, TJSAMP_420));
  for (auto _ : state) {
    // tjCompress2 takes both by address and returns the compressed length in size, so they are set
    // again for each pass.
    unsigned char* out = stream.data();
    unsigned long size = stream.size();
    // The quality is read from a default ImageCodec, so this side follows if the codec's default
    // changes.
    if (tjCompress2(handle, rgb.data(), kEncodeWidth, 0, kEncodeHeight, TJPF_RGB, &out, &size, TJSAMP_420,
                    ImageCodec().getQuality(), TJFLAG_NOREALLOC) != 0) {
      state.SkipWithError("tjCompress2 failed");
      break;
    }
    state.counters["jpeg_bytes"] = static_cast<double>(size);
    benchmark::DoNotOptimize(stream.data());
  }
  tjDestroy(handle);
}

void BM_Baseline4096_Ours(benchmark::State& s) { decodeOurs(s, baseline4096()); }
void BM_Baseline4096_OursThroughCodec(benchmark::State& s) { decodeOursCodec(s, baseline4096()); }
void BM_Baseline4096_LibjpegTurbo(benchmark::State& s) { decodeTurbo(s, baseline4096()); }
void BM_Progressive2048_Ours(benchmark::State& s) { decodeOurs(s, progressive2048()); }
void BM_Progressive2048_OursThroughCodec(benchmark::State& s) {
  decodeOursCodec(s, progressive2048());
}
void BM_Progressive2048_LibjpegTurbo(benchmark::State& s) { decodeTurbo(s, progressive2048()); }
void BM_Progressive444_512_Ours(benchmark::State& s) { decodeOurs(s, progressive444_512()); }
void BM_Progressive444_512_OursThroughCodec(benchmark::State& s) {
  decodeOursCodec(s, progressive444_512());
}
// Compared with the reused-buffer variant on the same picture, this shows what a new ImageBuffer
// per decode costs.
void BM_Progressive444_512_OursThroughCodecFreshImage(benchmark::State& s) {
  decodeOursCodecFreshImage(s, progressive444_512());
}
void BM_Progressive444_512_LibjpegTurbo(benchmark::State& s) {
  decodeTurbo(s, progressive444_512());
}

// At least two seconds per decode benchmark, so that even the slow large pictures are averaged
// over a number of passes.
BENCHMARK(BM_Baseline4096_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Baseline4096_OursThroughCodec)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Baseline4096_LibjpegTurbo)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Progressive2048_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Progressive2048_OursThroughCodec)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Progressive2048_LibjpegTurbo)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Microseconds here: 512 x 512 has 64 times fewer pixels than the 4096 picture.
BENCHMARK(BM_Progressive444_512_Ours)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Progressive444_512_OursThroughCodec)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Progressive444_512_OursThroughCodecFreshImage)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);
BENCHMARK(BM_Progressive444_512_LibjpegTurbo)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Encode1920x1080_LibjpegTurbo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode1920x1080_OursThroughCodec)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
