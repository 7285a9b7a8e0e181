// The lossless JPEG decoder of the collision height tiles. Its callers know
// each tile's size from their own headers; here the input says it.
//
// Input: u16 width, u16 height (little-endian, at most 512 each), stream.

#include "FuzzSupport.h"

#include "engine/image/LosslessJpegDecoder.h"

#include <cstdint>
#include <vector>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const unsigned width = data[0] | (data[1] << 8);
  const unsigned height = data[2] | (data[3] << 8);
  // Tiles are small; larger sizes would only measure the sample buffer.
  if (width > 512 || height > 512)
    return 0;
  std::vector<unsigned short> samples(std::size_t(width) * height + 1);
  threadsafe_decode_ljpeg(reinterpret_cast<const char*>(data + 4), size - 4, samples.data(), width,
                          height);
  return 0;
}
