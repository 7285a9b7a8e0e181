/*
 * Turns a Qt position report into the sample that is recorded. An invalid coordinate ends the
 * conversion before the sample is touched; other gaps are filled with fallbacks, so a true result
 * means every field was set.
 */
#include "bridge/recording/PositionSample.h"

#include <QDateTime>
#include <QGeoCoordinate>
#include <QGeoPositionInfo>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cmath>

namespace qmlbridge {

bool PositionSample::fromPosition(const QGeoPositionInfo& position, const TerrainHeight& terrainHeight,
                                  PositionSample& sample) {
  const QGeoCoordinate coordinate = position.coordinate();
  if (!coordinate.isValid())
    return false;
  sample.latitude = static_cast<float>(coordinate.latitude());
  sample.longitude = static_cast<float>(coordinate.longitude());
  sample.height = 0;
  // A reported altitude wins over the terrain. Without either the height stays 0.
  if (coordinate.type() == QGeoCoordinate::Coordinate3D && std::isfinite(coordinate.altitude())) {
    sample.height = static_cast<float>(coordinate.altitude());
  } else {
    float terrain = 0;
    if (terrainHeight && terrainHeight(sample.latitude, sample.longitude, terrain) && std::isfinite(terrain))
      sample.height = terrain;
  }
  // -1 stands for unknown, also when the reported accuracy is zero, negative or not finite.
  sample.accuracy = -1;
  if (position.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)) {
    const double accuracy = position.attribute(QGeoPositionInfo::HorizontalAccuracy);
    if (std::isfinite(accuracy) && accuracy > 0)
      sample.accuracy = static_cast<float>(accuracy);
  }
  const QDateTime stamp = position.timestamp();
  if (stamp.isValid()) {
    // Adds the milliseconds since 1970 in UTC: 1500 gives 00:00:01.5 on the first day.
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    sample.time = epoch + boost::posix_time::milliseconds(stamp.toMSecsSinceEpoch());
  } else {
    sample.time = boost::posix_time::microsec_clock::universal_time();
  }
  return true;
}

} // namespace qmlbridge
