/*
 * Rotates the camera's orientation without moving it. lookStraightDown finds the rotation that
 * carries the forward vector onto the downward normal and applies it through turn.
 */
#include "engine/navigation/modes/CameraTurns.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

namespace cameraturns {

void turn(Camera& camera, const QuaternionT<double>& q) {
  // The rows are the camera's axes, so they can be rotated one by one.
  const Matrix3x3T<double> o = camera.getOrientation();
  Matrix3x3T<double> turned;
  for (int row = 0; row < 3; ++row) {
    const Vector3<double> axis(o.at(row, 0), o.at(row, 1), o.at(row, 2));
    const Vector3<double> r = q.rotate(axis);
    turned.at(row, 0) = r.x;
    turned.at(row, 1) = r.y;
    turned.at(row, 2) = r.z;
  }
  camera.setOrientation(turned);
}

bool lookStraightDown(Camera& camera, const trDatum& datum, const Vector3<double>& at) {
  Vector3<double> f = camera.getForwardVector().normalized();
  const Vector3<double> d = -datum.getNormalVector(datum.toGeodetic(at)).normalized();
  double c = f.dot(d);
  if (c >= 1.0)
    return false;
  // Nearly opposite vectors have a cross product close to zero and so no dependable axis; the half
  // turn brings the view close to the goal first.
  if (c <= -0.99999) {
    camera.update();
    const Vector3<double> u = camera.getUpVector();
    // Half a turn about the up vector: cos(pi / 2) as double gives this w.
    turn(camera, QuaternionT<double>(6.123233995736766e-17, u.x, u.y, u.z));
    f = camera.getForwardVector().normalized();
    c = f.dot(d);
  }
  const Vector3<double> axis = f.cross(d).normalized();
  // Rounding can push the cosine just past 1, where acos gives NaN.
  const double angle = std::acos(std::max(-1.0, std::min(1.0, c)));
  camera.update();
  if (axis != Vector3<double>::null)
    turn(camera, QuaternionT<double>::fromAxisAngle(axis, angle));
  return true;
}

} // namespace cameraturns
