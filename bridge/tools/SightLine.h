#pragma once
// The arithmetic of a line-of-sight check over the terrain of the
// geoprocessing service: the sight line from the observer's eye to the
// target is resampled (1 m spacing, at most 1024 pieces) and the first
// interior sample whose terrain rises above the line is the obstacle.
//
// Distances along the line are measured in one UTM zone, the observer's, so
// end points in different zones or hemispheres still give proper fractions.
// Samples where the terrain has no height (outside the field, holes in it)
// are passed over: a marker value is never taken for ground.
//
// Threads: any; stateless.

#include <optional>

class GeoProcessingAPI;

namespace qmlbridge {

struct SightPoint {
  double latitude = 0;
  double longitude = 0;
  double height = 0; // metres, the coordinate's own height
};

struct SightResult {
  // Fraction of the way from observer to target of the first obstacle; 1
  // when there is none.
  double relativeOccluderDistance = 1;
  // The occluder (the target when nothing occludes) on the ground.
  double occluderLatitude = 0;
  double occluderLongitude = 0;
  double occluderGround = 0;
  // The sight line's height above the ground at the occluder.
  double occluderHeight = 0;
  // Eye heights above the datum.
  double observerEye = 0;
  double targetEye = 0;
  // Number of interior samples checked.
  int samples = 0;
};

class SightLine {
public:
  static constexpr float Spacing = 1.0f;
  static constexpr int MaxPieces = 1024;

  // Empty when the terrain has no height at the observer, the target or the
  // occluder: nothing is decided then.
  static std::optional<SightResult> evaluate(const GeoProcessingAPI& terrain, const SightPoint& observer,
                                             double observerHeight, const SightPoint& target,
                                             double targetHeight);
};

} // namespace qmlbridge
