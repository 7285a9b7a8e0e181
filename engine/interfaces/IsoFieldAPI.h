#pragma once
// The ground's heights as the libraries below navigation ask for them (the
// shape model, the tracks): the collision's stack of iso surfaces
// (IsoField) implements it, and tests put analytic fields behind it.

#include "engine/geodata/geo/GeodCoord.h"

#include <cstdint>
#include <limits>

// Low 16 bits: the filter; bit 16: honour the raster's no-data value.
// ISO_TRIANGULATED is the surface the terrain's meshes draw over a grid of
// samples: two flat triangles per cell, split from the sample at its top
// left (north-west) to the one at its bottom right.
enum isoInterpolationMode : int32_t {
  ISO_BILINEAR = 0,
  ISO_BICUBIC = 1,
  ISO_TRIANGULATED = 2,
  ISO_BILINEAR_NODATA = 0x10000,
  ISO_BICUBIC_NODATA = 0x10001
};

class IsoFieldAPI {
public:
  // What getHeightAt answers where a level's query failed, and off the map.
  static constexpr float NoData = -std::numeric_limits<float>::infinity();
  static constexpr float OutOfBounds = 1000.0f;

  virtual ~IsoFieldAPI() = default;
  virtual bool isInMap(const GeodCoordT<float>& point) const = 0;
  // Metres above the datum at the iso height.
  virtual float getHeightAt(const GeodCoordT<float>& point, float isoHeight,
                            isoInterpolationMode mode, bool skipMapCheck) const = 0;
  // Moves on whenever rasters come or go (a region's heights loaded or
  // dropped): heights asked before may differ now.
  virtual std::uint64_t revision() const { return 0; }
};
