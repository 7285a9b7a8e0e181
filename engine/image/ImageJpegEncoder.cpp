// Baseline JPEG encoding through libjpeg-turbo's TurboJPEG interface: grey
// images as one component, colour as YCbCr 4:2:0, the usual quality scaling
// of the standard tables. Screenshots and saved images use it; the decoding
// side is JpegDecoder.

#include "engine/image/ImageFormats.h"

#include <turbojpeg.h>

#include <cstring>
#include <memory>

namespace imageformats {

namespace {

struct CompressorDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};

struct BufferDeleter {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

} // namespace

bool encodeJpeg(const ImageBuffer& image, const Region& region, int quality, uint8_t* out,
                size_t capacity, size_t& written) {
  if (!out || region.width == 0 || region.height == 0 || region.width > 65535 ||
      region.height > 65535)
    return false;
  const eStorageFormat format = image.format();
  int pixelFormat;
  switch (format) {
  case STORAGE_8: pixelFormat = TJPF_GRAY; break;
  case STORAGE_I888: pixelFormat = TJPF_RGB; break;
  case STORAGE_I8888: pixelFormat = TJPF_RGBX; break; // alpha has no place in a JPEG
  default: return false;
  }
  const int subsampling = format == STORAGE_8 ? TJSAMP_GRAY : TJSAMP_420;
  quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
  const size_t bpp = image.bytesPerPixel();
  const size_t pitch = static_cast<size_t>(image.width()) * bpp;
  const unsigned char* first = image.pixels() + region.y * pitch + region.x * bpp;

  std::unique_ptr<void, CompressorDeleter> compressor(tjInitCompress());
  if (!compressor) return false;
  const int width = static_cast<int>(region.width), height = static_cast<int>(region.height);
  // Straight into the caller's buffer when it holds the worst case;
  // otherwise into one of TurboJPEG's, copied if the result fits.
  const unsigned long worst = tjBufSize(width, height, subsampling);
  if (worst != static_cast<unsigned long>(-1) && capacity >= worst) {
    unsigned char* target = out;
    unsigned long size = static_cast<unsigned long>(capacity);
    if (tjCompress2(compressor.get(), first, width, static_cast<int>(pitch), height, pixelFormat, &target, &size,
                    subsampling, quality, TJFLAG_NOREALLOC) != 0)
      return false;
    written = size;
    return true;
  }
  unsigned char* allocated = nullptr;
  unsigned long size = 0;
  const int status = tjCompress2(compressor.get(), first, width, static_cast<int>(pitch), height, pixelFormat,
                                 &allocated, &size, subsampling, quality, 0);
  std::unique_ptr<unsigned char, BufferDeleter> owned(allocated);
  if (status != 0 || size > capacity) return false;
  std::memcpy(out, allocated, size);
  written = size;
  return true;
}

} // namespace imageformats
