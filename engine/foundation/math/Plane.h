#pragma once
// A plane of the points x with normal . x = d; x is on the positive side
// when normal . x - d >= 0. Stored as d, then the normal.

#include "engine/foundation/math/Matrix3x3.h"
#include "engine/foundation/math/Matrix4x4.h"
#include "engine/foundation/math/Vector.h"

#include <cmath>

template <typename T> class PlaneT {
public:
  T d{};
  Vector3<T> normal;

  constexpr PlaneT() = default;
  constexpr PlaneT(T d_, const Vector3<T>& normal_) : d(d_), normal(normal_) {}
  // Through a point with a normal.
  static PlaneT through(const Vector3<T>& point, const Vector3<T>& n) { return {n.dot(point), n}; }

  T signedDistance(const Vector3<T>& p) const { return normal.dot(p) - d; }
  bool isOnPositiveSide(const Vector3<T>& p) const { return signedDistance(p) >= T(0); }

  bool operator==(const PlaneT& o) const { return d == o.d && normal == o.normal; }
  bool operator!=(const PlaneT& o) const { return !(*this == o); }
};

// The plane whose points are m applied to the points of p (translation in
// m[12..14]). The normal goes through the inverse transpose of m's 3 x 3
// part and is renormalised; a singular part (|det| below
// Matrix3x3T<T>::invert_epsilon) gives {0, (0, 0, 0)}.
template <typename T> PlaneT<T> operator*(const Matrix4x4T<T>& m, const PlaneT<T>& p) {
  // a(r, c): row r, column c of the 3 x 3 part acting on column vectors.
  auto a = [&m](int r, int c) { return m.m[4 * c + r]; };
  const T c00 = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
  const T c01 = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2);
  const T c02 = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
  const T c10 = a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2);
  const T c11 = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
  const T c12 = a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1);
  const T c20 = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
  const T c21 = a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2);
  const T c22 = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
  const T det = a(0, 0) * c00 + a(0, 1) * c01 + a(0, 2) * c02;

  Vector3<T> n;
  if (std::abs(det) >= Matrix3x3T<T>::invert_epsilon) {
    // (U^-1)^T = cofactors / det.
    const Vector3<T>& v = p.normal;
    n = Vector3<T>(c00 * v.x + c01 * v.y + c02 * v.z, c10 * v.x + c11 * v.y + c12 * v.z,
                   c20 * v.x + c21 * v.y + c22 * v.z) /
        det;
  }
  n = n.normalized();
  const Vector3<T> q = m.transformPoint(p.normal * p.d);
  return {n.dot(q), n};
}

using Planef = PlaneT<float>;
using Planed = PlaneT<double>;
