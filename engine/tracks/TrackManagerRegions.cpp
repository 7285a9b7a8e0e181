// The regions that contain a track, and new tracks cut from a track.

#include "engine/tracks/TrackManagerAPI.h"

#include "engine/tracks/TrackCutter.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/TerrainUtils.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/navigation/collision/CollisionEllipsoid.h"
#include "engine/regions/DynamicRegionsAPI.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

namespace {
using Tile = std::pair<int, int>;
constexpr int kTileStep = 40;
} // namespace

std::vector<unsigned> TrackManagerAPI::getContainingRegions(int trackId,
                                                            const DynamicRegionsAPI& regions) const {
  unsigned n = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const TrackLog* track = getTrack(trackId);
    if (!track) throw std::invalid_argument("trackId does not exist.");
    n = track->calculateSampleCount();
  }
  if (n == 0) return {};

  std::vector<Vector3<double>> points;
  std::set<Tile> tiles;
  const unsigned step = std::max(1u, n / 8);
  for (unsigned i = 0; i < n; i += step) {
    float lat = 0, lon = 0, height = 0, accuracy = 0;
    boost::posix_time::ptime time;
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      const TrackLog* track = getTrack(trackId);
      if (!track || i >= track->calculateSampleCount()) break;
      track->calculateLatLonHeight(i, lat, lon, height, accuracy, time);
    }
    float terrain = 0;
    if (m_geoprocessing && m_geoprocessing->getHeightFieldSample(GeodCoordT<float>(lat, lon), terrain))
      height = terrain;
    points.push_back(
        trDatum::defaultDatum().toCartesian(GeodCoordT<double>(lat, lon), static_cast<double>(height)));
    int x = 0, y = 0;
    if (TerrainUtils::LatLonToTile(lat, lon, x, y)) {
      tiles.insert({x, y});
      for (int dx : {kTileStep, -kTileStep})
        for (int dy : {kTileStep, -kTileStep}) tiles.insert({x + dx, y + dy});
    }
  }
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
    if (nearest > 0.95) continue;
    // Region tile files keep their own order; the merge needs them sorted.
    std::vector<Tile> regionTiles;
    for (const auto& t : regions.getRegionTiles(r)) regionTiles.emplace_back(t.x, t.y);
    std::sort(regionTiles.begin(), regionTiles.end());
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
    if (common > total / 4)
      listed.emplace_back(sum / static_cast<double>(points.size()) + static_cast<double>(total - common), r);
  }
  std::sort(listed.begin(), listed.end());
  std::vector<unsigned> result;
  for (const auto& entry : listed) result.push_back(entry.second);
  return result;
}

int TrackManagerAPI::cutTrack(const int& trackId, std::vector<unsigned> fromIndices,
                              std::vector<unsigned> toIndices, const std::string& name, bool keepInside) {
  // The source is read once under the lock, so a track being recorded is
  // cut as one consistent state.
  std::vector<std::vector<TrackSample>> source;
  std::string sourceName;
  unsigned n = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const TrackLog* track = getTrack(trackId);
    if (!track) throw std::invalid_argument("trackId does not exist.");
    sourceName = track->getName();
    source.resize(track->getTrackSegmentCount());
    for (unsigned s = 0; s < track->getTrackSegmentCount(); ++s) {
      const TrackSegment& segment = *track->getTrackSegment(s);
      source[s].reserve(segment.getSampleCount());
      for (unsigned i = 0; i < segment.getSampleCount(); ++i) source[s].push_back(segment.getTrackSample(i));
      n += segment.getSampleCount();
    }
  }
  const std::vector<std::vector<TrackSample>> segments =
      trackCut::cut(source, trackCut::keptSamples(n, std::move(fromIndices), std::move(toIndices), keepInside));

  const int newId = createTrack("Cut from " + sourceName, false);
  setName(newId, name);
  for (const std::vector<TrackSample>& segment : segments) {
    bool first = true;
    for (const TrackSample& s : segment) {
      addSample(newId, s.latitude, s.longitude, s.height, s.accuracy, s.time, first, false, false, false);
      first = false;
    }
  }

  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const TrackLog* original = getTrack(trackId);
    TrackLog* copy = getTrack(newId);
    if (original && copy) {
      copy->setDescription(original->getDescription());
      copy->setCreationTime(original->getCreationTime());
      copy->setRegion(original->getRegion());
      copy->setType(original->getType());
      copy->setComment(original->getComment());
    }
  }
  store(newId);
  return newId;
}
