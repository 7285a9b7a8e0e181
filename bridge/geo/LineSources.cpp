#include "bridge/geo/LineSources.h"

#include "bridge/geo/TrackLine.h"
#include "bridge/shapes/ShapeObject.h"

#include <QObject>

#include <array>

namespace qmlbridge {

void appendLineEntries(QObject* object, std::vector<GeoCoordinateSource::Entry>& entries) {
  if (!object)
    return;
  if (const auto* track = dynamic_cast<const TrackLine*>(object)) {
    std::vector<std::array<float, 3>> line;
    track->appendLineEntries(line);
    for (const auto& p : line)
      entries.push_back(GeoCoordinateSource::Entry{p[0], p[1], p[2]});
    return;
  }
  if (const auto* shape = qobject_cast<const ShapeObject*>(object))
    for (const Vector3<float>& v : shape->getGeometryInSrs("+proj=latlong +datum=wgs84 +ellps=wgs84"))
      entries.push_back(GeoCoordinateSource::Entry{v.y, v.x, v.z});
}

} // namespace qmlbridge
