#pragma once
// The gap lines drawn between a track's segments.

#include "engine/geodata/geo/LineString.h"

#include <memory>
#include <vector>

// From the last vertex of each drawn segment's line to the first of the
// next, skipping empty lines; one two-vertex line per gap, in the
// segments' reference system.
std::vector<std::shared_ptr<ResidentLineString3<float>>>
trackGapLines(const std::vector<std::shared_ptr<ResidentLineString3<float>>>& segments);
