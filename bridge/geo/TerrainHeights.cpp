/*
 * Asks the height field for one sample and answers the caller's own height when the lookup fails
 * or yields a non-finite number.
 */
#include "bridge/geo/TerrainHeights.h"

#include "engine/interfaces/GeoProcessingAPI.h"

#include <cmath>

namespace qmlbridge {

float terrainHeightOr(const GeoProcessingAPI& geoProcessing, float lat, float lon, float fallback) {
  float height = fallback;
  if (!geoProcessing.getHeightFieldSample(GeodCoordT<float>(lat, lon), height) || !std::isfinite(height))
    return fallback;
  return height;
}

} // namespace qmlbridge
