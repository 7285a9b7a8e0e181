#pragma once
// Resampling of lines at even spacing and terrain heights for lines and
// points. Stateless; callable from any thread.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"
#include "engine/geodata/geo/LineString.h"

#include <cstdint>
#include <memory>
#include <vector>

class GeoProcessingAPI {
public:
  virtual ~GeoProcessingAPI() = default;

  // distance is the longest spacing wanted; a positive count caps the
  // number of pieces. The result keeps the line's spatial reference.
  virtual std::shared_ptr<ResidentLineString3<float>>
  sampleLineString(const LineString3<float>& line, float distance, int count) const = 0;
  virtual std::vector<Vector3<float>>
  sampleCartesianLineString(const std::vector<Vector3<float>>& points, float distance,
                            int count) const = 0;
  // z becomes the terrain height where there is terrain, times heightFactor.
  virtual std::shared_ptr<ResidentLineString3<float>>
  projectOntoHeightfield(const LineString3<float>& line, float heightFactor) const = 0;
  // Always writes height; true when it is a terrain height.
  virtual bool getHeightFieldSample(const GeodCoordT<float>& coordinate, float& height) const = 0;
  // The same height field as the terrain draws it: flat between samples
  // rather than curved. Lines on the ground are drawn at these heights so
  // that the drawn terrain does not cover them between its samples.
  virtual bool getDrawnTerrainSample(const GeodCoordT<float>& coordinate, float& height) const {
    return getHeightFieldSample(coordinate, height);
  }
  // Moves on whenever the height field's rasters change; 0 when it cannot
  // tell.
  virtual std::uint64_t heightFieldRevision() const { return 0; }
};
