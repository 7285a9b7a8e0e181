#pragma once
// The gap lines drawn between a track's segments.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/LineString.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The drawn ends of one segment with samples: the first and last vertex of
// its line, and whether that line has a length of its own (two vertices or
// more). A segment of one point has none: the gaps on either side of it
// meet at its point.
struct TrackLineEnds {
  Vector3<float> first, last;
  bool drawn = false;
};

// The ends of the lines in order, lines without vertices left out; after
// line j come after[j] (none when not given) of the `lone` points, each a
// one-point segment's, in order.
std::vector<TrackLineEnds> trackLineEnds(const std::vector<std::shared_ptr<ResidentLineString3<float>>>& lines,
                                         const std::vector<unsigned>& after = {},
                                         const std::vector<Vector3<float>>& lone = {});

// From the last vertex of each drawn segment's line to the first of the
// next, through the points of the one-point segments between them: one
// line per such run, in `srs`. A point at the place of the one before it
// (the same longitude and latitude: a gap of no length, which has no
// direction to draw) is left out, and a run of fewer than two points is no
// line: a track of a million
// one-point segments has one gap line, not a million that each cost a
// renderable.
std::vector<std::shared_ptr<ResidentLineString3<float>>> trackGapLines(const std::vector<TrackLineEnds>& ends,
                                                                        const std::string& srs);
// How many lines trackGapLines makes of the same ends, without making them.
std::size_t trackGapLineCount(const std::vector<TrackLineEnds>& ends);
