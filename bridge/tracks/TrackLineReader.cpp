#include "bridge/tracks/TrackLineReader.h"

#if __has_include("bridge/geo/GeoCoordinateSource.h")
#include "bridge/geo/GeoCoordinateSource.h"
#define KORVANE_HAS_COORDINATE_SOURCE 1
#endif

namespace qmlbridge {

std::vector<std::array<float, 3>> readLineEntries(const QVariant& points) {
  std::vector<std::array<float, 3>> entries;
#ifdef KORVANE_HAS_COORDINATE_SOURCE
  GeoCoordinateSource source;
  source.setInput(points);
  source.updateNow();
  for (const GeoCoordinateSource::Entry& entry : source.entries())
    entries.push_back({static_cast<float>(entry.latitude), static_cast<float>(entry.longitude),
                       static_cast<float>(entry.height)});
#else
  (void)points;
#endif
  return entries;
}

} // namespace qmlbridge
