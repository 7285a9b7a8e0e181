/*
 * Copies entries out of a local GeoCoordinateSource that dies on return; the input is set and
 * updateNow called before they are read, in that order.
 */
#include "bridge/tracks/TrackLineReader.h"

#include "bridge/geo/GeoCoordinateSource.h"

namespace qmlbridge {

std::vector<std::array<float, 3>> readLineEntries(const QVariant& points) {
  GeoCoordinateSource source;
  source.setInput(points);
  source.updateNow();
  std::vector<std::array<float, 3>> entries;
  entries.reserve(source.getEntries().size());
  for (const GeoCoordinateSource::Entry& entry : source.getEntries())
    entries.push_back({entry.lat, entry.lon, entry.height});
  return entries;
}

} // namespace qmlbridge
