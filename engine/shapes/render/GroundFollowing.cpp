/*
 * Puts extra points into lines that lie on the terrain, so that they follow the drawn ground.
 * followGround first marks the points that lie on the laid ground, then measures the stretches
 * between grounded neighbours to choose a spacing, and last builds the new line. The laid heights
 * only decide what is grounded; the drawn heights are what the result carries.
 */
#include "engine/shapes/render/GroundFollowing.h"

#include <algorithm>
#include <cmath>

namespace groundfollowing {

namespace {

// Length of one degree of arc on a sphere of 6371 km radius, about 111195 m.
constexpr double kMetresPerDegree = 6371000.0 * 3.14159265358979323846 / 180.0;

// Across the date line the stretch would be drawn the long way round.
bool followable(const Vector3<float>& a, const Vector3<float>& b) { return std::fabs(b.x - a.x) <= 180.0f; }

// False also where there is no ground, so points over a hole count as off the ground.
bool onGround(const Vector3<float>& p, const GroundHeights& ground) {
  float height = 0.0f;
  return ground(p.x, p.y, height) && std::fabs(height - p.z) <= kOnGround;
}

// Flat approximation at the middle latitude, good for short stretches: at 60 degrees a degree of
// longitude counts half as much as at the equator.
double metresBetween(const Vector3<float>& a, const Vector3<float>& b) {
  const double latitude = 0.5 * (static_cast<double>(a.y) + b.y) * 3.14159265358979323846 / 180.0;
  const double east = (static_cast<double>(b.x) - a.x) * std::cos(latitude) * kMetresPerDegree;
  const double north = (static_cast<double>(b.y) - a.y) * kMetresPerDegree;
  return std::sqrt(east * east + north * north);
}

} // namespace

bool isGeographic(const std::string& srs) {
  return srs.find("+proj=longlat") != std::string::npos || srs.find("+proj=latlong") != std::string::npos;
}

std::vector<Vector3<float>> followGround(const std::vector<Vector3<float>>& points, const Ground& ground) {
  if (!ground.laid || points.size() < 2)
    return points;
  const GroundHeights& drawn = ground.drawn ? ground.drawn : ground.laid;
  // A hole in the ground keeps the point's own height.
  const auto drawnHeight = [&drawn](Vector3<float>& p) {
    float height = 0.0f;
    if (drawn(p.x, p.y, height) && std::isfinite(height))
      p.z = height;
  };
  std::vector<bool> grounded(points.size());
  bool anyGrounded = false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    grounded[i] = onGround(points[i], ground.laid);
    anyGrounded = anyGrounded || grounded[i];
  }
  if (!anyGrounded)
    return points;
  double length = 0.0;
  for (std::size_t i = 0; i + 1 < points.size(); ++i)
    if (grounded[i] && grounded[i + 1] && followable(points[i], points[i + 1]))
      length += metresBetween(points[i], points[i + 1]);
  // Up to 200 km of grounded length the spacing is kStep; 400 km gives 400000 / 20000 = 20 m.
  const double step = std::max<double>(kStep, length / static_cast<double>(kMostAdded));

  std::vector<Vector3<float>> out;
  out.reserve(points.size() + static_cast<std::size_t>(length / step) + 1);
  const auto put = [&](std::size_t i) {
    out.push_back(points[i]);
    if (grounded[i])
      drawnHeight(out.back());
  };
  put(0);
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Vector3<float>& a = points[i];
    const Vector3<float>& b = points[i + 1];
    if (grounded[i] && grounded[i + 1] && followable(a, b)) {
      // 25 m at a 10 m step makes 3 pieces and so 2 points between; the ends come from put. Two
      // equal points make 0 pieces and add nothing.
      const int pieces = static_cast<int>(std::ceil(metresBetween(a, b) / step));
      for (int k = 1; k < pieces; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(pieces);
        // The interpolated height remains where the drawn ground has a hole.
        out.push_back(a * (1.0f - t) + b * t);
        drawnHeight(out.back());
      }
    }
    put(i + 1);
  }
  return out;
}

} // namespace groundfollowing
