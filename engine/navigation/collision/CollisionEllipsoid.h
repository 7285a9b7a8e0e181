#pragma once
// The boundary volume of a region: a dome over a rotated ellipse whose base
// plane is tangent to the earth at the centre, continued straight down as an
// elliptic cylinder. Local axes: u east and v north, both turned about the
// up axis w by the rotation angle (counter-clockwise seen from above).

#include "engine/foundation/math/Matrix4x4.h"
#include "engine/foundation/math/Vector.h"

class CollisionEllipsoid {
public:
  // validOutside false: positions inside are valid. The three integers are
  // kept for callers that pass them; nothing uses them.
  CollisionEllipsoid(bool validOutside, double tolerance, int a, int b, int c);

  // Only rotation.z is used: the turn about the up axis, radians.
  void init(const Vector3<double>& centre, const Vector3<double>& halfAxes,
            const Vector3<double>& rotation);

  double algebraicDistance(const Vector3<double>& position) const;
  // f < 1 (inside valid) or f > 1 (outside valid); f = 1 never is.
  bool isValidPosition(const Vector3<double>& position) const;
  // The ray origin + t * direction meets the surface at t1 <= t2; false
  // (t1, t2 untouched) when it misses or only grazes.
  bool checkCollision(const Vector3<double>& origin, const Vector3<double>& direction, double& t1,
                      double& t2) const;
  Vector3<double> getNormal(const Vector3<double>& position) const;
  Vector3<double> findNearestIntersection(const Vector3<double>& origin,
                                          const Vector3<double>& direction, double scale) const;
  Vector3<double> findValidPosition(const Vector3<double>& position, double scale) const;
  Vector3<double> findValidPosition(const Vector3<double>& position,
                                    const Vector3<double>& direction, double scale) const;
  void draw() const {}

  const Vector3<double>& getCentre() const { return m_centre; }
  const Vector3<double>& getHalfAxes() const { return m_halfAxes; }
  bool isValidOutside() const { return m_validOutside; }
  // Local (u, v, w) of a world difference vector.
  Vector3<double> toLocal(const Vector3<double>& difference) const;
  Vector3<double> toWorld(const Vector3<double>& local) const;
  const Matrix4x4T<float>& getWorldToLocal() const { return m_worldToLocal; }

private:
  Vector3<double> m_centre{0, 0, 0};
  Matrix4x4T<float> m_worldToLocal;
  Matrix4x4T<float> m_localToWorld;
  Vector3<double> m_halfAxes{0, 0, 0};
  bool m_validOutside;
  double m_tolerance;
  int m_unused[3];
};
