/*
 * Reduces the raster area under one cell to a square of RGB texels by box averaging, then packs
 * that square into an image and encodes it raw or as DXT1. encode() chains the two halves,
 * cellTexels() and encodeTexels(). No state is kept between calls.
 */
#include "engine/terrain/dataset/TextureCellWriter.h"

#include "engine/image/ImageBuffer.h"
#include "engine/terrain/texture/TextureCellEncoder.h"

#include <cstring>

void TextureCellWriter::cellTexels(const TextureRaster& raster, const TerrainDatasetSpec& spec,
                                   unsigned x, unsigned y, unsigned level, unsigned levels,
                                   std::vector<std::uint8_t>& rgb) {
  const unsigned size = spec.textureSize;
  // k doubles with each level above the finest: with 5 levels, level 4 gives k = 1 and level 2
  // gives k = 4. level must be below levels, or the unsigned subtraction wraps.
  const unsigned k = 1u << (levels - 1 - level);
  // The cell's full patch starts at raster texel (x, y) * size * k; every
  // cell texel covers k x k raster texels.
  const std::uint64_t left = std::uint64_t(x) * size * k, top = std::uint64_t(y) * size * k;
  rgb.assign(std::size_t(size) * size * 3, kOutside);
  for (unsigned ty = 0; ty < size; ++ty) {
    for (unsigned tx = 0; tx < size; ++tx) {
      unsigned sum[3] = {0, 0, 0};
      unsigned count = 0;
      for (unsigned sy = 0; sy < k; ++sy) {
        const std::uint64_t ry = top + std::uint64_t(ty) * k + sy;
        if (ry >= raster.height)
          break;
        for (unsigned sx = 0; sx < k; ++sx) {
          const std::uint64_t rx = left + std::uint64_t(tx) * k + sx;
          if (rx >= raster.width)
            break;
          const std::uint8_t* texel = &raster.rgb[(ry * raster.width + rx) * 3];
          for (int c = 0; c < 3; ++c)
            sum[c] += texel[c];
          ++count;
        }
      }
      // A block wholly outside the raster keeps the grey fill and avoids a division by zero. A
      // block cut by the edge averages just its inside texels, so no grey mixes in.
      if (!count)
        continue;
      std::uint8_t* out = &rgb[(std::size_t(ty) * size + tx) * 3];
      // Adding half the count rounds to nearest: a sum of 11 over 4 texels gives 13 / 4 = 3, where
      // plain division gives 2.
      for (int c = 0; c < 3; ++c)
        out[c] = std::uint8_t((sum[c] + count / 2) / count);
    }
  }
}

bool TextureCellWriter::encode(const TextureRaster& raster, const TerrainDatasetSpec& spec,
                               unsigned x, unsigned y, unsigned level, unsigned levels,
                               std::vector<unsigned char>& blob, std::string& error) {
  std::vector<std::uint8_t> rgb;
  cellTexels(raster, spec, x, y, level, levels, rgb);
  return encodeTexels(rgb, spec, blob, error);
}

bool TextureCellWriter::encodeTexels(const std::vector<std::uint8_t>& rgb, const TerrainDatasetSpec& spec,
                                     std::vector<unsigned char>& blob, std::string& error) {
  ImageBuffer image;
  image.init(spec.textureSize, spec.textureSize, STORAGE_I888);
  // The vector's own size decides how much is copied, so rgb must hold textureSize * textureSize *
  // 3 bytes, as cellTexels() leaves it.
  std::memcpy(image.pixels(), rgb.data(), rgb.size());
  const ImageCodec::ImageEncoding encoding =
      spec.textureFormat == TerrainDatasetSpec::TextureFormat::Raw ? ImageCodec::IMAGE_RAW
                                                                   : ImageCodec::IMAGE_DXT1;
  return TextureCellEncoder::encodeImage(image, encoding, blob, &error);
}
