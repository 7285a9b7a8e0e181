/*
 * Simulates a flight along the wrapped path to give each point a time, then answers queries by
 * time. addSpeedSection stores a section and marks the stamps as stale; the next getPathLength or
 * interpolatedState runs recalculateTimestamps to refill them. interpolatedState finds the two
 * points around t and blends them, using the neighbouring stamps to shape the speed. Point count
 * and indices stay those of the wrapped path.
 */
#include "engine/navigation/camerapath/ReparameterizedCameraPath.h"

#include "engine/navigation/GeometryHelpers.h"
#include "engine/navigation/modes/NavigationMode.h"

#include <algorithm>
#include <cmath>

namespace {

using navigationmath::sign;

// Time to cover distance d from speed v under constant acceleration a.
double timeToCover(double d, double v, double a) {
  // The first root ahead of d = v*t + a*t*t/2: d = 3, v = 4, a = -2 gives 1 s. The result is NaN
  // when braking would stop the flight before d is covered.
  return sign(a) * std::sqrt(2.0 * d / a + (v / a) * (v / a)) - v / a;
}

// The cubic through (a, la), (0, 0), (1, 1) and (b, lb), at u.
double cubic(double a, double la, double b, double lb, double u) {
  // Lagrange form; the term for (0, 0) drops out as its value is 0. The four places a, 0, 1 and b
  // must differ, or a divisor is zero.
  return la * (u * (u - 1.0) * (u - b)) / (a * (a - 1.0) * (a - b)) +
         (u - a) * u * (u - b) / ((1.0 - a) * (1.0 - b)) +
         lb * (u - a) * u * (u - 1.0) / ((b - a) * b * (b - 1.0));
}

// Segments of one point to the next never need more phases than this; the
// bound only guards against rounding that would keep a loop alive.
constexpr int kMaxPhasesPerSegment = 64;

} // namespace

ReparameterizedCameraPath::ReparameterizedCameraPath(CameraPath* path, const trDatum& datum)
    : m_datum(datum), m_wrapped(path) {}

void ReparameterizedCameraPath::addSpeedSection(double start, double speed, double acceleration,
                                                double turningSpeed, bool heightDependent) {
  addSpeedSection(SpeedSection{start, speed, acceleration, turningSpeed, heightDependent});
}

void ReparameterizedCameraPath::addSpeedSection(SpeedSection section) {
  m_sections.push_back(section);
  m_dirty = true;
}

unsigned int ReparameterizedCameraPath::getPointCount() const {
  return m_wrapped->getPointCount();
}

CameraState ReparameterizedCameraPath::state(unsigned int index) const {
  return m_wrapped->state(index);
}

double ReparameterizedCameraPath::getPathLength() const {
  if (m_dirty)
    recalculateTimestamps();
  return m_timeStamps.empty() ? 0.0 : m_timeStamps.back();
}

void ReparameterizedCameraPath::recalculateTimestamps() const {
  const double L = m_wrapped->getPathLength();
  const unsigned N = m_wrapped->getPointCount();
  m_timeStamps.assign(N, 0.0);
  m_dirty = false;
  if (N < 2)
    return;

  double v = 0.0, s = 0.0;
  std::size_t k = 0;
  SpeedSection current; // 1 m/s, 1 m/s^2, 1 rad/s until a section says otherwise
  double boundary = L, boundarySpeed = 1.0;
  CameraState previous = m_wrapped->state(0);
  for (unsigned i = 1; i < N; ++i) {
    const CameraState next = m_wrapped->state(i);
    double d = (next.position - previous.position).length();
    double h = 0.0;
    m_datum.toGeodetic(next.position, h);
    double dt = 0.0;
    auto activateSections = [&] {
      // A section starts up to 0.1 m early, so rounding in s cannot delay it. k only moves
      // forward, which is why the starts must increase.
      while (k < m_sections.size() && s >= m_sections[k].start - 0.1)
        current = m_sections[k++];
      if (k < m_sections.size()) {
        boundary = m_sections[k].start;
        boundarySpeed = m_sections[k].speed;
      } else {
        boundary = L;
        boundarySpeed = 0.01;
      }
    };
    // Also for a segment that does not move: its turn obeys the section.
    activateSections();
    for (int phase = 0; d > 0.0 && phase < kMaxPhasesPerSegment; ++phase) {
      activateSections();
      const double cruise =
          current.heightDependent ? current.speed * NavigationMode::getSpeedAtHeight(h)
                                  : current.speed;

      // Brake in time for the next boundary.
      const double D = boundary - s;
      const double a = sign(boundarySpeed - v) * current.acceleration;
      const double tReach = (boundarySpeed - v) / a;
      const double tD = timeToCover(D, v, a);
      // Cruise while the boundary is further off than the speed change needs. Going from 10 to 2
      // m/s at 2 m/s^2 takes 4 s and 24 m: at D = 100 tD is NaN and the flight cruises, at D = 21
      // tD is 3 s and it brakes.
      const double goal = (tD > tReach || std::isnan(tD)) ? cruise : boundarySpeed;

      if (std::abs(goal - v) < 0.01 || phase + 1 == kMaxPhasesPerSegment) {
        dt += d / v;
        s += d;
        v = goal;
        break;
      }
      const double a2 = sign(goal - v) * current.acceleration;
      const double tGoal = (goal - v) / a2;
      const double tRest = timeToCover(d, v, a2);
      if (tGoal > tRest) {
        v += a2 * tRest;
        dt += tRest;
        s += d;
        break;
      }
      // The goal speed is reached inside the segment. Over 2 m, from rest to 1 m/s at 1 m/s^2,
      // this phase takes 1 s for 0.5 m and the next adds 1.5 s for the rest.
      const double covered = v * tGoal + a2 * tGoal * tGoal / 2.0;
      d -= covered;
      s += covered;
      dt += tGoal;
      v = goal;
    }
    // The view may turn no faster than the section allows.
    const Vector3<double> u0 = (previous.target - previous.position).normalized();
    const Vector3<double> u1 = (next.target - next.position).normalized();
    const double angle = std::acos(u0.dot(u1));
    // Rounding can push the dot product above 1, where acos gives NaN; the travel time then
    // stands. A turn of 1.5 rad at 1 rad/s takes at least 1.5 s.
    if (!std::isnan(angle))
      dt = std::max(dt, angle / current.turningSpeed);
    m_timeStamps[i] = m_timeStamps[i - 1] + dt;
    previous = next;
  }
}

CameraState ReparameterizedCameraPath::interpolatedState(double t) const {
  if (m_dirty)
    recalculateTimestamps();
  const std::vector<double>& ts = m_timeStamps;
  const std::size_t c = ts.size();
  if (c == 0)
    return {};
  // k is the last point whose stamp is not after t. Of equal stamps the last is taken, so T below
  // is above zero.
  const long k = long(std::upper_bound(ts.begin(), ts.end(), t) - ts.begin()) - 1;
  if (k == long(c) - 1)
    return m_wrapped->state(unsigned(c - 1));
  if (k < 0)
    return m_wrapped->state(0);

  const CameraState s0 = m_wrapped->state(unsigned(k));
  const CameraState s1 = m_wrapped->state(unsigned(k + 1));
  const double T = ts[k + 1] - ts[k];
  const double u = (t - ts[k]) / T;
  double f = u;
  if (c >= 3) {
    auto len = [this](long i, long j) {
      return (m_wrapped->state(unsigned(i)).position - m_wrapped->state(unsigned(j)).position)
          .length();
    };
    const double segment = (s1.position - s0.position).length();
    const bool hasPrevious = k > 0;
    const bool hasNext = k + 2 < long(c);
    const bool firstRule = !hasPrevious || ts[k] - ts[k - 1] < 0.001;
    const bool lastRule = !hasNext || ts[k + 2] - ts[k + 1] < 0.001;
    double a = 0.0, la = 0.0, b = 0.0, lb = 0.0;
    if (hasPrevious) {
      // Neighbours are measured in units of this segment: 1 s and 5 m before a segment of 2 s and
      // 20 m give a = -0.5 and la = -0.25.
      a = (ts[k - 1] - ts[k]) / T;
      la = -len(k - 1, k) / segment;
    }
    if (hasNext) {
      b = 1.0 + (ts[k + 2] - ts[k + 1]) / T;
      lb = 1.0 + len(k + 1, k + 2) / segment;
    }
    if (firstRule && hasNext) {
      a = -1.0;
      // Without a usable previous point, la is set so that the cubic reduces to the parabola
      // through the other three points; b = 2, lb = 3 gives la = 0.
      la = (2.0 * lb - b * b - b) / (b * b - b);
      f = cubic(a, la, b, lb, u);
    } else if (firstRule) {
      // Neither neighbour to lean on: linear.
      f = u;
    } else if (lastRule) {
      b = 2.0;
      // The mirror case: lb is the value at 2 of the parabola through the other three points; a =
      // -1, la = 0 gives 3.
      lb = (2.0 * a * a - 4.0 * a + 2.0 * la) / (a * a - a);
      f = cubic(a, la, b, lb, u);
    } else {
      f = cubic(a, la, b, lb, u);
    }
  }
  // A segment without movement can divide by zero above; the state then stays at its first point.
  if (!std::isfinite(f))
    f = 0.0;
  f = std::max(0.0, std::min(f, 1.0));
  return {s0.position * (1.0 - f) + s1.position * f, s0.target * (1.0 - f) + s1.target * f};
}
