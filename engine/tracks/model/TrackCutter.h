#pragma once
// Which samples of a track a cut keeps, and the segments they make. The
// track manager reads the source, makes the new track and adds them.
//
// Threads: no state and no lock; any thread may call it.

#include "engine/tracks/model/TrackLog.h"

#include <vector>

namespace trackCut {

// The samples of a track of `count` samples (indices over all its segments)
// inside the ranges from[i] .. to[i], both ends included, when keepInside,
// else those outside them. Repeated indices count once; a start at the
// first sample or past the last, and an end at the last sample or past it,
// are dropped. A start without an end runs to the end; an end before the
// first start closes a range open from the track's start.
std::vector<bool> keptSamples(unsigned count, std::vector<unsigned> from, std::vector<unsigned> to,
                              bool keepInside);

// The kept samples of `segments`, in order, as segments of their own: the
// first kept sample of each source segment begins one, so ranges kept
// within one source segment join. Empty source segments count no samples.
std::vector<std::vector<TrackSample>> cut(const std::vector<std::vector<TrackSample>>& segments,
                                          const std::vector<bool>& kept);

} // namespace trackCut
