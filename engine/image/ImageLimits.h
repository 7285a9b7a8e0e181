#pragma once
// The largest picture any of our decoders takes. Encoded images come from
// datasets, caches and servers: a few header bytes must not make a decoder
// allocate gigabytes or spend seconds before the stream turns out bad. What
// we decode is far smaller: texture and mesh tiles of a few hundred pixels,
// atlas pages, icons, screen-sized snapshots.

#include <cstdint>

namespace imagelimits {

// Largest width and largest height, in pixels (samples for lossless JPEG).
constexpr unsigned kMaxDecodeDimension = 8192;

// Whether a decoder may take a picture of that declared size.
constexpr bool fitsDecodeLimit(uint64_t width, uint64_t height) {
  return width <= kMaxDecodeDimension && height <= kMaxDecodeDimension;
}

} // namespace imagelimits
