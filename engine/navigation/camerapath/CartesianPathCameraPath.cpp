/*
 * Pairs a list of camera positions with a list of look-at points and reads both at the same index.
 * The positions lead: they supply the point count, the length and the segment a distance falls in.
 * The static builders fill two lists held by unique_ptr, so a failed load frees them, and release
 * them into a new object that is returned as a raw pointer. createTransitionPath hands over to
 * createDirectTransitionPath when the flight is too short for its own scheme.
 */
#include "engine/navigation/camerapath/CartesianPathCameraPath.h"

#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/navigation/GeometryHelpers.h"
#include "engine/navigation/camerapath/CartesianPath.h"
#include "engine/render/Camera.h"

#include <algorithm>
#include <fstream>

namespace {

using navigationmath::kQuarterPi;
using navigationmath::normalAt;

// The point of the targets that belongs to a segment of the positions; a
// shorter target list answers with its last point.
Vector3<double> targetAt(const CartesianPath& targets, unsigned index, double fraction) {
  return targets.getInterpolatedPoint(index, fraction);
}

} // namespace

CartesianPathCameraPath::CartesianPathCameraPath(CartesianPath* positions, CartesianPath* targets)
    : m_positions(positions), m_targets(targets) {}

// Defined here, where CartesianPath is a complete type, because unique_ptr needs the full type to
// delete the lists.
CartesianPathCameraPath::~CartesianPathCameraPath() = default;

unsigned int CartesianPathCameraPath::getPointCount() const {
  return m_positions->getPointCount();
}

double CartesianPathCameraPath::getPathLength() const { return m_positions->getLength(); }

CameraState CartesianPathCameraPath::state(unsigned int index) const {
  CameraState s;
  const auto& positions = m_positions->getPoints();
  const auto& targets = m_targets->getPoints();
  CHECK_CONDITION_RETURN(index < positions.size(), s);
  s.position = positions[index];
  // With 3 targets, index 5 reads targets[2]; with none, the target that CameraState starts with
  // stays.
  if (!targets.empty())
    s.target = targets[std::min<std::size_t>(index, targets.size() - 1)];
  return s;
}

CameraState CartesianPathCameraPath::interpolatedState(double x) const {
  unsigned index = 0;
  double fraction = 0.0;
  // The segment and fraction found on the positions are reused for the targets, so the view
  // follows by point index and not by distance along the target list.
  m_positions->getInterpolatedIndex(x, index, fraction, 0);
  return {m_positions->getInterpolatedPoint(index, fraction), targetAt(*m_targets, index, fraction)};
}

CartesianPathCameraPath* CartesianPathCameraPath::load(const std::string& fileName,
                                                       const CollisionInfo* info,
                                                       const trDatum& datum) {
  std::ifstream in(fileName);
  if (!in)
    return nullptr;
  auto positions = std::make_unique<CartesianPath>(info, datum);
  auto targets = std::make_unique<CartesianPath>(info, datum);
  // Both lists come from one stream, positions first, so this order has to match the file.
  if (!positions->load(in) || !targets->load(in)) {
    LOG_ERROR("Unreadable camera path file " << fileName);
    return nullptr;
  }
  // Every position needs its own target.
  if (positions->getPointCount() != targets->getPointCount()) {
    LOG_ERROR("Camera path file " << fileName << " holds " << positions->getPointCount()
                                  << " positions but " << targets->getPointCount()
                                  << " targets");
    return nullptr;
  }
  return new CartesianPathCameraPath(positions.release(), targets.release());
}

CartesianPathCameraPath* CartesianPathCameraPath::createTransitionPath(
    Vector3<double> pathStart, Vector3<double> pathDirection, Vector3<double> pathTarget,
    Vector3<double> targetDirection, const CollisionInfo* info, const trDatum& datum,
    const Camera* camera, const FlightPathSettings& settings) {
  const Vector3<double> c = camera->getPosition();
  Vector3<double> f = camera->getForwardVector();
  const Vector3<double> n = normalAt(datum, c);
  const double up = f.dot(n);
  // The cast truncates toward zero, so only a component of at least 1 in size counts as vertical;
  // 0.99 becomes 0.
  if (int(up) != 0) {
    // Straight up or down has no heading to leave along: tilt 45 degrees
    // toward the horizon.
    const double angle = up < 0.0 ? kQuarterPi : -kQuarterPi;
    f = QuaternionT<double>::fromAxisAngle(camera->getRightVector(), angle).rotate(f);
  }

  auto positions = std::make_unique<CartesianPath>(c, f, pathStart, pathDirection, info, datum, settings);
  const double offset = settings.transitionPathOffset;
  if (positions->getLength() > settings.standardTransitionMinDistance &&
      (c - pathStart).length() > offset) {
    // The view runs ahead of the camera along its own flight.
    auto targets = std::make_unique<CartesianPath>(*positions);
    targets->offsetPath(offset, 50.0, 1.0);
    const double length = positions->getLength();
    positions->retesselate(length - offset, length, 40);
    const auto& points = targets->getPoints();
    // The target list goes on from its last point in the direction it was already heading and ends
    // at pathTarget. With a single point r equals q, which keeps the index from running below
    // zero.
    const Vector3<double> q = points.back();
    const Vector3<double> r = points.size() > 1 ? points[points.size() - 2] : q;
    targets->addBezierCurve(q, q + (q - r).normalized() * 150.0,
                            pathTarget - targetDirection * 150.0, pathTarget, 39);
    return new CartesianPathCameraPath(positions.release(), targets.release());
  }
  // The first look-at point is placed as far from the camera as pathTarget lies from pathStart.
  const double distance = (pathTarget - pathStart).length();
  return createDirectTransitionPath(c, Vector3<double>::null, pathStart, pathDirection,
                                    c + f.normalized() * distance, pathTarget, targetDirection,
                                    info, datum, settings);
}

CartesianPathCameraPath* CartesianPathCameraPath::createDirectTransitionPath(
    Vector3<double> A, Vector3<double> dA, Vector3<double> B, Vector3<double> dB,
    Vector3<double> C, Vector3<double> D, Vector3<double> dD, const CollisionInfo* info,
    const trDatum& datum, const FlightPathSettings& settings) {
  const double limit = settings.maxPathCurvature;
  const double tA = 0.3 * (A - B).length();
  const double tC = 0.3 * (C - D).length();
  // For 1000 m and a sampleDistance of 10 this gives 160 steps; short flights still get 50.
  const unsigned steps = unsigned(
      std::max(50.0, std::trunc(1.6 * (A - B).length() / settings.sampleDistance)));
  const Vector3<double> n = normalAt(datum, A);

  // There are at most 16 tries. Rounds 0 to 8 keep dA and hold the view longer each time; rounds 9
  // to 15 drop the delay and bend the departure sideways. Round 15 is returned without a test,
  // which ends the loop.
  for (int g = 0;; ++g) {
    auto positions = std::make_unique<CartesianPath>(info, datum, settings);
    positions->addBezierCurve(A, A + dA * tA, B - dB * tA, B, steps);
    // With 160 steps, round 1 delays by 10 points and round 8 by 80.
    const unsigned delay = g <= 8 ? unsigned(g) * steps / 16u : 0u;
    const auto& p = positions->getPoints();
    const Vector3<double> d0 = (p[1] - p[0]).normalized();
    auto targets = std::make_unique<CartesianPath>(info, datum, settings);
    // The view holds still while the camera starts moving.
    targets->addBezierCurve(C, C + d0 * tC, D - dD * tC, D, unsigned(p.size()) - delay);
    targets->addDelayAtStart(int(delay));
    if (g == 15)
      return new CartesianPathCameraPath(positions.release(), targets.release());

    bool accepted = positions->getMaxCurvature() <= limit && targets->getMaxCurvature() <= limit;
    const auto& t = targets->getPoints();
    for (std::size_t i = 0; accepted && i < std::min(p.size(), t.size()); ++i)
      if (int((t[i] - p[i]).normalized().dot(n)) != 0)
        accepted = false;
    if (accepted)
      return new CartesianPathCameraPath(positions.release(), targets.release());

    if (g >= 8) {
      const Vector3<double> u = (p[1] - p[0]).normalized();
      // w is level and at right angles to the departure. A usable dA is turned a little toward w
      // and gets length 0.3 after round 8, rising to 2.1 after round 14; a near-zero dA becomes
      // 0.3 long, halfway between u and w.
      const Vector3<double> w = u.cross(n).normalized();
      if (dA.length() > 0.1)
        dA = (dA.normalized() + w * 0.2).normalized() * (double(g - 7) * 0.3);
      else
        dA = (u + w).normalized() * 0.3;
    }
  }
}
