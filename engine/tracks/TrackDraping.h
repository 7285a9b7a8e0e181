#pragma once
// Lines laid on the terrain: a track's own points lie far apart on a long
// walk, and a straight piece between two of them cuts through every ridge
// it crosses. Points are added between them first, so the heights that the
// line takes from the terrain follow it closely.

#include "engine/geodata/geo/LineString.h"

#include <cstddef>
#include <memory>

namespace trackdraping {

// The line with points added on each piece longer than `spacing` metres,
// evenly, so that no piece is longer; the line's own points stay, in order.
// Coordinates in degrees ("+proj=latlong" or "+proj=longlat") or in metres.
// When the result would hold more than `maxVertices` points the spacing
// grows to fit (never below the line's own points).
std::shared_ptr<ResidentLineString3<float>> densified(const LineString3<float>& line, float spacing,
                                                      std::size_t maxVertices);

} // namespace trackdraping
