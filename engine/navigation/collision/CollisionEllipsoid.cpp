/*
 * Tests positions and rays against a dome with a cylinder below it, and moves invalid positions
 * onto its surface. init has to run first: it sets the centre, the half axes, which are used as
 * divisors, and the matrices between world and local axes. The queries turn a difference from the
 * centre into local axes and work with the ellipsoid equation there. findValidPosition builds on
 * isValidPosition and findNearestIntersection, which in turn uses checkCollision.
 */
#include "engine/navigation/collision/CollisionEllipsoid.h"

#include "engine/geodata/geo/Datum.h"

#include <cmath>

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

Vector3<double> apply(const Matrix4x4T<float>& m, const Vector3<double>& v) {
  // Only the 3x3 part is applied, with no translation, so v has to be a difference or a direction
  // and not a world position.
  return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
          v.x * m[2] + v.y * m[6] + v.z * m[10]};
}

} // namespace

CollisionEllipsoid::CollisionEllipsoid(bool validOutside, double tolerance, int a, int b, int c)
    : m_validOutside(validOutside), m_tolerance(tolerance), m_unused{a, b, c} {}

void CollisionEllipsoid::init(const Vector3<double>& centre, const Vector3<double>& halfAxes,
                              const Vector3<double>& rotation) {
  m_centre = centre;
  m_halfAxes = halfAxes;
  const trDatum sphere = trDatum::sphere(geoconst::WGS84_A);
  const GeodCoordT<double> g = sphere.toGeodetic(centre);
  const Vector3<double> east = sphere.getEastVector(g);
  const Vector3<double> north = sphere.getNorthVector(g);
  const Vector3<double> up = sphere.getNormalVector(g);
  // Turning the frame by +angle about up: u = E', v = N'.
  const double angle = std::isnan(rotation.z) ? 0.0 : rotation.z;
  // A quarter turn makes u point north and v point west.
  const double c = std::cos(angle), s = std::sin(angle);
  const Vector3<double> u = east * c + north * s;
  const Vector3<double> v = north * c - east * s;
  Matrix4x4T<float> w = Matrix4x4T<float>::identity();
  const Vector3<double> rows[3] = {u, v, up};
  for (int r = 0; r < 3; ++r) {
    // The axes become the rows of the matrix, so that applying it takes the dot product of a
    // vector with u, v and up.
    w[0 + r] = float(rows[r].x);
    w[4 + r] = float(rows[r].y);
    w[8 + r] = float(rows[r].z);
  }
  m_worldToLocal = w;
  m_localToWorld = w.inverse();
}

Vector3<double> CollisionEllipsoid::toLocal(const Vector3<double>& d) const {
  return apply(m_worldToLocal, d);
}

Vector3<double> CollisionEllipsoid::toWorld(const Vector3<double>& l) const {
  return apply(m_localToWorld, l);
}

double CollisionEllipsoid::algebraicDistance(const Vector3<double>& position) const {
  const Vector3<double> p = toLocal(position - m_centre);
  const double u = p.x / m_halfAxes.x, v = p.y / m_halfAxes.y;
  // Below the base plane the height counts as 0, which makes the cylinder. With half axes (100,
  // 50, 20), local (50, 0, 10) gives 0.25 + 0.25 = 0.5, and (50, 0, -1000) gives 0.25.
  const double w = std::max(p.z, 0.0) / m_halfAxes.z;
  return u * u + v * v + w * w;
}

bool CollisionEllipsoid::isValidPosition(const Vector3<double>& position) const {
  const double f = algebraicDistance(position);
  return m_validOutside ? f > 1.0 : f < 1.0;
}

bool CollisionEllipsoid::checkCollision(const Vector3<double>& origin,
                                        const Vector3<double>& direction, double& t1,
                                        double& t2) const {
  Vector3<double> p = toLocal(origin - m_centre);
  p.z = std::max(p.z, 0.0);
  const Vector3<double> q = toLocal(direction);
  const Vector3<double>& L = m_halfAxes;
  // Dividing by a leaves t*t + 2*b*t + c = 0. For half axes of 1, local origin (-2, 0, 0) and
  // direction (1, 0, 0), b = -2 and c = 3, so t1 = 1 and t2 = 3.
  const double a = (q.x / L.x) * (q.x / L.x) + (q.y / L.y) * (q.y / L.y) + (q.z / L.z) * (q.z / L.z);
  const double b =
      (p.x * q.x / (L.x * L.x) + p.y * q.y / (L.y * L.y) + p.z * q.z / (L.z * L.z)) / a;
  const double c =
      ((p.x / L.x) * (p.x / L.x) + (p.y / L.y) * (p.y / L.y) + (p.z / L.z) * (p.z / L.z) - 1.0) / a;
  const double disc = b * b - c;
  // Written as a negation so that NaN, which a zero direction produces, also counts as a miss.
  if (!(disc >= m_tolerance))
    return false;
  const double root = std::sqrt(disc);
  t1 = -b - root;
  t2 = -b + root;
  return true;
}

Vector3<double> CollisionEllipsoid::getNormal(const Vector3<double>& position) const {
  const Vector3<double> p = toLocal(position - m_centre);
  const Vector3<double>& L = m_halfAxes;
  // Half the gradient of the algebraic distance; it points outward whichever side is valid. It
  // vanishes on the axis at or below the centre, where the zero vector is returned.
  Vector3<double> g(p.x / (L.x * L.x), p.y / (L.y * L.y), std::max(p.z, 0.0) / (L.z * L.z));
  const double length = g.length();
  if (!(length > kEpsilon))
    return Vector3<double>(0, 0, 0);
  return toWorld(g / length);
}

Vector3<double> CollisionEllipsoid::findNearestIntersection(const Vector3<double>& origin,
                                                            const Vector3<double>& direction,
                                                            double scale) const {
  double t1 = 0, t2 = 0;
  if (!checkCollision(origin, direction, t1, t2))
    return origin;
  double t = t2;
  // The outcome is t1 if it lies ahead, else t2: (1, 3) gives 1, (-1, 2) gives 2, and (-3, -1)
  // gives -1, the nearer hit behind the origin.
  if (std::fabs(t1) - std::fabs(t2) <= m_tolerance)
    t = t1 > 0 ? t1 : t2;
  return origin + direction * (t * scale);
}

Vector3<double> CollisionEllipsoid::findValidPosition(const Vector3<double>& position,
                                                      double scale) const {
  if (isValidPosition(position))
    return position;
  // The line runs through the centre. With half axes of 1, local (2, 0, 0) has hits at -1.5 and
  // -0.5; -0.5 is taken and a scale of 1 leads to (1, 0, 0).
  return findNearestIntersection(position, position - m_centre, scale);
}

Vector3<double> CollisionEllipsoid::findValidPosition(const Vector3<double>& position,
                                                      const Vector3<double>& direction,
                                                      double scale) const {
  if (isValidPosition(position))
    return position;
  return findNearestIntersection(position, direction, scale);
}
