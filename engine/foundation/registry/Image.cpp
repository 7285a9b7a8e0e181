/*
 * Gives an image its pixel block. The constructor and later reallocations go through one function,
 * which allocates before it changes a member, so a throw leaves the image as it was.
 */
#include "engine/foundation/registry/Image.h"

#include <limits>
#include <stdexcept>
#include <string>

Image::Image(unsigned int width, unsigned int height, Format format) {
  allocateBuffer(width, height, format);
}

unsigned int Image::bytesPerPixel(Format format) {
  switch (format) {
  case TwoBytesPerPixel:
  case ThreeBytesPerPixel:
  case FourBytesPerPixel:
    // Relies on the enumerator values: ThreeBytesPerPixel is 1, so 3 bytes.
    return static_cast<unsigned int>(format) + 2;
  }
  return 0;
}

void Image::allocateBuffer(unsigned int width, unsigned int height, Format format) {
  // Widened before multiplying: 40000 x 40000 x 4 is 6400000000.
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(width) * height * bytesPerPixel(format);
  // A wrapped 32-bit count would give a block smaller than the image.
  if (bytes > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("Image::allocateBuffer: " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels exceed 4 GB");
  std::shared_ptr<char[]> pixels;
  if (bytesPerPixel(format) != 0)
    pixels.reset(new char[bytes]);
  m_pixels = std::move(pixels);
  m_width = width;
  m_height = height;
  m_format = format;
}
