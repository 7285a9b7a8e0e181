#pragma once
// The texture of one cell of a dataset being written: the part of the
// dataset's texture raster under the cell's full patch, reduced to the
// cell's texture size, encoded as a texture cell blob.

#include "engine/terrain/dataset/TerrainDatasetWriter.h"

#include <cstdint>
#include <string>
#include <vector>

class TextureCellWriter {
public:
  // The colour of texels outside the raster.
  static constexpr std::uint8_t kOutside = 128;

  // textureSize x textureSize RGB texels, row 0 at the cell's top. Each
  // texel averages the raster texels it covers; beyond the raster (the
  // part of an edge patch outside the dataset) the texels are grey.
  static void cellTexels(const TextureRaster& raster, const TerrainDatasetSpec& spec, unsigned x,
                         unsigned y, unsigned level, unsigned levels,
                         std::vector<std::uint8_t>& rgb);
  static bool encode(const TextureRaster& raster, const TerrainDatasetSpec& spec, unsigned x,
                     unsigned y, unsigned level, unsigned levels, std::vector<unsigned char>& blob,
                     std::string& error);
  // A cell's textureSize x textureSize RGB texels as a texture cell blob.
  static bool encodeTexels(const std::vector<std::uint8_t>& rgb, const TerrainDatasetSpec& spec,
                           std::vector<unsigned char>& blob, std::string& error);
};
