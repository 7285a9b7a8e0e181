#pragma once
// How much of a track ran down along ski slopes of the shape database.

#include <cstdint>
#include <memory>
#include <vector>

class TrackManagerAPI;
class GeoProcessingAPI;
class ShapeDatabaseAPI;
class GeographyAPI;

struct ChallengeStats {
  float descent = 0.0f;  // metres down on matched steps (a rise counts negative)
  float distance = 0.0f; // metres along matched steps, 3D
  int32_t seconds = 0;   // whole seconds per matched step, summed
  int32_t samples = 0;   // matched steps
  std::vector<uint64_t> slopeIds; // slopes followed closely, no two equal neighbours
};

// Works in UTM zone 32 metres and expects the shape database's slopes in
// that grid too.
ChallengeStats getChallengeStats(const TrackManagerAPI* manager,
                                 std::shared_ptr<GeoProcessingAPI> geoProcessing,
                                 std::shared_ptr<ShapeDatabaseAPI> shapeDatabase,
                                 std::shared_ptr<GeographyAPI> geography, int trackId);
