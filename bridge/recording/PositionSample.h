#pragma once
// One position of the user's position source as a track sample: where, how
// high, how accurate and when.
//
// Threads: any.

#include <boost/date_time/posix_time/ptime.hpp>

#include <functional>

class QGeoPositionInfo;

namespace qmlbridge {

struct PositionSample {
  float latitude = 0;
  float longitude = 0;
  float height = 0;
  // Metres; -1 when the source gave none.
  float accuracy = -1;
  boost::posix_time::ptime time;

  bool hasAccuracy() const { return accuracy > 0; }

  // False for a position without a valid coordinate. A position without
  // altitude takes the terrain's height there (0 when `terrainHeight`
  // knows none); one without a time stamp the current UTC time.
  using TerrainHeight = std::function<bool(float latitude, float longitude, float& height)>;
  static bool fromPosition(const QGeoPositionInfo& position, const TerrainHeight& terrainHeight,
                           PositionSample& sample);
};

} // namespace qmlbridge
