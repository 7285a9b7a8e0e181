#pragma once
// Writes tracks as line features of an ESRI shapefile in WGS84: one feature
// per track, in the order given, with the fields "name" and "desc" and one
// line of all the track's samples (with heights when asked).
//
// Threads: any; the whole write holds the process-wide OGR lock.

#include <string>
#include <vector>

namespace qmlbridge {

class Track;

// False after a logged failure; a file that could not be completed is not
// reported as written.
bool writeToShapefile(const std::string& path, const std::vector<Track*>& tracks, bool withHeights);

} // namespace qmlbridge
