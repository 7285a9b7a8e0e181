// PNG images through the image codec (libpng underneath, our conversion to
// the engine's pixel formats on top).

#include "FuzzSupport.h"
#include "ImageProbe.h"

#include <zlib.h>

#include <cstdint>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::decodeImage(ImageCodec::IMAGE_PNG, data, size);
  return 0;
}

// libpng rejects a critical chunk whose CRC does not match, so nearly every
// mutation would end there: after each one, the chunks get their CRCs back.
// Only libFuzzer calls this (and defines LLVMFuzzerMutate).
extern "C" __attribute__((weak)) std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                                              std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  // Signature, then chunks: u32 length (big-endian), type, data, CRC of
  // type and data.
  std::size_t at = 8;
  while (at + 12 <= size) {
    const std::uint32_t length = (std::uint32_t(data[at]) << 24) | (data[at + 1] << 16) |
                                 (data[at + 2] << 8) | data[at + 3];
    if (length > size - at - 12)
      break;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), data + at + 4, length + 4);
    std::uint8_t* out = data + at + 8 + length;
    out[0] = static_cast<std::uint8_t>(crc >> 24);
    out[1] = static_cast<std::uint8_t>(crc >> 16);
    out[2] = static_cast<std::uint8_t>(crc >> 8);
    out[3] = static_cast<std::uint8_t>(crc);
    at += 12 + std::size_t(length);
  }
  return size;
}
