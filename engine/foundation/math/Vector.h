/*
 * Supplies component-wise arithmetic, products, lengths and indexing for vectors of two to four
 * components. The objects are plain values; the only shared data are constants such as null and
 * baseX. length and normalized build on dot, and VectorEpsilon decides when a vector is too short
 * to be divided by its length. Indexing steps through memory from x, so adding or reordering a
 * member breaks it.
 */
#pragma once
// The engine's small vector value types: components stored x, y, z, w one
// after another with nothing between them (files and GL arrays rely on it).
// Cartesian vectors are in metres; colours are Vector4<float> in [0, 1].

#include <cmath>
#include <limits>

// The length at or below which normalized() gives up: about 1.19e-7 for float and 2.2e-16 for
// double. For integer types epsilon() is 0, so only a computed length of 0 counts as too short.
template <typename T> struct VectorEpsilon {
  static constexpr T value = std::numeric_limits<T>::epsilon();
};

template <typename T> class Vector2 {
public:
  T x{}, y{};

  constexpr Vector2() = default;
  constexpr Vector2(T x_, T y_) : x(x_), y(y_) {}
  // Explicit because it can lose data: double to float rounds, and floating point to int cuts
  // towards zero, so (1.9, -1.9) becomes (1, -1). A value that does not fit into int is undefined
  // behaviour.
  template <typename U> constexpr explicit Vector2(const Vector2<U>& o)
      : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)) {}

  static const Vector2 null, baseX, baseY;

  // i must be 0 or 1 and is not checked.
  T& operator[](int i) { return (&x)[i]; }
  const T& operator[](int i) const { return (&x)[i]; }

  Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
  Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
  Vector2 operator-() const { return {-x, -y}; }
  Vector2 operator*(T s) const { return {x * s, y * s}; }
  Vector2 operator/(T s) const { return {x / s, y / s}; }
  Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
  Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
  Vector2& operator*=(T s) { x *= s; y *= s; return *this; }
  // Exact comparison without a tolerance: results that differ by rounding are unequal, and a NaN
  // component makes a vector unequal even to itself.
  bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Vector2& o) const { return !(*this == o); }

  T dot(const Vector2& o) const { return x * o.x + y * o.y; }
  T lengthSquared() const { return dot(*this); }
  // With T = int the root is cut to a whole number: (1, 1) has length 1, not 1.414.
  T length() const { return static_cast<T>(std::sqrt(lengthSquared())); }
  // A vector too short to normalise becomes the zero vector, never NaN.
  Vector2 normalized() const {
    T l = length();
    return l <= VectorEpsilon<T>::value ? null : *this / l;
  }
};

template <typename T> class Vector3 {
public:
  T x{}, y{}, z{};

  constexpr Vector3() = default;
  constexpr Vector3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
  template <typename U> constexpr explicit Vector3(const Vector3<U>& o)
      : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)), z(static_cast<T>(o.z)) {}

  static const Vector3 null, baseX, baseY, baseZ;

  T& operator[](int i) { return (&x)[i]; }
  const T& operator[](int i) const { return (&x)[i]; }

  Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vector3 operator-() const { return {-x, -y, -z}; }
  Vector3 operator*(T s) const { return {x * s, y * s, z * s}; }
  Vector3 operator/(T s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3& operator*=(T s) { x *= s; y *= s; z *= s; return *this; }
  bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const Vector3& o) const { return !(*this == o); }

  T dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
  // Order matters: baseX.cross(baseY) is baseZ, while swapping the operands flips the sign.
  Vector3 cross(const Vector3& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  T lengthSquared() const { return dot(*this); }
  T length() const { return static_cast<T>(std::sqrt(lengthSquared())); }
  // (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
  Vector3 normalized() const {
    T l = length();
    return l <= VectorEpsilon<T>::value ? null : *this / l;
  }
};

template <typename T> class Vector4 {
public:
  T x{}, y{}, z{}, w{};

  constexpr Vector4() = default;
  constexpr Vector4(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr Vector4(const Vector3<T>& v, T w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
  template <typename U> constexpr explicit Vector4(const Vector4<U>& o)
      : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)), z(static_cast<T>(o.z)),
        w(static_cast<T>(o.w)) {}

  static const Vector4 null;

  T& operator[](int i) { return (&x)[i]; }
  const T& operator[](int i) const { return (&x)[i]; }
  // Drops w without dividing by it, so homogeneous coordinates with w other than 1 need the
  // division beforehand.
  Vector3<T> xyz() const { return {x, y, z}; }

  Vector4 operator+(const Vector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
  Vector4 operator-(const Vector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
  Vector4 operator*(T s) const { return {x * s, y * s, z * s, w * s}; }
  bool operator==(const Vector4& o) const {
    return x == o.x && y == o.y && z == o.z && w == o.w;
  }
  bool operator!=(const Vector4& o) const { return !(*this == o); }
  T dot(const Vector4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
};

// Lets the scalar stand on the left. T is deduced from both arguments and must agree: 2.0f *
// Vector3f compiles, 2.0 * Vector3f does not.
template <typename T> inline Vector2<T> operator*(T s, const Vector2<T>& v) { return v * s; }
template <typename T> inline Vector3<T> operator*(T s, const Vector3<T>& v) { return v * s; }
template <typename T> inline Vector4<T> operator*(T s, const Vector4<T>& v) { return v * s; }

// The definitions wait until here because each constant has its own class as its type, which is
// complete only after the class body. As static members of templates they may sit in a header that
// several sources include.
template <typename T> const Vector2<T> Vector2<T>::null{0, 0};
template <typename T> const Vector2<T> Vector2<T>::baseX{1, 0};
template <typename T> const Vector2<T> Vector2<T>::baseY{0, 1};
template <typename T> const Vector3<T> Vector3<T>::null{0, 0, 0};
template <typename T> const Vector3<T> Vector3<T>::baseX{1, 0, 0};
template <typename T> const Vector3<T> Vector3<T>::baseY{0, 1, 0};
template <typename T> const Vector3<T> Vector3<T>::baseZ{0, 0, 1};
template <typename T> const Vector4<T> Vector4<T>::null{0, 0, 0, 0};

using Vector2i = Vector2<int>;
using Vector2f = Vector2<float>;
using Vector2d = Vector2<double>;
using Vector3i = Vector3<int>;
using Vector3f = Vector3<float>;
using Vector3d = Vector3<double>;
using Vector4f = Vector4<float>;
using Vector4d = Vector4<double>;

// Stops the build if padding appears, since code that takes &v.x as an array would then read the
// wrong places.
static_assert(sizeof(Vector3<float>) == 3 * sizeof(float), "vectors are packed");
static_assert(sizeof(Vector4<double>) == 4 * sizeof(double), "vectors are packed");
