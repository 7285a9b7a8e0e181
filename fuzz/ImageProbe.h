#pragma once
// Decodes one stream through the image codec, as every texture and image
// file reader does, and touches the decoded pixels.

#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"

#include <cstdint>
#include <vector>

namespace fuzzsupport {

inline void decodeImage(ImageCodec::ImageEncoding encoding, const std::uint8_t* data,
                        std::size_t size) {
  // The codec reads from a buffer of its own (it takes a non-const pointer).
  std::vector<std::uint8_t> stream(data, data + size);
  ImageBuffer image;
  ImageCodec codec;
  codec.setImageBuffer(&image);
  codec.setStreamFormat(encoding);
  codec.setStreamBuffer(stream.empty() ? nullptr : stream.data(), static_cast<unsigned>(size));
  if (!codec.decode() || !image.pixels() || image.byteSize() == 0)
    return;
  volatile unsigned char last = image.pixels()[image.byteSize() - 1];
  (void)last;
}

} // namespace fuzzsupport
