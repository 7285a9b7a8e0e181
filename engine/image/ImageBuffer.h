#pragma once
// The engine's in-memory image: width, height, storage format and a block of
// pixels, rows top to bottom without gaps. Decoders fill one on a worker
// thread and hand it over complete; one thread uses a buffer at a time.

#include "engine/image/PixelStorage.h"

#include <cstddef>
#include <memory>

enum eStorageFormat : int32_t {
  STORAGE_8 = 0,        // one byte: grey or a single channel
  STORAGE_I565 = 1,     // 16-bit word, red 15-11, green 10-5, blue 4-0
  STORAGE_I888 = 2,     // bytes R, G, B
  STORAGE_I8888 = 3,    // bytes R, G, B, A
  STORAGE_VECTOR3F = 4, // three floats
  STORAGE_NONE = 5      // no pixels
};

// Bytes per pixel of a format; 0 for 5 and anything above.
unsigned storageBytesPerPixel(eStorageFormat format);
// Components per pixel of a format; 0 for 5 and anything above.
unsigned storageComponentCount(eStorageFormat format);

class ImageBuffer {
public:
  ImageBuffer() = default;
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;
  virtual ~ImageBuffer();

  // Replaces size, format and pixels. A null `pixels` allocates (contents
  // undefined); otherwise the buffer adopts the caller's new[]-allocated array
  // of width * height * bytes-per-pixel bytes.
  void init(unsigned width, unsigned height, eStorageFormat format,
            unsigned char* pixels = nullptr);

  // Bilinear rescale in place; formats 1, 4 and 5 are left alone.
  void resample(unsigned newWidth, unsigned newHeight);

  // A new[]-allocated rescaled copy of `source`, or null (logged) on bad
  // parameters. The caller owns the result.
  static unsigned char* resized(const unsigned char* source, int width, int height,
                                int newWidth, int newHeight, int channels,
                                float epsilon);

  // Composes `top` over this buffer in place. `premultiplied` says that top's
  // colours already carry its alpha.
  void blendWith(const ImageBuffer& top, bool premultiplied);

  // A new RGBA buffer (caller owns it) converted pixel by pixel through the
  // storage accessors. Instantiated for sources Storage8, StorageI565,
  // StorageI888 and StorageVector3f into StorageI8888 / format 3.
  template <class SourceStorage, class TargetStorage, eStorageFormat TargetFormat>
  ImageBuffer* convert_img() const;

  unsigned width() const { return m_width; }
  unsigned height() const { return m_height; }
  eStorageFormat format() const { return m_format; }
  unsigned bytesPerPixel() const { return storageBytesPerPixel(m_format); }
  unsigned componentCount() const { return storageComponentCount(m_format); }
  size_t byteSize() const {
    return static_cast<size_t>(m_width) * m_height * bytesPerPixel();
  }
  unsigned char* pixels() { return m_pixels.get(); }
  const unsigned char* pixels() const { return m_pixels.get(); }
  // The accessor for the current format; null for format 5.
  PixelStorage* storage() const { return m_storage.get(); }

private:
  unsigned m_width = 0;
  unsigned m_height = 0;
  eStorageFormat m_format = STORAGE_I888;
  std::unique_ptr<unsigned char[]> m_pixels;
  std::unique_ptr<PixelStorage> m_storage;
};

// One output pixel of `channels` bytes at the real source position (x, y).
// `scratch` holds `channels` floats of caller space.
void bilinearColor(const unsigned char* source, int width, int height, float x,
                   float y, unsigned char* out, float* scratch, int channels,
                   float epsilon);
