/*
 * Turns a line of ground points into a camera flight and evaluates it at a given moment. The
 * builder gathers cartesian points, resamples them and derives three parallel arrays: smoothed
 * targets, eyes set behind and above the line, and surface normals as up vectors. The finished
 * path keeps these as floats relative to the first sample and interpolates between neighbours by
 * distance along the targets. The builder holds the navigation services weakly, so appending a
 * shape or creating a path fails once they are gone.
 */
#include "engine/navigation/NavigationModePath.h"

#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/navigation/ShapeGeometrySource.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"

#include <algorithm>
#include <cmath>

namespace {

Vector3<float> unit(const Vector3<float>& v) { return v.normalized(); }

const char* const kWgs84Srs = "+proj=longlat +datum=wgs84 +ellps=wgs84";

} // namespace

// m_lengths[i] becomes the distance along the targets from the first one to target i, so it never
// decreases and eval can search it by bisection. Targets at 0, 3 and 10 on a straight line give 0,
// 3, 10. The body must read m_targets, since the parameter has already been moved from.
NavigationModePath::NavigationModePath(const Vector3<double>& origin,
                                       std::vector<Vector3<float>> targets,
                                       std::vector<Vector3<float>> eyes,
                                       std::vector<Vector3<float>> ups)
    : m_origin(origin), m_targets(std::move(targets)), m_eyes(std::move(eyes)),
      m_ups(std::move(ups)) {
  float sum = 0.0f;
  for (std::size_t i = 0; i < m_targets.size(); ++i) {
    if (i > 0)
      sum += (m_targets[i] - m_targets[i - 1]).length();
    m_lengths.push_back(sum);
  }
}

// t is the fraction of the target line's length, not of the sample count, so the target moves
// evenly however the samples are spaced. With no samples, or arrays of unequal size, the three
// outputs keep the caller's values.
void NavigationModePath::eval(double t, Vector3<double>& eye, Vector3<double>& target,
                              Vector3<double>& up) const {
  const std::size_t n = m_targets.size();
  if (n == 0 || m_eyes.size() != n || m_ups.size() != n)
    return;
  const double s = t * double(m_lengths.back());
  // Finds the first sample at or beyond s. With lengths 0, 3, 10 and t = 0.5, s is 5, so k = 2,
  // the segment runs from sample 1 to 2 and f = (5 - 3) / 7, about 0.29.
  const std::size_t k = std::size_t(
      std::lower_bound(m_lengths.begin(), m_lengths.end(), s,
                       [](float length, double value) { return double(length) < value; }) -
      m_lengths.begin());
  // For t above 1 the search ends past the array; the clamp then picks the last segment and f
  // exceeds 1, which extends it in a straight line. For t at or below 0 both indices are 0 and the
  // zero span gives the first sample.
  const std::size_t i1 = std::min(k, n - 1);
  const std::size_t i0 = i1 == 0 ? 0 : i1 - 1;
  const double span = double(m_lengths[i1]) - double(m_lengths[i0]);
  const double f = span > 0.0 ? (s - double(m_lengths[i0])) / span : 0.0;
  eye = m_origin + Vector3<double>(m_eyes[i0]) * (1.0 - f) + Vector3<double>(m_eyes[i1]) * f;
  target =
      m_origin + Vector3<double>(m_targets[i0]) * (1.0 - f) + Vector3<double>(m_targets[i1]) * f;
  const Vector3<double> u0(m_ups[i0]), u1(m_ups[i1]);
  // Rounding can push the dot product of two unit vectors slightly beyond 1, where acos would
  // return NaN.
  const double c = std::max(-1.0, std::min(1.0, u0.dot(u1)));
  const double theta = f * std::acos(c);
  const Vector3<double> d = u1 - u0 * c;
  const double l = d.length();
  // w is the unit direction, perpendicular to u0, in which up turns towards u1; perpendicular ups
  // with f = 0.5 give a 45 degree turn. When both ups are nearly equal there is no such direction,
  // and the null vector avoids dividing by almost zero.
  const Vector3<double> w = l <= 1.1920929e-07 ? Vector3<double>::null : d / l;
  up = u0 * std::cos(theta) + w * std::sin(theta);
}

NavigationModePathBuilder::NavigationModePathBuilder(
    const std::shared_ptr<NavigationPathServices>& navigation)
    : m_navigation(navigation) {}

bool NavigationModePathBuilder::appendCartesianPoints(const std::vector<Vector3<float>>& points) {
  m_points.insert(m_points.end(), points.begin(), points.end());
  return true;
}

bool NavigationModePathBuilder::appendShape(unsigned long long shapeId) {
  std::shared_ptr<NavigationPathServices> navigation = m_navigation.lock();
  if (!navigation)
    return false;
  std::shared_ptr<const ShapeGeometrySource> shapes = navigation->getShapeGeometrySource();
  if (!shapes)
    return false;
  std::vector<Vector3<float>> points;
  shapes->getShapeGeometryInSrs(shapeId, points, kWgs84Srs);
  std::vector<GeodCoordT<float>> coordinates;
  std::vector<float> heights;
  for (const Vector3<float>& p : points) {
    // The longlat system delivers longitude in x and latitude in y, whereas the coordinate is
    // built latitude first, hence the swapped order.
    coordinates.emplace_back(p.y, p.x);
    heights.push_back(p.z);
  }
  std::vector<Vector3<float>> cartesian;
  navigation->getGeography().transformWGS84ToCartesian(coordinates, heights, cartesian);
  return appendCartesianPoints(cartesian);
}

std::shared_ptr<NavigationPath> NavigationModePathBuilder::create() {
  std::shared_ptr<NavigationPathServices> navigation = m_navigation.lock();
  if (!navigation)
    return nullptr;
  std::vector<Vector3<float>> samples = navigation->getGeoProcessing().sampleCartesianLineString(
      m_points, float(m_parameters.sampleDistance), -1);
  if (samples.empty())
    return nullptr;
  // Must be a copy: the loop below turns samples[0] into zero first, and a reference would then
  // leave the other samples unshifted.
  const Vector3<float> origin = samples[0];
  for (Vector3<float>& s : samples)
    s -= origin;
  std::vector<Vector3<float>> targets = samples;
  smoothCartesianPoints(targets, float(m_parameters.groundSmoothing));
  // The eyes start from the unsmoothed samples, so groundSmoothing shapes the targets alone and
  // cameraSmoothing the eyes alone.
  std::vector<Vector3<float>> eyes = samples;
  translatePath(*navigation, origin, eyes, m_parameters.viewDistance, m_parameters.viewHeight,
                m_parameters.tangentSmoothing, 0.0, 0.0);
  smoothCartesianPoints(eyes, float(m_parameters.cameraSmoothing));
  const trDatum& datum = navigation->getGeography().getRenderSpaceDatum();
  std::vector<Vector3<float>> ups;
  // The normal depends on the place on the globe, so the origin is added back first. One up per
  // target keeps the three arrays equally long, which eval requires.
  for (const Vector3<float>& t : targets) {
    const Vector3<double> absolute = Vector3<double>(origin) + Vector3<double>(t);
    ups.push_back(Vector3<float>(datum.getNormalVector(datum.toGeodetic(absolute))));
  }
  return std::make_shared<NavigationModePath>(Vector3<double>(origin), std::move(targets),
                                              std::move(eyes), std::move(ups));
}

void NavigationModePathBuilder::smoothCartesianPoints(std::vector<Vector3<float>>& points,
                                                      float lambda) {
  if (points.size() < 2)
    return;
  for (int axis = 0; axis < 3; ++axis) {
    std::vector<float> values;
    values.reserve(points.size());
    for (const Vector3<float>& p : points)
      values.push_back(p[axis]);
    smoothArray(values, lambda);
    for (std::size_t i = 0; i < points.size(); ++i)
      points[i][axis] = values[i];
  }
}

// Solves, for each inner value, (1 + l) * x[i] - l / 2 * (x[i-1] + x[i+1]) = y[i], while the first
// and last values stay as they are. A lambda of 0 changes nothing, and larger ones pull values
// towards their neighbours: 0, 3, 0 with lambda 1 becomes 0, 1.5, 0.
void NavigationModePathBuilder::smoothArray(std::vector<float>& y, float lambda) {
  const std::size_t n = y.size();
  if (n < 2)
    return;
  // Tridiagonal rows (a, b, c | d); the first and last pin the ends.
  const double l = double(lambda);
  std::vector<double> c(n, 0.0), d(n, 0.0);
  c[0] = 0.0;
  d[0] = double(y[0]);
  for (std::size_t i = 1; i < n; ++i) {
    const bool end = i == n - 1;
    const double a = end ? 0.0 : -l / 2.0;
    const double b = end ? 1.0 : 1.0 + l;
    const double cc = end ? 0.0 : -l / 2.0;
    // For lambda of 0 or more, c[i - 1] lies between -1 and 0, so m stays at least 1 and the
    // elimination needs no pivoting.
    const double m = b - a * c[i - 1];
    c[i] = cc / m;
    d[i] = (double(y[i]) - a * d[i - 1]) / m;
  }
  std::vector<double> x(n);
  x[n - 1] = d[n - 1];
  // Back substitution from the second last value down to 0; testing before the decrement keeps the
  // unsigned index from wrapping.
  for (std::size_t i = n - 1; i-- > 0;)
    x[i] = d[i] - c[i] * x[i + 1];
  for (std::size_t i = 0; i < n; ++i)
    y[i] = float(x[i]);
}

void NavigationModePathBuilder::translatePath(NavigationPathServices& navigation,
                                              const Vector3<float>& origin,
                                              std::vector<Vector3<float>>& points,
                                              double viewDistance, double viewHeight,
                                              double tangentSmoothing, double, double) {
  const std::size_t n = points.size();
  if (n < 2)
    return;
  const trDatum& datum = navigation.getGeography().getRenderSpaceDatum();
  const std::vector<Vector3<float>> original = points;
  Vector3<float> d = unit(original[1] - original[0]);
  Vector3<float> u;
  const float smoothing = float(tangentSmoothing);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const Vector3<float> s = unit(original[i + 1] - original[i]);
    // Blends the previous heading with the new segment so the eye swings gently round corners.
    // With smoothing 0.75, a right-angled corner turns d by only about 18 degrees at the first
    // step; 0 follows each segment at once.
    d = unit(d * smoothing + s * (1.0f - smoothing));
    const Vector3<double> absolute = Vector3<double>(origin) + Vector3<double>(original[i]);
    u = Vector3<float>(datum.getNormalVector(datum.toGeodetic(absolute)));
    // Removes the vertical part, so on slopes viewDistance is still measured level and viewHeight
    // alone sets the rise.
    d = unit(d - u * d.dot(u));
    points[i] = original[i] + u * float(viewHeight) - d * float(viewDistance);
    points[i] = resolveCollision(navigation, origin, points[i]);
  }
  // The last point has no segment after it and reuses the heading and normal of the point before;
  // the check for two points guarantees that the loop has set u.
  points[n - 1] = original[n - 1] + u * float(viewHeight) - d * float(viewDistance);
  points[n - 1] = resolveCollision(navigation, origin, points[n - 1]);
}

// Lifts an eye to the collision height where it lies lower, keeping its latitude and longitude:
// with a collision height of 120, a height of 100 becomes 120 and 150 stays. The valid position
// serves just to look up that height. Without collision data the point is returned unchanged.
Vector3<float> NavigationModePathBuilder::resolveCollision(NavigationPathServices& navigation,
                                                           const Vector3<float>& origin,
                                                           const Vector3<float>& point) {
  const Vector3<double> P = Vector3<double>(origin) + Vector3<double>(point);
  const CollisionInfo* info = navigation.getCollision().getCollisionInfo();
  if (!info)
    return point;
  const Vector3<double> valid = info->findValidPosition(P, -1);
  const double collisionHeight = info->getCollisionHeight(valid, false);
  const trDatum& datum = navigation.getGeography().getRenderSpaceDatum();
  double h = 0.0;
  const GeodCoordT<double> g = datum.toGeodetic(P, h);
  const Vector3<double> lifted = datum.toCartesian(g, std::max(collisionHeight, h));
  return Vector3<float>(lifted - Vector3<double>(origin));
}
