#pragma once
// A plain pixel image. Copies share one pixel block, freed with the last
// of them; nothing is locked, so a shared image is not written while
// another thread reads it.

#include <cstdint>
#include <memory>

class Image {
public:
  // The pixel size; other values are allowed and mean no pixels.
  enum Format : std::int32_t { TwoBytesPerPixel = 0, ThreeBytesPerPixel = 1, FourBytesPerPixel = 2 };

  Image() = default;
  Image(unsigned int width, unsigned int height, Format format);

  // Replaces the pixel block with a new one of width x height pixels, its
  // contents undefined; copies keep the old block. Any other format value
  // gives an empty block. Throws std::length_error, changing nothing, when
  // the byte count does not fit 32 bits.
  void allocateBuffer(unsigned int width, unsigned int height, Format format);

  // format + 2 for the three formats, else 0.
  static unsigned int bytesPerPixel(Format format);

  Format getFormat() const { return m_format; }
  unsigned int getWidth() const { return m_width; }
  unsigned int getHeight() const { return m_height; }
  std::uint32_t getByteCount() const { return m_pixels ? m_width * m_height * bytesPerPixel(m_format) : 0; }
  char* getPixels() { return m_pixels.get(); }
  const char* getPixels() const { return m_pixels.get(); }

private:
  Format m_format = TwoBytesPerPixel;
  std::uint32_t m_width = 0;
  std::uint32_t m_height = 0;
  std::shared_ptr<char[]> m_pixels;
};
