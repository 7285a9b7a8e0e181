#pragma once
// The grid a local dataset is written on, shared by the terrain and
// LOD-mesh writers and the dataset builder that plans it.
//
// The grid is regular in the projection: sample (i, j) lies at
// origin + (i * unit scale x, j * unit scale y), rows running south for a
// negative y scale. It covers tilesX x tilesY finest patches of patchSize
// samples each.

#include "engine/geodata/geo/Projection.h"

#include <string>

struct GridDescription {
  static constexpr unsigned kDefaultPatchSize = 64;
  static constexpr double kDefaultZFactor = 0.125;
  static constexpr unsigned kMaxTiles = 4096; // per side

  trProjection projection;
  double originX = 0, originY = 0;       // projected position of sample (0, 0)
  double unitScaleX = 0, unitScaleY = 0; // metres per sample; negative y: rows run south
  unsigned tilesX = 0, tilesY = 0;       // finest-level patches
  unsigned patchSize = kDefaultPatchSize; // a power of two from 2 to 1024
  // Vertical step of the finest level, metres; coarser levels double it.
  double zFactor = kDefaultZFactor;

  unsigned samplesX() const { return tilesX * patchSize; }
  unsigned samplesY() const { return tilesY * patchSize; }

  // A power of two from 2 to 1024.
  static bool isValidPatchSize(unsigned size);
  // Patch size, tiles, scales, origin and z-factor as a terrain dataset
  // needs them; the text says what is wrong.
  bool check(std::string& error) const;
};
