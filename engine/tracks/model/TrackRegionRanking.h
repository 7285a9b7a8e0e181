#pragma once
// Which regions contain a track. The track is known by a few of its points
// (on the terrain where it is loaded) and the map tiles around them; a
// region counts when its ellipsoid comes near the points and it holds more
// than a quarter of the tiles.
//
// Threads: no shared state and no lock; a footprint belongs to its caller.

#include "engine/foundation/math/Vector.h"

#include <set>
#include <utility>
#include <vector>

class DynamicRegionsAPI;

namespace trackRegions {

// The samples a footprint is made of: every step-th of a track of `count`.
unsigned sampleStep(unsigned count);

class Footprint {
public:
  using Tile = std::pair<int, int>;
  // A point of the track: its place, and its tile with the tiles one tile
  // step away diagonally.
  void add(float latitude, float longitude, float height);
  const std::vector<Vector3<double>>& points() const { return m_points; }
  const std::set<Tile>& tiles() const { return m_tiles; }

private:
  std::vector<Vector3<double>> m_points;
  std::set<Tile> m_tiles;
};

// The indices of the regions that contain the footprint, best first: by
// the points' mean depth in the region's ellipsoid plus the tiles the
// region lacks; ties keep the regions' order.
std::vector<unsigned> rank(const Footprint& footprint, const DynamicRegionsAPI& regions);

} // namespace trackRegions
