// The image codec's dispatch over every encoding a texture or mesh cell may
// name: raw, JPEG, JPEG 2000, PNG, the S3TC/DXT block layouts, and the
// encodings it cannot decode.
//
// Input: u8 encoding (taken modulo 12, so -1 to 10 all occur), the stream.

#include "FuzzSupport.h"
#include "ImageProbe.h"

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const auto encoding = static_cast<ImageCodec::ImageEncoding>(int(data[0] % 12) - 1);
  fuzzsupport::decodeImage(encoding, data + 1, size - 1);
  return 0;
}
