#pragma once
// YCbCr to RGB as in JFIF for the JPEG decoder, with chroma replicated:
//   red   = Y + round(1.402 (Cr - 128))
//   green = Y + ((-46802 (Cr - 128) - 22554 (Cb - 128) + 32768) >> 16)
//   blue  = Y + round(1.772 (Cb - 128))
// each clamped to 0..255; the fourth byte of every output pixel is 255.

#include <cstdint>

namespace jpeg_color {

// Converts exactly `count` pixels into 4 * count bytes. The input rows are
// read in steps of 8 pixels, so they must hold `count` rounded up to a
// multiple of 8 (of 16 for luma with `halfChroma`, where one chroma sample
// serves two horizontal pixels).
void ycbcrToRgbx(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                 int count, bool halfChroma);

// The same for components that are red, green and blue already.
void rgbToRgbx(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out, int count,
               bool halfChroma);

} // namespace jpeg_color
