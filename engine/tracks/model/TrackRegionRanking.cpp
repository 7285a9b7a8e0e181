/*
 * Scores map regions against a track's footprint. Footprint::add gathers Cartesian points and a
 * set of map tiles, and rank puts the regions through two tests. The ellipsoid test on the points
 * comes first, so a region that lies far off never has its tile list copied and sorted. What
 * passes both is sorted by one score. A point whose tile look-up fails still counts in the first
 * test.
 */
#include "engine/tracks/model/TrackRegionRanking.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/GeodCoord.h"
#include "engine/geodata/geo/TerrainUtils.h"
#include "engine/navigation/collision/CollisionEllipsoid.h"
#include "engine/regions/DynamicRegionsAPI.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace trackRegions {

namespace {
// The tile numbers of neighbouring tiles differ by this much.
constexpr int kTileStep = 40;
// An ellipsoid's algebraic distance of a point on its surface is 1.
constexpr double kNearEnough = 0.95;
} // namespace

// The floor of 1 keeps a loop over the samples moving when there are fewer than eight. 100 samples
// give a step of 12.
unsigned sampleStep(unsigned count) { return std::max(1u, count / 8); }

void Footprint::add(float latitude, float longitude, float height) {
  m_points.push_back(trDatum::defaultDatum().toCartesian(GeodCoordT<double>(latitude, longitude),
                                                         static_cast<double>(height)));
  int x = 0, y = 0;
  if (TerrainUtils::LatLonToTile(latitude, longitude, x, y)) {
    m_tiles.insert({x, y});
    for (int dx : {kTileStep, -kTileStep})
      for (int dy : {kTileStep, -kTileStep}) m_tiles.insert({x + dx, y + dy});
  }
}

std::vector<unsigned> rank(const Footprint& footprint, const DynamicRegionsAPI& regions) {
  const std::vector<Vector3<double>>& points = footprint.points();
  const std::set<Footprint::Tile>& tiles = footprint.tiles();
  const std::size_t total = tiles.size();

  std::vector<std::pair<double, unsigned>> listed;
  const unsigned count = regions.getRegionCount();
  for (unsigned r = 0; r < count; ++r) {
    const CollisionEllipsoid& ellipsoid = regions.getRegionEllipsoid(r);
    double nearest = std::numeric_limits<double>::infinity();
    double sum = 0;
    for (const auto& p : points) {
      const double d = ellipsoid.algebraicDistance(p);
      nearest = std::min(nearest, d);
      sum += d;
    }
    // Without points nearest stays infinite and the region is skipped here, so the division by
    // points.size() below never meets zero.
    if (nearest > kNearEnough) continue;
    // Region tile files keep their own order; the merge needs them sorted.
    std::vector<Footprint::Tile> regionTiles;
    for (const auto& t : regions.getRegionTiles(r)) regionTiles.emplace_back(t.x, t.y);
    std::sort(regionTiles.begin(), regionTiles.end());
    // Both ranges are sorted, so one pass finds the shared tiles. A tile the region lists twice
    // counts once, as a has moved on by then.
    std::size_t common = 0;
    auto a = tiles.begin();
    auto b = regionTiles.begin();
    while (a != tiles.end() && b != regionTiles.end()) {
      if (*a < *b) {
        ++a;
      } else if (*b < *a) {
        ++b;
      } else {
        ++common;
        ++a;
        ++b;
      }
    }
    // Integer division: with 5 tiles at least 2 must be shared. A mean distance of 0.6 with 3 of 5
    // shared scores 0.6 + 2 = 2.6.
    if (common > total / 4)
      listed.emplace_back(sum / static_cast<double>(points.size()) + static_cast<double>(total - common), r);
  }
  std::sort(listed.begin(), listed.end());
  std::vector<unsigned> result;
  for (const auto& entry : listed) result.push_back(entry.second);
  return result;
}

} // namespace trackRegions
