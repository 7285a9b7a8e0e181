#pragma once
// The 8x8 inverse DCT of the JPEG decoder: integer Loeffler-Ligtenberg-
// Moschytz factorisation with 13-bit constants, rows first (results keep two
// fraction bits), then columns, level shift and clamp to bytes.

#include <cstddef>
#include <cstdint>

namespace jpeg_idct {

// Dequantises `coef` (natural order) with `quant` (natural order) and writes
// 8 rows of 8 samples at `out` with the given row stride.
void idct8x8(const int16_t* coef, const int32_t* quant, uint8_t* out, ptrdiff_t stride);

// The same, then zeroes the 64 coefficients for the next block.
void idct8x8Clear(int16_t* coef, const int32_t* quant, uint8_t* out, ptrdiff_t stride);

// The same for a block whose AC coefficients are all zero.
void idctDcOnly(int dcCoef, int32_t quant0, uint8_t* out, ptrdiff_t stride);

} // namespace jpeg_idct
