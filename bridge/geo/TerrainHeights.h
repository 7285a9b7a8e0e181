#pragma once
// The terrain height under a point, for every bridge type that lays lines on
// the ground. The height field answers outside its area, and where it has
// no data, with marker values (1000 m, minus infinity) that are no heights:
// those points keep the height they had.
//
// Threads: any; the service is.

class GeoProcessingAPI;

namespace qmlbridge {

// The terrain height at (lat, lon) in degrees, or `fallback` where the
// field has none.
float terrainHeightOr(const GeoProcessingAPI& geoProcessing, float lat, float lon, float fallback);

} // namespace qmlbridge
