#pragma once
// How much of a track ran down along ski slopes of the shape database.

#include "engine/foundation/math/Vector.h"
#include "engine/tracks/model/ChallengeStats.h"

#include <memory>

class TrackManagerAPI;
class GeoProcessingAPI;
class ShapeDatabaseAPI;
class GeographyAPI;

// Works in UTM zone 32 metres and expects the shape database's slopes in
// that grid too.
ChallengeStats getChallengeStats(const TrackManagerAPI* manager,
                                 std::shared_ptr<GeoProcessingAPI> geoProcessing,
                                 std::shared_ptr<ShapeDatabaseAPI> shapeDatabase,
                                 std::shared_ptr<GeographyAPI> geography, int trackId);

namespace challengeGeometry {

// Squared distance from v to the nearest point of the step a..b (a != b).
// The nearest point is picked by selects rather than early returns, so the
// walk's inner loop stays free of branches; past an end the end itself is
// taken as it stands (a + 1 * (b - a) need not round to b).
inline float squaredToStep(const Vector3<float>& v, const Vector3<float>& a, const Vector3<float>& b) {
  const float bx = b.x - a.x, by = b.y - a.y, bz = b.z - a.z;
  const float t = ((v.x - a.x) * bx + (v.y - a.y) * by + (v.z - a.z) * bz) / (bx * bx + by * by + bz * bz);
  const bool before = t < 0.0f, after = t > 1.0f;
  const float px = before ? a.x : after ? b.x : a.x + t * bx;
  const float py = before ? a.y : after ? b.y : a.y + t * by;
  const float pz = before ? a.z : after ? b.z : a.z + t * bz;
  const float dx = v.x - px, dy = v.y - py, dz = v.z - pz;
  return dx * dx + dy * dy + dz * dz;
}

} // namespace challengeGeometry
