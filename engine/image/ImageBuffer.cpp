/*
 * Keeps three things in step: the size and format, the pixel array, and an accessor object whose
 * cursor points into that array. Both init and resample may replace the array, so each finishes by
 * setting the cursor again. Rescaling goes from resample to resized, which walks the target pixels
 * and has bilinearColor compute each one. Conversion reads and writes through its own local
 * accessors, so it leaves the buffer's shared cursor where it was.
 */
#include "engine/image/ImageBuffer.h"

#include "engine/foundation/util/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

unsigned storageBytesPerPixel(eStorageFormat format) {
  switch (format) {
  case STORAGE_8: return 1;
  case STORAGE_I565: return 2;
  case STORAGE_I888: return 3;
  case STORAGE_I8888: return 4;
  case STORAGE_VECTOR3F: return 12;
  default: return 0;
  }
}

// Not interchangeable with the byte count: a 565 pixel packs 3 components into 2 bytes, and a
// float vector spreads 3 over 12.
unsigned storageComponentCount(eStorageFormat format) {
  switch (format) {
  case STORAGE_8: return 1;
  case STORAGE_I565:
  case STORAGE_I888:
  case STORAGE_VECTOR3F: return 3;
  case STORAGE_I8888: return 4;
  default: return 0;
  }
}

namespace {

// Null for format 5 and above, so callers test the result before they set its cursor.
std::unique_ptr<PixelStorage> makeStorage(eStorageFormat format) {
  switch (format) {
  case STORAGE_8: return std::make_unique<Storage8>();
  case STORAGE_I565: return std::make_unique<StorageI565>();
  case STORAGE_I888: return std::make_unique<StorageI888>();
  case STORAGE_I8888: return std::make_unique<StorageI8888>();
  case STORAGE_VECTOR3F: return std::make_unique<StorageVector3f>();
  default: return nullptr;
  }
}

} // namespace

ImageBuffer::~ImageBuffer() = default;

void ImageBuffer::init(unsigned width, unsigned height, eStorageFormat format,
                       unsigned char* pixels) {
  // Taken before the fields change, because byteSize() computes from them. Only the byte total is
  // compared: going from 4x2 RGB to 3x2 RGBA keeps the array, as both need 24 bytes.
  const size_t oldBytes = m_pixels ? byteSize() : 0;
  m_width = width;
  m_height = height;
  m_format = format;
  if (pixels) {
    // The array will be freed with delete[], and the previous one is freed here, so `pixels` must
    // not be the array this buffer already holds.
    m_pixels.reset(pixels);
  } else if (!m_pixels || oldBytes != byteSize()) {
    // New contents are undefined, so an array of the same size is kept:
    // a decoder refilling one buffer does not fault in fresh pages.
    m_pixels.reset();
    // The old array is already gone at this point, so two images are not held at once. Asking for
    // at least one byte gives a 0x0 image a non-null pointer.
    m_pixels.reset(new unsigned char[std::max<size_t>(byteSize(), 1)]);
  }
  // The accessor is replaced even when the array is kept, so a pointer obtained earlier from
  // storage() is no longer valid.
  m_storage = makeStorage(format);
  if (m_storage) m_storage->setCursor(m_pixels.get());
}

// Weights the four pixels around (x, y) by closeness: x = 1.25 takes 0.75 of column 1 and 0.25 of
// column 2. Neighbours outside the image are skipped and the sum is divided by the weight actually
// used, so edges do not darken.
void bilinearColor(const unsigned char* source, int width, int height, float x,
                   float y, unsigned char* out, float* scratch, int channels,
                   float epsilon) {
  const int x0 = static_cast<int>(x);
  const int x1 = x0 + 1;
  const int y0 = static_cast<int>(y);
  const int y1 = y0 + 1;
  const float wx[2] = {1.0f - std::fabs(static_cast<float>(x0) - x),
                       1.0f - std::fabs(static_cast<float>(x1) - x)};
  const float wy[2] = {1.0f - std::fabs(static_cast<float>(y0) - y),
                       1.0f - std::fabs(static_cast<float>(y1) - y)};
  const int xs[2] = {x0, x1};
  const int ys[2] = {y0, y1};

  for (int c = 0; c < channels; ++c) scratch[c] = 0.0f;
  float weightSum = 0.0f;
  for (int j = 0; j < 2; ++j) {
    if (ys[j] < 0 || ys[j] >= height || wy[j] < epsilon) continue;
    for (int i = 0; i < 2; ++i) {
      if (xs[i] < 0 || xs[i] >= width || wx[i] < epsilon) continue;
      const float w = wx[i] * wy[j];
      const unsigned char* sample =
          source + (static_cast<size_t>(ys[j]) * width + xs[i]) * channels;
      for (int c = 0; c < channels; ++c) scratch[c] += sample[c] * w;
      weightSum += w;
    }
  }
  if (weightSum > epsilon) {
    const float inverse = 1.0f / weightSum;
    for (int c = 0; c < channels; ++c) {
      const float v = scratch[c] * inverse;
      // Clamped before the cast, since converting an out-of-range float to a byte is undefined.
      // Fractions are cut off, so 127.9 becomes 127.
      out[c] = v >= 255.0f ? 255 : (v > 0.0f ? static_cast<unsigned char>(v) : 0);
    }
  } else {
    for (int c = 0; c < channels; ++c) out[c] = 0;
  }
}

unsigned char* ImageBuffer::resized(const unsigned char* source, int width, int height,
                                    int newWidth, int newHeight, int channels,
                                    float epsilon) {
  if (!source || width <= 0 || height <= 0 || newWidth <= 0 || newHeight <= 0 ||
      channels <= 0) {
    LOG_ERROR("Invalid params.");
    return nullptr;
  }
  unsigned char* result =
      new unsigned char[static_cast<size_t>(newWidth) * newHeight * channels];
  std::vector<float> scratch(static_cast<size_t>(channels));
  unsigned char* out = result;
  for (int j = 0; j < newHeight; ++j) {
    // Target positions scale straight to source positions. Doubling 2 rows to 4 samples 0, 0.5, 1
    // and 1.5; the last has no row 2 to mix with and repeats row 1.
    const float y = static_cast<float>(j) * static_cast<float>(height) /
                    static_cast<float>(newHeight);
    for (int i = 0; i < newWidth; ++i) {
      const float x = static_cast<float>(i) * static_cast<float>(width) /
                      static_cast<float>(newWidth);
      bilinearColor(source, width, height, x, y, out, scratch.data(), channels, epsilon);
      out += channels;
    }
  }
  return result;
}

void ImageBuffer::resample(unsigned newWidth, unsigned newHeight) {
  // The byte count serves as the channel count below, which holds only where each component is one
  // byte. Packed 565 words or floats would be mixed byte by byte into nonsense.
  if (m_format != STORAGE_8 && m_format != STORAGE_I888 && m_format != STORAGE_I8888)
    return;
  unsigned char* scaled =
      resized(m_pixels.get(), static_cast<int>(m_width), static_cast<int>(m_height),
              static_cast<int>(newWidth), static_cast<int>(newHeight),
              static_cast<int>(bytesPerPixel()), 1e-7f);
  // A zero target size ends here, with the old pixels and dimensions intact.
  if (!scaled) return;
  m_pixels.reset(scaled);
  m_width = newWidth;
  m_height = newHeight;
  if (m_storage) m_storage->setCursor(m_pixels.get());
}

void ImageBuffer::blendWith(const ImageBuffer& top, bool premultiplied) {
  if (top.m_width != m_width || top.m_height != m_height || top.m_format != m_format) {
    LOG_ERROR("Did not blend as the topBuffer (" << top.m_width << "x" << top.m_height
              << ":" << static_cast<int>(top.m_format)
              << ") does not match the current buffer (" << m_width << "x" << m_height
              << ":" << static_cast<int>(m_format) << ")!");
    return;
  }
  const size_t pixelCount = static_cast<size_t>(m_width) * m_height;
  if (pixelCount == 0) return;
  // Without an alpha channel the top image counts as opaque and simply replaces this one.
  if (m_format == STORAGE_8 || m_format == STORAGE_I888) {
    std::memcpy(m_pixels.get(), top.m_pixels.get(), byteSize());
    return;
  }
  if (m_format != STORAGE_I8888) return;

  unsigned char* own = m_pixels.get();
  const unsigned char* over = top.m_pixels.get();
  for (size_t p = 0; p < pixelCount; ++p, own += 4, over += 4) {
    const float ta = over[3] / 255.0f;
    const float sa = own[3] / 255.0f;
    for (int c = 0; c < 3; ++c) {
      if (premultiplied) {
        // Saturate: a wrapped sum would turn bright overlays dark.
        const unsigned kept = static_cast<unsigned>(own[c] * (1.0f - ta));
        own[c] = static_cast<unsigned char>(std::min(255u, kept + over[c]));
      } else {
        // An opaque 200 under 100 at alpha 51 gives 100 * 0.2 + 200 * 0.8 = 180.
        const float v = over[c] * ta + own[c] * (1.0f - ta) * sa;
        own[c] = v >= 255.0f ? 255 : static_cast<unsigned char>(v);
      }
    }
    const float alpha = (sa * (1.0f - ta) + ta) * 255.0f;
    own[3] = alpha >= 255.0f ? 255 : static_cast<unsigned char>(alpha);
  }
}

// SourceStorage must match the buffer's format. On a mismatch the result is still a non-null
// buffer of the right size, but its pixels are undefined.
template <class SourceStorage, class TargetStorage, eStorageFormat TargetFormat>
ImageBuffer* ImageBuffer::convert_img() const {
  auto* result = new ImageBuffer();
  result->init(m_width, m_height, TargetFormat);
  SourceStorage source;
  TargetStorage target;
  const unsigned sourceComponents = source.componentCount();
  // A three-component source leaves the fourth value at 0, so the converted alpha is 0 until the
  // caller sets it, as opaqueRgbaCopy does.
  float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const size_t pixelCount = static_cast<size_t>(m_width) * m_height;
  // The source must really be of the storage class it is read through.
  if (source.bytesPerPixel() != bytesPerPixel()) return result;
  unsigned char* in = const_cast<unsigned char*>(m_pixels.get());
  unsigned char* out = result->pixels();
  for (size_t p = 0; p < pixelCount; ++p) {
    source.setCursor(in + p * source.bytesPerPixel());
    target.setCursor(out + p * target.bytesPerPixel());
    source.get_components(0, values, sourceComponents);
    // A single channel is grey: spread it over the colour components so a
    // grey image does not turn red.
    if (sourceComponents == 1) values[1] = values[2] = values[0];
    target.set_components(0, values, target.componentCount());
  }
  return result;
}

// The template body is visible only in this source file, so other files can link only to the
// combinations listed here. A new source format needs its own line.
template ImageBuffer* ImageBuffer::convert_img<Storage8, StorageI8888, STORAGE_I8888>() const;
template ImageBuffer* ImageBuffer::convert_img<StorageI565, StorageI8888, STORAGE_I8888>() const;
template ImageBuffer* ImageBuffer::convert_img<StorageI888, StorageI8888, STORAGE_I8888>() const;
template ImageBuffer* ImageBuffer::convert_img<StorageVector3f, StorageI8888, STORAGE_I8888>() const;
