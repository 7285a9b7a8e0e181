#pragma once
// The bridge to libsquish for the DXT layouts: width and height (8 bytes,
// little-endian) followed by the 4x4 blocks, rows of blocks from the top.

#include "engine/image/ImageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class ImageDXTCSquish {
public:
  enum DXTCMethod { DXTC_NONE = 0, DXTC_DXT1 = 1, DXTC_DXT3 = 2, DXTC_DXT5 = 3 };

  explicit ImageDXTCSquish(DXTCMethod method) : m_method(method) {}

  // Releases the old blocks and, for a valid method, allocates the blocks of
  // a width x height image; an invalid method gives a 0 x 0 image.
  void SetSize(int64_t width, int64_t height);

  // Bytes of block data of an image of that size (0 for an invalid method).
  static size_t blockBytes(DXTCMethod method, int64_t width, int64_t height);

  // Fills the blocks from RGBA pixels of the current size. `fit` picks the
  // colour fit: 1 iterative cluster, 2 cluster, 3 range, else the default.
  void compress(const unsigned char* rgba, int fit);
  // Writes RGBA pixels of the current size.
  void decompress(unsigned char* rgba) const;

  DXTCMethod method() const { return m_method; }
  int64_t width() const { return m_width; }
  int64_t height() const { return m_height; }
  size_t size() const { return m_size; }
  unsigned char* data() { return m_data.get(); }
  const unsigned char* data() const { return m_data.get(); }

private:
  int squishFlags(int fit) const;

  DXTCMethod m_method;
  size_t m_size = 0;
  int64_t m_width = 0;
  int64_t m_height = 0;
  std::unique_ptr<unsigned char[]> m_data;
};
