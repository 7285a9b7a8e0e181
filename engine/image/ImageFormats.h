#pragma once
// The library bridges behind ImageCodec, one per family of encodings. Each
// reads at most `length` bytes and writes at most `capacity` bytes. The
// decoders refuse a picture over imagelimits::kMaxDecodeDimension on a side
// from its header, before decoding it.

#include "engine/image/ImageBuffer.h"

#include <cstddef>
#include <cstdint>

namespace imageformats {

struct Region {
  unsigned x = 0;
  unsigned y = 0;
  unsigned width = 0;
  unsigned height = 0;
};

bool decodePng(const uint8_t* data, size_t length, ImageBuffer& image);
bool encodePng(const ImageBuffer& image, uint8_t* out, size_t capacity, size_t& written);

// Whether the image and tile size segment of a code stream (jp2: of a JP2
// file's code stream) keeps within our limits: picture size, at most four
// components, at most 4096 tiles. decodeJpeg2000 asks this before OpenJPEG
// reads the header, which already sets up memory for every tile and component.
bool jpeg2000FitsLimits(const uint8_t* data, size_t length, bool jp2);
// jp2: a JP2 file rather than a bare code stream.
bool decodeJpeg2000(const uint8_t* data, size_t length, bool jp2, ImageBuffer& image);
bool encodeJpeg2000(const ImageBuffer& image, const Region& region, bool jp2, double rate,
                    uint8_t* out, size_t capacity, size_t& written);

// Baseline JPEG: grey for one-channel images, YCbCr 4:2:0 otherwise.
bool encodeJpeg(const ImageBuffer& image, const Region& region, int quality, uint8_t* out,
                size_t capacity, size_t& written);

} // namespace imageformats
