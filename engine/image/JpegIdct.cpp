/*
 * Turns 64 frequency coefficients into an 8x8 block of bytes. The work exists twice, as plain
 * 32-bit code and as AVX2 code that treats eight rows or columns at once; a processor test at
 * start-up picks one through two function pointers, and the public functions call through them.
 * Both variants run a row pass, round away part of the scale, run a column pass, round away the
 * rest and add 128. The DC-only entry skips both passes and fills the block with one value. There
 * is no state besides the start-up choice.
 */
#include "engine/image/JpegIdct.h"

#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KORVANE_IDCT_AVX2 1
#endif

namespace jpeg_idct {

namespace {

// The FIX constants are the real factors times 2^13, rounded: 0.541196100 * 8192 = 4433.48, stored
// as 4433. Changing this value means recomputing all of them and both shifts.
constexpr int kConstBits = 13;
constexpr int kPass1Shift = 11; // keeps two fraction bits
// Removes the 13 constant bits, the two fraction bits kept by the row pass and three more for the
// division by 8 that the two passes together owe: 13 + 2 + 3 = 18.
constexpr int kPass2Shift = 18;

constexpr int32_t FIX_0_298631336 = 2446;
constexpr int32_t FIX_0_390180644 = 3196;
constexpr int32_t FIX_0_541196100 = 4433;
constexpr int32_t FIX_0_765366865 = 6270;
constexpr int32_t FIX_0_899976223 = 7373;
constexpr int32_t FIX_1_175875602 = 9633;
constexpr int32_t FIX_1_501321110 = 12299;
constexpr int32_t FIX_1_847759065 = 15137;
constexpr int32_t FIX_1_961570560 = 16069;
constexpr int32_t FIX_2_053119869 = 16819;
constexpr int32_t FIX_2_562915447 = 20995;
constexpr int32_t FIX_3_072711026 = 25172;

inline uint8_t clampSample(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One 1-D pass over 8 values d[0..7] (any stride), results before descaling.
template <typename T>
inline void idct1d(T d0, T d1, T d2, T d3, T d4, T d5, T d6, T d7, T out[8]) {
  // Even part.
  T z1 = (d2 + d6) * FIX_0_541196100;
  // With T = uint32_t the negative factor converts modulo 2^32, so the low 32 bits equal those of
  // the signed product. The shared product z1 makes this rotation cost three multiplications
  // instead of four.
  T tmp2 = z1 + d6 * (-FIX_1_847759065);
  T tmp3 = z1 + d2 * FIX_0_765366865;
  // d0 and d4 have a factor of 1, so they are only scaled by 2^13 to line up with the products
  // they are added to.
  T tmp0 = (d0 + d4) * (1 << kConstBits);
  T tmp1 = (d0 - d4) * (1 << kConstBits);
  T tmp10 = tmp0 + tmp3;
  T tmp13 = tmp0 - tmp3;
  T tmp11 = tmp1 + tmp2;
  T tmp12 = tmp1 - tmp2;

  // Odd part.
  T o0 = d7, o1 = d5, o2 = d3, o3 = d1;
  // The four odd inputs share sums and the common product z5, which keeps the odd part down to
  // nine multiplications.
  T zz1 = o0 + o3;
  T zz2 = o1 + o2;
  T zz3 = o0 + o2;
  T zz4 = o1 + o3;
  T z5 = (zz3 + zz4) * FIX_1_175875602;
  o0 = o0 * FIX_0_298631336;
  o1 = o1 * FIX_2_053119869;
  o2 = o2 * FIX_3_072711026;
  o3 = o3 * FIX_1_501321110;
  zz1 = zz1 * (-FIX_0_899976223);
  zz2 = zz2 * (-FIX_2_562915447);
  zz3 = zz3 * (-FIX_1_961570560) + z5;
  zz4 = zz4 * (-FIX_0_390180644) + z5;
  o0 += zz1 + zz3;
  o1 += zz2 + zz4;
  o2 += zz2 + zz3;
  o3 += zz1 + zz4;

  // Outputs k and 7 - k use the same even term and differ only in the sign of the odd term, so
  // each pair costs one addition and one subtraction.
  out[0] = tmp10 + o3;
  out[7] = tmp10 - o3;
  out[1] = tmp11 + o2;
  out[6] = tmp11 - o2;
  out[2] = tmp12 + o1;
  out[5] = tmp12 - o1;
  out[3] = tmp13 + o0;
  out[4] = tmp13 - o0;
}

// Unsigned 32-bit arithmetic wraps like the vector lanes do, so corrupt
// coefficients give garbage pixels rather than undefined behaviour.
inline int32_t descale(uint32_t v, int shift) {
  // Adding half the divisor first rounds to nearest. With shift 11, 3000 becomes (3000 + 1024) >>
  // 11 = 1. The cast to signed comes before the shift so that negative values keep their sign.
  return static_cast<int32_t>(v + (1u << (shift - 1))) >> shift;
}

void idct8x8Scalar(const int16_t* coef, const int32_t* quant, uint8_t* out,
                   ptrdiff_t stride) {
  // Holds signed row results as their two's complement bit patterns; they must be cast to int32_t
  // before a shift or comparison.
  uint32_t ws[64];
  // Rows.
  for (int r = 0; r < 8; ++r) {
    const int16_t* c = coef + r * 8;
    const int32_t* q = quant + r * 8;
    uint32_t* w = ws + r * 8;
    uint32_t d[8];
    for (int i = 0; i < 8; ++i)
      d[i] = static_cast<uint32_t>(static_cast<int32_t>(c[i])) * static_cast<uint32_t>(q[i]);
    // With DC alone the full pass would give (d[0] * 8192 + 1024) >> 11, which is d[0] * 4. For
    // d[0] = 5 that is 41984 >> 11 = 20.
    if ((c[1] | c[2] | c[3] | c[4] | c[5] | c[6] | c[7]) == 0) {
      for (int i = 0; i < 8; ++i) w[i] = d[0] * 4u;
      continue;
    }
    uint32_t t[8];
    idct1d<uint32_t>(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], t);
    for (int i = 0; i < 8; ++i) w[i] = static_cast<uint32_t>(descale(t[i], kPass1Shift));
  }
  // Columns.
  for (int col = 0; col < 8; ++col) {
    const uint32_t* w = ws + col;
    uint8_t* o = out + col;
    // Only the top value of the column is left, so the 18-bit descale shrinks to (w + 16) >> 5.
    // For w = 100 both ways give 3, and the sample is 131.
    if ((w[8] | w[16] | w[24] | w[32] | w[40] | w[48] | w[56]) == 0) {
      const uint8_t v = clampSample((static_cast<int32_t>(w[0] + 16u) >> 5) + 128);
      for (int i = 0; i < 8; ++i) o[i * stride] = v;
      continue;
    }
    uint32_t t[8];
    idct1d<uint32_t>(w[0], w[8], w[16], w[24], w[32], w[40], w[48], w[56], t);
    for (int i = 0; i < 8; ++i) o[i * stride] = clampSample(descale(t[i], kPass2Shift) + 128);
  }
}

#if KORVANE_IDCT_AVX2
// Eight lanes hold one row each: a pass runs all eight rows at once. The
// arithmetic is the scalar one (32-bit lanes), so results are identical.
__attribute__((target("avx2"))) inline void transpose8(__m256i v[8]) {
  // Unpack instructions work inside each 128-bit half, so the transpose takes three steps. With
  // rows a and b, t0 becomes a0 b0 a1 b1 | a4 b4 a5 b5.
  __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]);
  __m256i t1 = _mm256_unpackhi_epi32(v[0], v[1]);
  __m256i t2 = _mm256_unpacklo_epi32(v[2], v[3]);
  __m256i t3 = _mm256_unpackhi_epi32(v[2], v[3]);
  __m256i t4 = _mm256_unpacklo_epi32(v[4], v[5]);
  __m256i t5 = _mm256_unpackhi_epi32(v[4], v[5]);
  __m256i t6 = _mm256_unpacklo_epi32(v[6], v[7]);
  __m256i t7 = _mm256_unpackhi_epi32(v[6], v[7]);
  // Pairs become groups of four: u0 is a0 b0 c0 d0 | a4 b4 c4 d4.
  __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  // 0x20 joins the low halves of two registers and gives columns 0 to 3; 0x31 joins the high
  // halves and gives columns 4 to 7.
  v[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  v[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  v[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  v[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  v[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  v[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  v[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  v[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

__attribute__((target("avx2"))) inline __m256i mulc(__m256i a, int32_t c) {
  // Keeps the low 32 bits of each product, the same wrap as the uint32_t multiplication in the
  // scalar pass.
  return _mm256_mullo_epi32(a, _mm256_set1_epi32(c));
}

// 1-D pass on vectors: v[k] holds input k of eight independent transforms.
__attribute__((target("avx2"))) inline void idct1dAvx(__m256i v[8]) {
  __m256i z1 = mulc(_mm256_add_epi32(v[2], v[6]), FIX_0_541196100);
  __m256i tmp2 = _mm256_add_epi32(z1, mulc(v[6], -FIX_1_847759065));
  __m256i tmp3 = _mm256_add_epi32(z1, mulc(v[2], FIX_0_765366865));
  __m256i tmp0 = _mm256_slli_epi32(_mm256_add_epi32(v[0], v[4]), kConstBits);
  __m256i tmp1 = _mm256_slli_epi32(_mm256_sub_epi32(v[0], v[4]), kConstBits);
  __m256i tmp10 = _mm256_add_epi32(tmp0, tmp3);
  __m256i tmp13 = _mm256_sub_epi32(tmp0, tmp3);
  __m256i tmp11 = _mm256_add_epi32(tmp1, tmp2);
  __m256i tmp12 = _mm256_sub_epi32(tmp1, tmp2);

  // The odd inputs are copied out here, and the even ones were consumed above, so the results can
  // overwrite v in place.
  __m256i o0 = v[7], o1 = v[5], o2 = v[3], o3 = v[1];
  __m256i zz1 = _mm256_add_epi32(o0, o3);
  __m256i zz2 = _mm256_add_epi32(o1, o2);
  __m256i zz3 = _mm256_add_epi32(o0, o2);
  __m256i zz4 = _mm256_add_epi32(o1, o3);
  __m256i z5 = mulc(_mm256_add_epi32(zz3, zz4), FIX_1_175875602);
  o0 = mulc(o0, FIX_0_298631336);
  o1 = mulc(o1, FIX_2_053119869);
  o2 = mulc(o2, FIX_3_072711026);
  o3 = mulc(o3, FIX_1_501321110);
  zz1 = mulc(zz1, -FIX_0_899976223);
  zz2 = mulc(zz2, -FIX_2_562915447);
  zz3 = _mm256_add_epi32(mulc(zz3, -FIX_1_961570560), z5);
  zz4 = _mm256_add_epi32(mulc(zz4, -FIX_0_390180644), z5);
  o0 = _mm256_add_epi32(o0, _mm256_add_epi32(zz1, zz3));
  o1 = _mm256_add_epi32(o1, _mm256_add_epi32(zz2, zz4));
  o2 = _mm256_add_epi32(o2, _mm256_add_epi32(zz2, zz3));
  o3 = _mm256_add_epi32(o3, _mm256_add_epi32(zz1, zz4));

  v[0] = _mm256_add_epi32(tmp10, o3);
  v[7] = _mm256_sub_epi32(tmp10, o3);
  v[1] = _mm256_add_epi32(tmp11, o2);
  v[6] = _mm256_sub_epi32(tmp11, o2);
  v[2] = _mm256_add_epi32(tmp12, o1);
  v[5] = _mm256_sub_epi32(tmp12, o1);
  v[3] = _mm256_add_epi32(tmp13, o0);
  v[4] = _mm256_sub_epi32(tmp13, o0);
}

__attribute__((target("avx2"))) void idct8x8Avx2(const int16_t* coef,
                                                   const int32_t* quant, uint8_t* out,
                                                   ptrdiff_t stride) {
  // v[r] = dequantised row r; transpose so v[k] = coefficient k of every row.
  __m256i v[8];
  for (int r = 0; r < 8; ++r) {
    // Sign-extends eight 16-bit coefficients to 32 bits. The unaligned loads put no alignment
    // demand on coef or quant.
    __m256i c = _mm256_cvtepi16_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + r * 8)));
    __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(quant + r * 8));
    v[r] = _mm256_mullo_epi32(c, q);
  }
  transpose8(v);
  // A row with zero AC gives DC * 4 in all its outputs; the full transform
  // gives the same value, so no lane needs special handling.
  idct1dAvx(v);
  const __m256i round1 = _mm256_set1_epi32(1 << (kPass1Shift - 1));
  for (int k = 0; k < 8; ++k)
    v[k] = _mm256_srai_epi32(_mm256_add_epi32(v[k], round1), kPass1Shift);
  // v[x] lane r = row r's output x; transpose so v[r] lane x feeds the
  // column pass, whose input k is row k.
  transpose8(v);
  idct1dAvx(v);
  // v[y] lane x = output (x, y) before descaling.
  const __m256i round2 = _mm256_set1_epi32((1 << (kPass2Shift - 1)) + (128 << kPass2Shift));
  // round2 holds the rounding half plus 128 << 18, so the shift below leaves the level shift of
  // 128 already added. Two rows are packed per step.
  for (int y = 0; y < 8; y += 2) {
    __m256i a = _mm256_srai_epi32(_mm256_add_epi32(v[y], round2), kPass2Shift);
    __m256i b = _mm256_srai_epi32(_mm256_add_epi32(v[y + 1], round2), kPass2Shift);
    // After a shift by 18 a 32-bit value lies within -8192..8191, so this signed pack cannot
    // saturate. The clamp to 0..255 happens in the unsigned pack below.
    __m256i s16 = _mm256_packs_epi32(a, b);          // a0-3 b0-3 | a4-7 b4-7
    s16 = _mm256_permute4x64_epi64(s16, 0xD8);       // a0-7 | b0-7
    __m128i lo = _mm256_castsi256_si128(s16);
    __m128i hi = _mm256_extracti128_si256(s16, 1);
    __m128i bytes = _mm_packus_epi16(lo, hi);        // a0-7 b0-7
    // Each store writes exactly 8 bytes, so pixels to the right of the block in the same row stay
    // untouched.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * stride), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (y + 1) * stride),
                     _mm_srli_si128(bytes, 8));
  }
}

__attribute__((target("avx2"))) void idct8x8ClearAvx2(int16_t* coef, const int32_t* quant,
                                                        uint8_t* out, ptrdiff_t stride) {
  idct8x8Avx2(coef, quant, out, stride);
  const __m256i zero = _mm256_setzero_si256();
  // Four stores of 32 bytes cover the 128 bytes of the block. They must follow the transform,
  // which reads the same memory.
  for (int i = 0; i < 4; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(coef) + i, zero);
}

void idct8x8ClearScalar(int16_t* coef, const int32_t* quant, uint8_t* out, ptrdiff_t stride) {
  idct8x8Scalar(coef, quant, out, stride);
  std::memset(coef, 0, 64 * sizeof(int16_t));
}

using IdctFn = void (*)(const int16_t*, const int32_t*, uint8_t*, ptrdiff_t);
using IdctClearFn = void (*)(int16_t*, const int32_t*, uint8_t*, ptrdiff_t);

bool haveAvx2() {
  // Fills in the processor data that the query below reads; this function runs during static
  // initialisation, so it does not rely on other start-up code having done so.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Must stay above the two pointers, since objects of one file are initialised in order of
// definition. The pointers are null until then, so no static initialiser elsewhere may call
// idct8x8 or idct8x8Clear.
const bool s_avx2 = haveAvx2();
const IdctFn s_idct = s_avx2 ? idct8x8Avx2 : idct8x8Scalar;
const IdctClearFn s_idctClear = s_avx2 ? idct8x8ClearAvx2 : idct8x8ClearScalar;
#endif

} // namespace

void idct8x8(const int16_t* coef, const int32_t* quant, uint8_t* out, ptrdiff_t stride) {
#if KORVANE_IDCT_AVX2
  s_idct(coef, quant, out, stride);
#else
  idct8x8Scalar(coef, quant, out, stride);
#endif
}

void idct8x8Clear(int16_t* coef, const int32_t* quant, uint8_t* out, ptrdiff_t stride) {
#if KORVANE_IDCT_AVX2
  s_idctClear(coef, quant, out, stride);
#else
  idct8x8Scalar(coef, quant, out, stride);
  std::memset(coef, 0, 64 * sizeof(int16_t));
#endif
}

void idctDcOnly(int dcCoef, int32_t quant0, uint8_t* out, ptrdiff_t stride) {
  const uint32_t rowValue =
      static_cast<uint32_t>(dcCoef) * static_cast<uint32_t>(quant0) * 4u;
  // Both passes in one step: for dcCoef 10 and quant0 16, rowValue is 640, (640 + 16) >> 5 is 20
  // and each sample becomes 148.
  const uint8_t v = clampSample((static_cast<int32_t>(rowValue + 16u) >> 5) + 128);
  for (int i = 0; i < 8; ++i) std::memset(out + i * stride, v, 8);
}

} // namespace jpeg_idct
