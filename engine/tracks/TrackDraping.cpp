/*
 * Adds evenly spaced points to a line so that it can follow the terrain. A first pass measures
 * each piece in metres and sums the lengths, the step is then widened if the vertex limit demands
 * it, and a second pass interpolates position and height between neighbouring points.
 */
#include "engine/tracks/TrackDraping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace trackdraping {

namespace {

bool inDegrees(const std::string& srs) {
  return srs.find("+proj=latlong") != std::string::npos || srs.find("+proj=longlat") != std::string::npos;
}

// Metres along the ground between two points.
double groundLength(const Vector3<float>& a, const Vector3<float>& b, bool degrees) {
  if (!degrees)
    return std::hypot(double(b.x) - a.x, double(b.y) - a.y);
  constexpr double kPi = 3.14159265358979323846;
  constexpr double kMetresPerDegree = 111195.0;
  // The mean latitude shortens the east-west part: at 60 degrees, one degree of longitude counts
  // as about 55.6 km, not 111.2 km.
  const double latitude = 0.5 * (double(a.y) + b.y) * kPi / 180.0;
  return kMetresPerDegree * std::hypot((double(b.x) - a.x) * std::cos(latitude), double(b.y) - a.y);
}

} // namespace

std::shared_ptr<ResidentLineString3<float>> densified(const LineString3<float>& line, float spacing,
                                                      std::size_t maxVertices) {
  LineStringData3<float> data = line.toLineStringData();
  const std::vector<Vector3<float>>& points = data.vertices;
  auto result = std::make_shared<ResidentLineString3<float>>(data.srs);
  // The negated comparison also catches a NaN spacing; the points are then copied unchanged.
  if (points.size() < 2 || !(spacing > 0.0f)) {
    result->getVertices() = points;
    return result;
  }
  const bool degrees = inDegrees(data.srs);
  std::vector<double> lengths(points.size() - 1);
  double total = 0;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    lengths[i] = groundLength(points[i], points[i + 1], degrees);
    if (std::isfinite(lengths[i]))
      total += lengths[i];
  }
  // Room for the added points beside the line's own.
  double step = spacing;
  const std::size_t room = maxVertices > points.size() ? maxVertices - points.size() : 0;
  // With 10 points, a limit of 110 and 5000 m at 10 m spacing, 500 exceeds the room of 100, so the
  // step becomes 50 m. Without room the infinite step adds nothing.
  if (total / step > double(room))
    step = room > 0 ? total / double(room) : std::numeric_limits<double>::infinity();

  std::vector<Vector3<float>>& out = result->getVertices();
  out.reserve(std::min<double>(double(points.size()) + total / step + 1, double(maxVertices) + points.size()));
  out.push_back(points.front());
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    // Rounding up keeps pieces within the step: 25 m at 10 m gives three pieces and two added
    // points. A non-finite length stays one piece, as its quotient has no int value.
    const double pieces = std::isfinite(lengths[i]) ? std::ceil(lengths[i] / step) : 1.0;
    const int n = pieces > 1 ? static_cast<int>(pieces) : 1;
    const Vector3<float>& a = points[i];
    const Vector3<float>& b = points[i + 1];
    for (int k = 1; k < n; ++k) {
      const float t = float(k) / float(n);
      out.emplace_back(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
    }
    out.push_back(b);
  }
  return result;
}

} // namespace trackdraping
