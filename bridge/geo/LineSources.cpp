/*
 * Appends the points of a track to an entry list, in track order, taking each triple as latitude,
 * longitude and height; a null object adds nothing.
 */
#include "bridge/geo/LineSources.h"

#include "bridge/geo/TrackLine.h"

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
  }
}

} // namespace qmlbridge
