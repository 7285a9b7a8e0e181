// PNG images through the image codec (libpng underneath, our conversion to
// the engine's pixel formats on top).

#include "FuzzSupport.h"
#include "ImageProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 256 * 1024)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::decodeImage(ImageCodec::IMAGE_PNG, data, size);
  return 0;
}
