#include "engine/navigation/camerapath/CartesianPath.h"

#include "engine/foundation/math/VectorIO.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/navigation/GeometryHelpers.h"
#include "engine/navigation/collision/CollisionInfo.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

namespace {

using navigationmath::normalAt;

double heightOf(const trDatum& datum, const Vector3<double>& p) {
  double h = 0.0;
  datum.toGeodetic(p, h);
  return h;
}

using navigationmath::horizontal;

// The length of every segment, as getInterpolatedIndex measures it.
std::vector<double> segmentLengths(const std::vector<Vector3<double>>& points) {
  std::vector<double> lengths(points.size() > 1 ? points.size() - 1 : 0);
  for (std::size_t i = 0; i < lengths.size(); ++i)
    lengths[i] = (points[i + 1] - points[i]).length();
  return lengths;
}

// getInterpolatedPoint(distance, from) over lengths measured beforehand:
// the same sums in the same order, so the same point to the last bit.
Vector3<double> pointAhead(const std::vector<Vector3<double>>& points,
                           const std::vector<double>& lengths, double distance, std::size_t from) {
  double accumulated = 0.0;
  for (std::size_t i = from; i < lengths.size(); ++i) {
    const double segment = lengths[i];
    if (accumulated <= distance && distance < accumulated + segment) {
      const double fraction = (distance - accumulated) / segment;
      return points[i] * (1.0 - fraction) + points[i + 1] * fraction;
    }
    accumulated += segment;
  }
  return points.empty() ? Vector3<double>::null : points.back();
}

// getInterpolatedPoint(distance, 0) for many distances: the walk from the
// start adds the same lengths in the same order every time, so its running
// sums are kept once and the segment is found by bisection.
class ArcLengthIndex {
public:
  explicit ArcLengthIndex(const std::vector<Vector3<double>>& points)
      : m_points(points), m_lengths(segmentLengths(points)), m_sums(m_lengths.size() + 1, 0.0) {
    for (std::size_t i = 0; i < m_lengths.size(); ++i)
      m_sums[i + 1] = m_sums[i] + m_lengths[i];
  }

  Vector3<double> pointAt(double distance) const {
    if (m_points.empty())
      return Vector3<double>::null;
    // The first segment with sum <= distance < sum + length; the sums never
    // fall, so it is the one before the first sum beyond the distance.
    const auto beyond = std::upper_bound(m_sums.begin(), m_sums.end(), distance);
    if (beyond == m_sums.begin() || beyond == m_sums.end())
      return m_points.back();
    const std::size_t i = std::size_t(beyond - m_sums.begin()) - 1;
    const double fraction = (distance - m_sums[i]) / m_lengths[i];
    return m_points[i] * (1.0 - fraction) + m_points[i + 1] * fraction;
  }

private:
  const std::vector<Vector3<double>>& m_points;
  std::vector<double> m_lengths;
  std::vector<double> m_sums; // m_sums[i]: the length of the path up to point i
};

} // namespace

CartesianPath::CartesianPath(const CollisionInfo* info, const trDatum& datum,
                             const FlightPathSettings& settings)
    : m_collisionInfo(info), m_datum(&datum), m_settings(settings) {}

CartesianPath::CartesianPath(Vector3<double> start, Vector3<double> startDirection,
                             Vector3<double> end, Vector3<double> endDirection,
                             const CollisionInfo* info, const trDatum& datum,
                             const FlightPathSettings& settings)
    : m_collisionInfo(info), m_datum(&datum), m_settings(settings) {
  const double limit = m_settings.maxPathCurvature;
  createPath(start, startDirection, end, endDirection, false, false);
  const double c0 = getMaxCurvature();
  if (c0 > limit) {
    // Try a turn at either end; keep the least curved shape.
    std::vector<Vector3<double>> best = m_points;
    double bestCurvature = c0;
    createPath(start, startDirection, end, endDirection, true, false);
    const double c1 = getMaxCurvature();
    if (c1 > limit) {
      if (c1 < bestCurvature) {
        best = m_points;
        bestCurvature = c1;
      }
      createPath(start, startDirection, end, endDirection, false, true);
      if (getMaxCurvature() > bestCurvature) {
        m_points = best;
        changed();
      }
    }
  }
  if (m_collisionInfo)
    applyHeightProfile();
}

void CartesianPath::createPath(Vector3<double> A, Vector3<double> dA, Vector3<double> B,
                               Vector3<double> dB, bool invertStartTurn, bool invertEndTurn) {
  m_points.clear();
  changed();
  const Vector3<double> n = normalAt(*m_datum, A);
  const double R = m_settings.turnRadius;
  const double threshold = m_settings.parallelThreshold;
  const double sampleDistance = m_settings.sampleDistance;
  const Vector3<double> hA = horizontal(dA, n).normalized();
  const Vector3<double> hB = horizontal(dB, n).normalized();

  float t = float((A - B).length() * 0.5);
  t = std::min(t, m_settings.maxTangentLength);
  t = std::max(t, m_settings.minTangentLength);
  const double tangent = t;

  const Vector3<double> w = horizontal(B - A, n).normalized();
  bool turn = invertStartTurn;
  if (dA.length() > 0.05)
    turn = (hA.dot(w) < -threshold) != invertStartTurn;
  bool endTurn = invertEndTurn;
  if (dB.length() > 0.05)
    endTurn = (hB.dot(w) < -threshold) != invertEndTurn;

  if (turn) {
    // A U-turn 2R wide, toward the side nearer the end.
    const Vector3<double> s = hA.cross(n).normalized();
    const Vector3<double> e1 = A + s * (2.0 * R), e2 = A - s * (2.0 * R);
    const Vector3<double> E = (e1 - B).length() <= (e2 - B).length() ? e1 : e2;
    addBezierCurve(A, A + dA * R, E + hA * R, E, 100);
    m_points.pop_back();
    A = E;
    dA = -hA;
  }

  const double L = ((A + dA * tangent) - (B - dB * tangent)).length() + 2.0 * tangent;
  // An exact multiple of the spacing must not gain a step from rounding.
  const unsigned steps = unsigned(std::max(4.0, std::ceil(L / sampleDistance - 1e-9)));
  if (endTurn) {
    const Vector3<double> s = hB.cross(n).normalized();
    const Vector3<double> f1 = B + s * (2.0 * R), f2 = B - s * (2.0 * R);
    const Vector3<double> F = (f1 - A).length() <= (f2 - A).length() ? f1 : f2;
    addBezierCurve(A, A + dA * tangent, F + hB * tangent, F, steps);
    m_points.pop_back();
    addBezierCurve(F, F - hB * R, B - dB * R, B, 100);
  } else {
    addBezierCurve(A, A + dA * tangent, B - dB * tangent, B, steps);
  }
}

void CartesianPath::applyHeightProfile() {
  const std::size_t count = m_points.size();
  if (count == 0)
    return;
  const double maxClimb = m_settings.maxClimbHeight;
  const double factor = m_settings.isoDistanceToHeightFactor;
  const double minFlight = m_settings.minFlightHeight;

  // The ceiling, from the end backwards: it never falls toward the start.
  // The heights of the shape, before any point moves.
  std::vector<double> original(count);
  for (std::size_t i = 0; i < count; ++i)
    original[i] = heightOf(*m_datum, m_points[i]);

  std::vector<double> ceiling(count);
  double toEnd = 0.0; // path length from point i + 1 to the end
  double previous = -std::numeric_limits<double>::infinity();
  double level = -std::numeric_limits<double>::infinity();
  for (std::size_t i = count; i-- > 0;) {
    if (i + 2 < count)
      toEnd += (m_points[i + 2] - m_points[i + 1]).length();
    if (level < maxClimb)
      level = std::min(m_collisionInfo->getHeightDependentIsoSurfaceHeight(
                           m_points[i], std::max(toEnd, 0.0) * factor),
                       maxClimb);
    ceiling[i] = std::max({previous, original[i], level});
    previous = ceiling[i];
  }

  // The profile, from the start forwards: it turns from following the
  // shape's height into a climb of slope 0.3 over the first 1500 m.
  double h = original[0];
  double travelled = 0.0;
  // The normal at point i, taken before the point moves: the step before
  // needed it already for its horizontal distance.
  Vector3<double> normal = Vector3<double>::null;
  for (std::size_t i = 0; i < count; ++i) {
    const double hi = original[i];
    double target = std::min(ceiling[i], h);
    const double ground = m_collisionInfo->getTerrainHeight(m_points[i], true) + minFlight;
    if (ground > target) {
      h = ground;
      target = ground;
    }
    if (i > 0)
      m_points[i] += normal * (target - hi);
    if (i + 1 < count) {
      const Vector3<double> next = m_points[i + 1];
      normal = normalAt(*m_datum, next);
      const double seg = horizontal(next - m_points[i], normal).length();
      const double r = std::min(travelled / 1500.0, 1.0);
      travelled += seg;
      h += r * 0.3 * seg + (1.0 - r) * (original[i + 1] - hi);
    }
  }
  changed();
}

double CartesianPath::getMaxCurvature() const {
  if (m_points.size() < 3)
    return 0.0;
  const Vector3<double> n = normalAt(*m_datum, m_points.front());
  double result = 0.0;
  for (std::size_t i = 1; i + 1 < m_points.size(); ++i) {
    const Vector3<double> c = horizontal(m_points[i + 1] - m_points[i - 1], n);
    const Vector3<double> v = horizontal(m_points[i] - m_points[i - 1], n);
    // The distance from the chord of the neighbours, relative to the chord.
    const double value = (v - c * (v.dot(c) / c.lengthSquared())).length() / c.length();
    if (value > result)
      result = value;
  }
  return result;
}

double CartesianPath::getLength() const {
  if (std::isinf(m_length)) {
    double length = 0.0;
    for (std::size_t i = 1; i < m_points.size(); ++i)
      length += (m_points[i] - m_points[i - 1]).length();
    m_length = length;
  }
  return m_length;
}

void CartesianPath::getInterpolatedIndex(double distance, unsigned int& index, double& fraction,
                                         int from) const {
  double accumulated = 0.0;
  for (std::size_t i = std::size_t(std::max(from, 0)); i + 1 < m_points.size(); ++i) {
    const double segment = (m_points[i + 1] - m_points[i]).length();
    if (accumulated <= distance && distance < accumulated + segment) {
      index = unsigned(i);
      fraction = (distance - accumulated) / segment;
      return;
    }
    accumulated += segment;
  }
  index = m_points.empty() ? 0u : unsigned(m_points.size() - 1);
  fraction = 0.0;
}

Vector3<double> CartesianPath::getInterpolatedPoint(double distance, int from) const {
  unsigned index = 0;
  double fraction = 0.0;
  getInterpolatedIndex(distance, index, fraction, from);
  return getInterpolatedPoint(index, fraction);
}

Vector3<double> CartesianPath::getInterpolatedPoint(unsigned int index, double fraction) const {
  if (m_points.empty())
    return Vector3<double>::null;
  if (std::size_t(index) + 1 >= m_points.size())
    return m_points.back();
  return m_points[index] * (1.0 - fraction) + m_points[index + 1] * fraction;
}

void CartesianPath::offsetPath(double maxOffset, double offset, double factor) {
  // Point i moves along the points from i on, which have not moved yet:
  // their segment lengths are measured once.
  const std::vector<double> lengths = segmentLengths(m_points);
  double d = 0.0;
  for (std::size_t i = 0; i < m_points.size(); ++i) {
    if (i < lengths.size())
      d = lengths[i];
    const Vector3<double> moved = pointAhead(m_points, lengths, offset, i);
    if (i > 0) {
      const double gap = (moved - m_points[i - 1]).lengthSquared();
      if (gap == 0.0 || gap <= 1e-5 * (1.0 + gap)) {
        // The shifted points have met at the end.
        m_points.resize(i);
        break;
      }
    }
    m_points[i] = moved;
    offset = std::min(offset + d * factor, maxOffset);
  }
  changed();
}

void CartesianPath::retesselate(double from, double to, int count) {
  if (count < 2 || m_points.size() < 2 || !(to > from))
    return;
  const double spacing = (to - from) / double(count - 1);
  std::vector<Vector3<double>> fresh;
  {
    const ArcLengthIndex along(m_points);
    for (int k = 0; k < count + 1; ++k) {
      const double at = from + spacing * k;
      if (!(at < to + spacing / 2.0))
        break;
      fresh.push_back(along.pointAt(at));
    }
  }
  unsigned index = 0;
  double fraction = 0.0;
  getInterpolatedIndex(from, index, fraction, 0);
  const std::size_t first = std::min<std::size_t>(index + 1, m_points.size() - 1);
  std::size_t last = m_points.size() - 1; // the old last point stays after the new ones
  if (to < getLength()) {
    // Old points up to `to` give way; those after it follow in order.
    double accumulated = 0.0;
    last = 0;
    for (std::size_t i = 0; i < m_points.size(); ++i) {
      if (i > 0)
        accumulated += (m_points[i] - m_points[i - 1]).length();
      if (accumulated <= to)
        last = i + 1;
    }
    last = std::max(last, first);
  }
  m_points.erase(m_points.begin() + long(first), m_points.begin() + long(last));
  m_points.insert(m_points.begin() + long(first), fresh.begin(), fresh.end());
  changed();
}

void CartesianPath::addBezierCurve(Vector3<double> p0, Vector3<double> p1, Vector3<double> p2,
                                   Vector3<double> p3, unsigned int steps) {
  m_points.reserve(m_points.size() + steps + 1);
  for (unsigned k = 0; k < steps; ++k) {
    const double u = double(k) / double(steps);
    const double v = 1.0 - u;
    m_points.push_back(p0 * (v * v * v) + p1 * (3.0 * u * v * v) + p2 * (3.0 * u * u * v) +
                       p3 * (u * u * u));
  }
  m_points.push_back(p3);
  changed();
}

void CartesianPath::addDelayAtStart(int count) {
  if (m_points.empty() || count <= 0)
    return;
  const Vector3<double> first = m_points.front();
  m_points.insert(m_points.begin(), std::size_t(count), first);
  changed();
}

void CartesianPath::addPoint(Vector3<double> point) {
  m_points.push_back(point);
  changed();
}

bool CartesianPath::load(std::istream& stream) {
  m_points.clear();
  changed();
  long long count = -1;
  if (!(stream >> count) || count < 0)
    return false;
  // Points are read one by one: a count larger than the file is caught
  // when its text runs out, not by a large allocation.
  for (long long i = 0; i < count; ++i) {
    stream >> std::ws;
    if (!stream || stream.eof())
      return false;
    Vector3<double> point;
    stream >> point;
    m_points.push_back(point);
  }
  return true;
}

void CartesianPath::save(std::ostream& stream) const {
  stream << m_points.size() << "\n";
  for (const Vector3<double>& point : m_points)
    stream << point << "\n";
}
