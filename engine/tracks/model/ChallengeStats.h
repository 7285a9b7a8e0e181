#pragma once
// The figures of how much of a track ran down along ski slopes, as a
// track's GPX document carries them (ChallengeStatistics.h finds them).

#include <cstdint>
#include <vector>

struct ChallengeStats {
  float descent = 0.0f;  // metres down on matched steps (a rise counts negative)
  float distance = 0.0f; // metres along matched steps, 3D
  int32_t seconds = 0;   // whole seconds per matched step, summed
  int32_t samples = 0;   // matched steps
  std::vector<uint64_t> slopeIds; // slopes followed closely, no two equal neighbours
};
