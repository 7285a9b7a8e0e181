#pragma once
// The input kinds of a coordinate source that are objects with a line of
// their own: a track (read through its TrackLine) and a shape object (its
// geometry in WGS84 degrees).
//
// Threads: the GUI thread only.

#include "bridge/geo/GeoCoordinateSource.h"

#include <vector>

class QObject;

namespace qmlbridge {

// Appends the line of `object` when it is a track or a shape object; nothing
// for anything else.
void appendLineEntries(QObject* object, std::vector<GeoCoordinateSource::Entry>& entries);

} // namespace qmlbridge
