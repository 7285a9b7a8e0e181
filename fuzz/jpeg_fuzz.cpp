// Our JPEG decoder (baseline, extended and progressive DCT), as the
// texture cells and image files use it: header, scans, then every row.

#include "FuzzSupport.h"

#include "engine/image/JpegDecoder.h"

#include <cstdint>
#include <vector>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  jpeg_decoder_mem_stream stream(data, static_cast<unsigned>(size));
  jpeg_decoder decoder(&stream);
  if (decoder.get_error_code() != 0 || decoder.begin() != 0)
    return 0;
  const unsigned rowBytes =
      static_cast<unsigned>(decoder.get_width()) * static_cast<unsigned>(decoder.get_bytes_per_pixel());
  std::vector<unsigned char> row(rowBytes);
  // Alternate the two row interfaces; the decoder bounds the row count.
  for (int y = 0;; ++y) {
    int result;
    if (y % 2) {
      void* line = nullptr;
      unsigned length = 0;
      result = decoder.decode(&line, &length);
    } else {
      result = decoder.decode_into(row.data(), rowBytes);
    }
    if (result != 0)
      break;
  }
  return 0;
}
