/*
 * Builds, combines and applies rotations in space. fromAxisAngle makes a quaternion of length 1,
 * operator* chains two of them, and rotate applies the result to a vector. Long chains drift from
 * length 1 through rounding, and neither operator* nor rotate corrects that, so normalized() has
 * to be called in between.
 */
#pragma once
// A rotation as a unit quaternion, stored w, x, y, z (animation files rely
// on that order).

#include "engine/foundation/math/Vector.h"

#include <cmath>

template <typename T> class QuaternionT {
public:
  T w = T(1), x{}, y{}, z{};

  constexpr QuaternionT() = default;
  constexpr QuaternionT(T w_, T x_, T y_, T z_) : w(w_), x(x_), y(y_), z(z_) {}

  static QuaternionT fromAxisAngle(const Vector3<T>& axis, T radians) {
    const Vector3<T> a = axis.normalized();
    const T s = std::sin(radians / T(2));
    return {std::cos(radians / T(2)), a.x * s, a.y * s, a.z * s};
  }

  T dot(const QuaternionT& o) const { return w * o.w + x * o.x + y * o.y + z * o.z; }
  T length() const { return std::sqrt(dot(*this)); }
  // Too short to normalise: the identity rotation.
  QuaternionT normalized() const {
    const T l = length();
    if (l <= VectorEpsilon<T>::value) return {};
    return {w / l, x / l, y / l, z / l};
  }
  // The inverse rotation, provided the length is 1.
  QuaternionT conjugate() const { return {w, -x, -y, -z}; }

  // The rotation o first, then this one.
  QuaternionT operator*(const QuaternionT& o) const {
    return {w * o.w - x * o.x - y * o.y - z * o.z, w * o.x + x * o.w + y * o.z - z * o.y,
            w * o.y - x * o.z + y * o.w + z * o.x, w * o.z + x * o.y - y * o.x + z * o.w};
  }

  // Expands q v q* to v + 2w(u x v) + 2u x (u x v), which holds only at length 1. A quarter turn
  // about z has w = z = 0.7071: (1, 0, 0) gives t = (0, 1.414, 0) and the result (0, 1, 0).
  Vector3<T> rotate(const Vector3<T>& v) const {
    const Vector3<T> u(x, y, z);
    const Vector3<T> t = u.cross(v) * T(2);
    return v + t * w + u.cross(t);
  }

  bool operator==(const QuaternionT& o) const { return w == o.w && x == o.x && y == o.y && z == o.z; }
  bool operator!=(const QuaternionT& o) const { return !(*this == o); }
};

using Quaternionf = QuaternionT<float>;
using Quaterniond = QuaternionT<double>;

static_assert(sizeof(QuaternionT<float>) == 4 * sizeof(float), "quaternions are packed");
