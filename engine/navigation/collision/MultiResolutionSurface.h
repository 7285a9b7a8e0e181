#pragma once
// One level of an iso field: several height surfaces stacked, the finest
// first, each asked only where it has data; the coarsest answers the rest.

#include "engine/navigation/collision/InterpolatingSurface.h"

#include <cstddef>
#include <vector>

class MultiResolutionSurface : public IsoSurface {
public:
  MultiResolutionSurface() = default;
  ~MultiResolutionSurface() override;
  MultiResolutionSurface(const MultiResolutionSurface&) = delete;
  MultiResolutionSurface& operator=(const MultiResolutionSurface&) = delete;

  // Tiled iso file first, then an engine iso file or a GDAL raster.
  bool add(const char* path, bool encrypted, int regionId);
  // Takes over every raster of other (which ends empty); true when any came.
  bool adopt(MultiResolutionSurface& other);
  // Deletes the rasters of that region; the number removed.
  std::size_t removeRegion(int regionId);

  bool queryHeightAt(const GeodCoordT<float>& point, isoInterpolationMode mode,
                     float& height) const override;
  bool isInMap(const GeodCoordT<float>& point) const override;

  std::size_t size() const { return m_surfaces.size(); }
  const InterpolatingSurface* surface(std::size_t i) const { return m_surfaces[i]; }

private:
  void insertSorted(InterpolatingSurface* surface);

  std::vector<InterpolatingSurface*> m_surfaces; // finest first
};
