/*
 * Turns a line's raw vertices into a ribbon with a curtain in two stages. makeSource prepares the
 * points, passing a long line that is not smoothed through thin(), which measures errors on the
 * metric copy from inMetres. lay only reads that result, so it can be laid repeatedly; it carries
 * the points to render space and has extrudeEdges find both edges before writing the vertices.
 * boundingBox takes such a list. A cancellation flag is polled between steps, and giving up shows
 * as a null source or an empty list.
 */
#include "engine/shapes/render/LineGeometry.h"

#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/shp/SHPSimplify.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace linegeometry {

namespace {

constexpr double kMetresPerDegree = 6371000.0 * 3.14159265358979323846 / 180.0;
// The thinning's first try; each further try doubles it.
constexpr float kLeastThinningError = 1.0f / 16.0f;

// A null flag means the build cannot be cancelled. Relaxed order is enough because no other data
// is read on the strength of the flag.
bool isCancelled(const std::atomic<bool>* cancelled) {
  return cancelled && cancelled->load(std::memory_order_relaxed);
}

// The points in metres about the line's first point: longitude and latitude
// unrolled at its latitude, other references taken as metres already.
std::vector<Vector3<float>> inMetres(const std::vector<Vector3<float>>& points,
                                     const std::string& srs) {
  if (!groundfollowing::isGeographic(srs) || points.empty())
    return points;
  const double lon0 = points.front().x, lat0 = points.front().y;
  // Degrees of longitude shrink with latitude: at 60 degrees north one is about 55.6 km, against
  // 111.2 km for a degree of latitude. Without the factor, east-west deviations would count too
  // much.
  const double east = std::cos(lat0 * 3.14159265358979323846 / 180.0) * kMetresPerDegree;
  std::vector<Vector3<float>> out;
  out.reserve(points.size());
  for (const Vector3<float>& p : points)
    out.emplace_back(static_cast<float>((p.x - lon0) * east),
                     static_cast<float>((p.y - lat0) * kMetresPerDegree), p.z);
  return out;
}

// Stretches thinned each on its own: the farthest-point split of a whole
// line that splits one piece off at a time (rows of a raster, a long
// back and forth) walks the line once per piece.
constexpr std::size_t kThinningStretch = 4096;

// A very long line keeps the points that stand out from it by more than the
// smallest error that leaves no more than kMostPoints of them.
bool thin(std::vector<Vector3<float>>& points, const std::string& srs,
          const std::atomic<bool>* cancelled) {
  // Used only to judge deviations. The flags in keep share its indices with points, so the
  // surviving points retain their original coordinates.
  const std::vector<Vector3<float>> metric = inMetres(points, srs);
  const int last = static_cast<int>(points.size()) - 1;
  std::vector<bool> keep;
  // Ends when every stretch is down to its two ends, if not before.
  for (float error = kLeastThinningError;; error *= 2.0f) {
    // Each try starts again from the full line, so the error is measured against the original
    // points and does not build up over earlier tries.
    keep.assign(points.size(), false);
    for (int first = 0; first < last; first += static_cast<int>(kThinningStretch)) {
      if (isCancelled(cancelled))
        return false;
      const int end = std::min(last, first + static_cast<int>(kThinningStretch));
      // Neighbouring stretches share an end (0 to 4096, then 4096 to 8192), so keeping both ends
      // leaves the line joined across stretches.
      keep[static_cast<std::size_t>(first)] = keep[static_cast<std::size_t>(end)] = true;
      shp::SHPSimplify::Simplify(metric, keep, first, end, error, true, true, true);
    }
    const std::size_t kept = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), true));
    // The second test ends the loop for a line so long that its stretch ends alone exceed
    // kMostPoints. For 100000 points there are 25 stretches with 26 ends, within the bound of 2 *
    // (24 + 1) = 50.
    if (kept <= kMostPoints || kept <= 2 * (points.size() / kThinningStretch + 1))
      break;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < points.size(); ++i)
    if (keep[i])
      points[kept++] = points[i];
  points.resize(kept);
  return true;
}

} // namespace

std::shared_ptr<Source> makeSource(std::vector<Vector3<float>> raw, std::string srs,
                                   const SourceParameters& parameters,
                                   const std::atomic<bool>* cancelled) {
  auto source = std::make_shared<Source>();
  source->parameters = parameters;
  source->srs = std::move(srs);
  // Scaling comes first, so smoothing and the error limits below work on the scaled heights.
  for (Vector3<float>& p : raw)
    p.z *= parameters.zScale;
  if (parameters.smooth) {
    std::vector<Vector3<float>> smoothed;
    shp::SHPSimplify::smooth(raw, smoothed, parameters.support, parameters.exponent, false, false,
                             true);
    if (isCancelled(cancelled))
      return nullptr;
    shp::SHPSimplify::Simplify(smoothed, source->points, parameters.error, true, true, true);
  } else {
    // thin() fails only on cancellation, and a line at or under the limit skips it and keeps every
    // point.
    if (raw.size() > kMostPoints && !thin(raw, source->srs, cancelled))
      return nullptr;
    source->points = std::move(raw);
  }
  return source;
}

void extrudeEdges(const std::vector<Vector3<float>>& centre, const std::vector<Vector3<float>>& up,
                  float width, std::vector<Vector3<float>>& left,
                  std::vector<Vector3<float>>& right) {
  left.clear();
  right.clear();
  const std::size_t n = centre.size();
  if (n < 2)
    return;
  const float half = width * 0.5f;
  std::vector<Vector3<float>> side(n);
  // side[i] belongs to the segment from point i to i + 1 and points right of travel: heading along
  // +x with up +z gives -y. The last point has no segment of its own and borrows the one before.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const Vector3<float> direction = (centre[i + 1] - centre[i]).normalized();
    side[i] = direction.cross(up[i]).normalized();
  }
  side[n - 1] = side[n - 2];
  left.resize(n);
  right.resize(n);
  const Vector3<float> first = side[0].normalized();
  right[0] = centre[0] + first * half;
  left[0] = centre[0] - first * half;
  for (std::size_t i = 1; i < n; ++i) {
    // For opposite directions the two sides nearly cancel, and normalising their sum would give an
    // arbitrary direction.
    if (side[i - 1].dot(side[i]) <= -0.9999f) {
      // The line doubles back: both edges meet at the turning point.
      right[i] = left[i] = centre[i];
      continue;
    }
    // Not lengthened at bends: the ribbon narrows at sharp corners.
    const Vector3<float> m = (side[i - 1] + side[i]).normalized();
    // At a right-angle bend with width 10, the edge point lies 5 from the centre but only about
    // 3.5 sideways from either segment.
    right[i] = centre[i] + m * half;
    left[i] = centre[i] - m * half;
  }
}

std::vector<Vector4<float>> lay(const Source& source, const groundfollowing::Ground& ground,
                                const Look& look, ShapeRenderStage& stage, std::size_t slice,
                                std::vector<Vector3<float>>* centreLine,
                                const std::atomic<bool>* cancelled) {
  if (centreLine)
    centreLine->clear();
  if (source.points.size() < 2)
    return {};
  std::vector<Vector3<float>> points = !look.flat && groundfollowing::isGeographic(source.srs)
                                           ? groundfollowing::followGround(source.points, ground)
                                           : source.points;
  if (isCancelled(cancelled))
    return {};
  for (Vector3<float>& p : points)
    p.z = look.flat ? (look.highlighted ? 3.5f : 2.5f) : p.z + look.height;

  const std::size_t n = points.size();
  // Made the first time the reference is seen (PROJ reads its database:
  // a tenth of a second) under OGR's lock alone, not the stage's.
  if (slice > 0 && !stage.retrieveTransformationToGeodeticWGS84(source.srs))
    return {};
  // With 2500 points and a slice of 1000 the ranges are 0-1000, 1000-2000 and 2000-2500. If one
  // range covers everything, the points are transformed in place without the copy through part.
  const std::size_t step = slice > 0 ? slice : n;
  std::vector<Vector3<float>> part;
  for (std::size_t first = 0; first < n; first += step) {
    const std::size_t last = std::min(n, first + step);
    if (first == 0 && last == n) {
      if (!stage.transformProjectedToLocalRenderSpace(points, points, source.srs))
        return {};
      break;
    }
    part.assign(points.begin() + static_cast<std::ptrdiff_t>(first),
                points.begin() + static_cast<std::ptrdiff_t>(last));
    if (isCancelled(cancelled) ||
        !stage.transformProjectedToLocalRenderSpace(part, part, source.srs))
      return {};
    std::copy(part.begin(), part.end(), points.begin() + static_cast<std::ptrdiff_t>(first));
  }
  // Filled before the last cancellation check, so an empty result can still come with a centre
  // line.
  if (centreLine)
    *centreLine = points;

  std::vector<float> parameter(n, 0.0f);
  double total = 0;
  std::vector<double> along(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) {
    total += static_cast<double>((points[i] - points[i - 1]).length());
    along[i] = total;
  }
  // Segments of 30 and 70 give the parameters 0, 0.3 and 1. The floor of 1 avoids dividing by zero
  // when all points coincide; a line shorter than 1 then ends at its own length, such as 0.5.
  const double divisor = std::max(1.0, total);
  for (std::size_t i = 0; i < n; ++i)
    parameter[i] = static_cast<float>(along[i] / divisor);

  std::vector<Vector3<float>> up(n);
  for (std::size_t i = 0; i < n; ++i)
    up[i] = stage.getLocalRenderSpaceNormal(points[i]);
  if (isCancelled(cancelled))
    return {};
  std::vector<Vector3<float>> left, right;
  extrudeEdges(points, up, look.width, left, right);

  std::vector<Vector4<float>> vertices;
  // Two vertices per point for each of the ribbon, right curtain and left curtain, plus the
  // closing pair. Three points give 20: ribbon 0-5, right 6-11, left 12-17, closing 18-19.
  vertices.reserve(6 * n + 2);
  for (std::size_t i = 0; i < n; ++i) {
    vertices.emplace_back(right[i], parameter[i]);
    vertices.emplace_back(left[i], parameter[i]);
  }
  // The edges of a line that is not flat already sit height above it, so dropping twice that puts
  // the curtain's foot as far below: a height of 5 spans from +5 to -5.
  const float drop = 2.0f * look.height;
  for (std::size_t i = 0; i < n; ++i) {
    vertices.emplace_back(right[i] - up[i] * drop, parameter[i]);
    vertices.emplace_back(right[i], parameter[i]);
  }
  // Running backwards carries the curtain across the line's far end and back to the start, where
  // the closing pair repeats the first right-hand pair. Testing before the decrement lets the
  // unsigned index reach 0 and stop.
  for (std::size_t k = n; k-- > 0;) {
    vertices.emplace_back(left[k] - up[k] * drop, parameter[k]);
    vertices.emplace_back(left[k], parameter[k]);
  }
  vertices.emplace_back(right[0] - up[0] * drop, parameter[0]);
  vertices.emplace_back(right[0], parameter[0]);
  return vertices;
}

void boundingBox(const std::vector<Vector4<float>>& vertices, const Matrix3x3T<float>& orientation,
                 OBB<float>& box) {
  float low[3], high[3];
  for (int axis = 0; axis < 3; ++axis) {
    low[axis] = std::numeric_limits<float>::max();
    // The negated maximum is needed because min() of a float type is its smallest positive value,
    // which would hide negative projections. At least one vertex must follow to replace these
    // start values.
    high[axis] = -std::numeric_limits<float>::max();
  }
  for (const Vector4<float>& v : vertices)
    for (int axis = 0; axis < 3; ++axis) {
      const float d = orientation.at(axis, 0) * v.x + orientation.at(axis, 1) * v.y +
                      orientation.at(axis, 2) * v.z;
      low[axis] = std::min(low[axis], d);
      high[axis] = std::max(high[axis], d);
    }
  box.orientation = orientation;
  for (int axis = 0; axis < 3; ++axis) {
    // The centre is expressed along the box's own axes, not in the vertices' coordinates.
    // Projections from 2 to 10 give a centre of 6 and a half extent of 4.
    box.centre[axis] = (low[axis] + high[axis]) * 0.5f;
    box.halfExtents[axis] = std::fabs(high[axis] - low[axis]) * 0.5f;
  }
}

} // namespace linegeometry
