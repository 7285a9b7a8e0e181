// JPEG 2000 through the image codec (OpenJPEG underneath): JP2 files when
// the input starts with the JP2 signature box, code streams otherwise.

#include "FuzzSupport.h"
#include "ImageProbe.h"

#include <cstring>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  static const unsigned char kSignature[] = {0, 0, 0, 12, 'j', 'P', ' ', ' '};
  const bool jp2 = size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
  fuzzsupport::decodeImage(jp2 ? ImageCodec::IMAGE_JP2 : ImageCodec::IMAGE_JPC, data, size);
  return 0;
}
