/*
 * Sizes a zeroed buffer of DXT blocks for an image, then has libsquish fill it from RGBA pixels or
 * expand it back into them. SetSize must come first: it sets the dimensions, byte count and buffer
 * that compress and decompress share, and both do nothing while the byte count is 0.
 */
#include "engine/image/ImageDXTCSquish.h"

#include <squish.h>

size_t ImageDXTCSquish::blockBytes(DXTCMethod method, int64_t width, int64_t height) {
  if (method < DXTC_DXT1 || method > DXTC_DXT5 || width <= 0 || height <= 0) return 0;
  const size_t blockBits = method == DXTC_DXT1 ? 64 : 128;
  // Partial blocks count as whole ones: 5x5 in DXT1 takes 2 * 2 blocks of 64 bits, 32 bytes.
  return static_cast<size_t>((width + 3) / 4) * static_cast<size_t>((height + 3) / 4) *
         blockBits / 8;
}

void ImageDXTCSquish::SetSize(int64_t width, int64_t height) {
  m_data.reset();
  m_size = 0;
  if (m_method < DXTC_DXT1 || m_method > DXTC_DXT5) {
    m_width = m_height = 0;
    return;
  }
  m_width = width;
  m_height = height;
  m_size = blockBytes(m_method, width, height);
  // At least one byte, so that data() is not null for a valid method even when the size is 0.
  m_data.reset(new unsigned char[m_size > 0 ? m_size : 1]());
}

int ImageDXTCSquish::squishFlags(int fit) const {
  int flags = m_method == DXTC_DXT1 ? squish::kDxt1
              : m_method == DXTC_DXT3 ? squish::kDxt3
                                      : squish::kDxt5;
  switch (fit) {
  case 1: flags |= squish::kColourIterativeClusterFit; break;
  case 2: flags |= squish::kColourClusterFit; break;
  case 3: flags |= squish::kColourRangeFit; break;
  default: break;
  }
  return flags;
}

void ImageDXTCSquish::compress(const unsigned char* rgba, int fit) {
  if (!m_data || m_size == 0) return;
  squish::CompressImage(rgba, static_cast<int>(m_width), static_cast<int>(m_height),
                        m_data.get(), squishFlags(fit));
}

void ImageDXTCSquish::decompress(unsigned char* rgba) const {
  if (!m_data || m_size == 0) return;
  // The fit only steers compression, so 0 does here.
  squish::DecompressImage(rgba, static_cast<int>(m_width), static_cast<int>(m_height),
                          m_data.get(), squishFlags(0));
}
