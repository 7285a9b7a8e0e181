#pragma once
// Dynamic regions that only have ellipsoids and tile lists, for the track
// region queries; the rest is the null regions'.

#include "engine/navigation/collision/CollisionEllipsoid.h"
#include "engine/regions/DynamicRegionsAPI.h"
#include "tests/support/NullDynamicRegions.h"

#include <vector>

namespace tracktest {

class RegionsFake : public testsupport::NullDynamicRegions {
public:
  std::vector<CollisionEllipsoid> ellipsoids;
  std::vector<std::vector<Vector2<int>>> tiles;

  unsigned getRegionCount() const override { return static_cast<unsigned>(ellipsoids.size()); }
  const CollisionEllipsoid& getRegionEllipsoid(unsigned index) const override { return ellipsoids.at(index); }
  const std::vector<Vector2<int>>& getRegionTiles(unsigned index) const override { return tiles.at(index); }
};

} // namespace tracktest
