#pragma once
// Lines laid onto the terrain carry the ground's height only at their own
// points; drawn straight between them they sink wherever the ground rises
// in between, and the terrain cuts them into dashes. For drawing, such a
// line gets points of its own between those that lie on the ground, at the
// ground's height. The line itself is left as it was given.

#include "engine/foundation/math/Vector.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace groundfollowing {

// The ground's height in metres at a longitude and latitude (degrees);
// false where there is no ground to tell.
using GroundHeights = std::function<bool(double longitude, double latitude, float& height)>;

// The ground twice over. Lines are laid at the height field's heights,
// which tell the points that lie on the ground. The terrain draws the same
// samples with flat triangles between them, which on a crest or in a
// trough stand metres away from the height field's curved surface: the
// points of a line on the ground are drawn at those heights, so that the
// terrain does not cover them.
struct Ground {
  GroundHeights laid;
  GroundHeights drawn; // the laid heights where empty
  // Moves on when the heights change (a region's heights loaded after a
  // line was built): lines are then built again. May be empty.
  std::function<std::uint64_t()> revision;
};

// Spacing of the points put between two points on the ground, in metres.
constexpr float kStep = 10.0f;
// A point lies on the ground within this many metres of it.
constexpr float kOnGround = 0.5f;
// No line gets more points than this put in; a longer line gets them wider
// apart.
constexpr std::size_t kMostAdded = 20000;

// Whether an SRS text names longitude and latitude.
bool isGeographic(const std::string& srs);

// points: longitude, latitude (degrees), height in metres. Points on the
// (laid) ground take its drawn height, and between every two neighbours on
// the ground come points at the drawn height about every kStep metres;
// other stretches stay straight. Without ground heights the points come
// back as they are.
std::vector<Vector3<float>> followGround(const std::vector<Vector3<float>>& points, const Ground& ground);

} // namespace groundfollowing
