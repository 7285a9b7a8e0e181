#pragma once
// A track's line as the coordinate sources read it, without knowing the
// tracks library above them: the track bridge implements this.
//
// Threads: the GUI thread only.

#include <array>
#include <vector>

namespace qmlbridge {

class TrackLine {
public:
  virtual ~TrackLine() = default;

  // Appends latitude and longitude (degrees) and height (metres) of every
  // sample of the track over all its segments, in order; nothing for a track
  // without an engine or without samples.
  virtual void appendLineEntries(std::vector<std::array<float, 3>>& entries) const = 0;
};

} // namespace qmlbridge
