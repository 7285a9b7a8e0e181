/*
 * Turns rows of planar JPEG samples into four-byte pixels with the last byte 255, either by
 * converting YCbCr or by interleaving RGB planes. On x86-64 with GCC-style compilers the YCbCr
 * path goes through a function pointer chosen once from what the processor supports; elsewhere it
 * calls the scalar loop directly. The AVX2 loop uses the scalar arithmetic and hands it the
 * leftover pixels, so both give the same bytes and must be changed together.
 */
#include "engine/image/JpegColor.h"

#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KORVANE_COLOR_AVX2 1
#endif

namespace jpeg_color {

namespace {

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Converts pixels first to count - 1; the planes and out are passed from the start of the row. The
// factors are scaled by 65536, and 32768 rounds to nearest before the shift. For y 100, cb 128, cr
// 228: r is 100, red adds 140 and green adds -71, giving 240, 29, 100.
void convertScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                   int first, int count, bool halfChroma) {
  out += first * 4;
  for (int x = first; x < count; ++x) {
    const int c = halfChroma ? x >> 1 : x;
    const int b = cb[c] - 128;
    const int r = cr[c] - 128;
    const int luma = y[x];
    out[0] = clampByte(luma + ((91882 * r + 32768) >> 16));
    out[1] = clampByte(luma + ((-46802 * r - 22554 * b + 32768) >> 16));
    out[2] = clampByte(luma + ((116130 * b + 32768) >> 16));
    out[3] = 255;
    out += 4;
  }
}

#if KORVANE_COLOR_AVX2
// The target attribute allows AVX2 in this function alone, so the rest of the file still runs on
// processors without it.
__attribute__((target("avx2"))) void convertAvx2(const uint8_t* y, const uint8_t* cb,
                                                   const uint8_t* cr, uint8_t* out, int count,
                                                   bool halfChroma) {
  const __m256i c128 = _mm256_set1_epi32(128);
  const __m256i half = _mm256_set1_epi32(32768);
  const __m256i kRed = _mm256_set1_epi32(91882);
  const __m256i kGreenR = _mm256_set1_epi32(-46802);
  const __m256i kGreenB = _mm256_set1_epi32(-22554);
  const __m256i kBlue = _mm256_set1_epi32(116130);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i max = _mm256_set1_epi32(255);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    __m128i cb8, cr8;
    if (halfChroma) {
      int b32, r32;
      // Eight pixels share four chroma samples, so just four bytes are read, which keeps the load
      // inside a half-width row.
      std::memcpy(&b32, cb + (x >> 1), 4);
      std::memcpy(&r32, cr + (x >> 1), 4);
      const __m128i b4 = _mm_cvtsi32_si128(b32);
      const __m128i r4 = _mm_cvtsi32_si128(r32);
      // Doubles each sample, b0 b0 b1 b1 and so on, which matches x >> 1 in the scalar loop.
      cb8 = _mm_unpacklo_epi8(b4, b4);
      cr8 = _mm_unpacklo_epi8(r4, r4);
    } else {
      cb8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x));
      cr8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x));
    }
    const __m256i luma =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)));
    const __m256i b = _mm256_sub_epi32(_mm256_cvtepu8_epi32(cb8), c128);
    const __m256i r = _mm256_sub_epi32(_mm256_cvtepu8_epi32(cr8), c128);
    __m256i red = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, kRed), half), 16);
    __m256i green = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, kGreenR),
                                          _mm256_mullo_epi32(b, kGreenB)),
                         half),
        16);
    __m256i blue = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(b, kBlue), half), 16);
    // Clamping must come before the packing below, or a value outside 0 to 255 would spill into
    // the neighbouring channels.
    red = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(luma, red), zero), max);
    green = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(luma, green), zero), max);
    blue = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(luma, blue), zero), max);
    // Red sits in the low byte, so on little-endian x86 the bytes land in memory as R, G, B, 255.
    const __m256i rgbx = _mm256_or_si256(
        _mm256_or_si256(red, _mm256_slli_epi32(green, 8)),
        _mm256_or_si256(_mm256_slli_epi32(blue, 16), alpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), rgbx);
  }
  // The last count % 8 pixels: for 21, the vectors do 16 and this does 5.
  convertScalar(y, cb, cr, out, x, count, halfChroma);
}

void convertPortable(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                     int count, bool halfChroma) {
  convertScalar(y, cb, cr, out, 0, count, halfChroma);
}

using ConvertFn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int, bool);

ConvertFn chooseConvert() {
  // Needed before __builtin_cpu_supports because this runs during static initialisation.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? convertAvx2 : convertPortable;
}

// Set while this file's statics are initialised, so ycbcrToRgbx depends on that having happened.
const ConvertFn s_convert = chooseConvert();
#endif

} // namespace

void rgbToRgbx(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out, int count,
               bool halfChroma) {
  for (int x = 0; x < count; ++x, out += 4) {
    // With halfChroma only g and b are read at half width; r has a sample for every pixel.
    const int c = halfChroma ? x >> 1 : x;
    out[0] = r[x];
    out[1] = g[c];
    out[2] = b[c];
    out[3] = 255;
  }
}

void ycbcrToRgbx(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                 int count, bool halfChroma) {
#if KORVANE_COLOR_AVX2
  s_convert(y, cb, cr, out, count, halfChroma);
#else
  convertScalar(y, cb, cr, out, 0, count, halfChroma);
#endif
}

} // namespace jpeg_color
