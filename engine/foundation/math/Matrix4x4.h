#pragma once
// The engine's one 4 x 4 matrix type: 16 values m[0..15] in memory order,
// handed to OpenGL as they are.
//
// Reading used here: element (row r, column c) is m[4r + c]; points are row
// vectors multiplied from the left, p' = p * M, so A * B applies A first and
// B second. An affine transform keeps its translation in m[12], m[13], m[14]
// with m[3] = m[7] = m[11] = 0 and m[15] = 1.
//
// Code written with column vectors reads the same memory column-major
// (element (row r, column c) is m[4c + r], p' = M p); there A * B as
// computed here is the product B x A. Both readings give the same
// transformPoint() and the same translation slots.

#include "engine/foundation/math/Matrix3x3.h"
#include "engine/foundation/math/Vector.h"

#include <cstddef>

template <typename T> class Matrix4x4T {
public:
  T m[16];

  // Zero-filled.
  constexpr Matrix4x4T() : m{} {}
  constexpr Matrix4x4T(T m0, T m1, T m2, T m3, T m4, T m5, T m6, T m7, T m8, T m9, T m10,
                       T m11, T m12, T m13, T m14, T m15)
      : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}

  static const Matrix4x4T null;
  static const T invert_epsilon;

  static constexpr Matrix4x4T identity() {
    return Matrix4x4T(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  }
  static constexpr Matrix4x4T translation(T x, T y, T z) {
    return Matrix4x4T(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
  }
  static constexpr Matrix4x4T scale(T x, T y, T z) {
    return Matrix4x4T(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1);
  }

  T& operator[](std::size_t i) { return m[i]; }
  const T& operator[](std::size_t i) const { return m[i]; }
  // Row r, column c in the row-vector reading.
  T& at(int row, int column) { return m[4 * row + column]; }
  const T& at(int row, int column) const { return m[4 * row + column]; }

  // this x other: applies this first, then other.
  Matrix4x4T operator*(const Matrix4x4T& other) const {
    Matrix4x4T r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        r.m[4 * i + j] = m[4 * i] * other.m[j] + m[4 * i + 1] * other.m[4 + j] +
                         m[4 * i + 2] * other.m[8 + j] + m[4 * i + 3] * other.m[12 + j];
    return r;
  }

  // The 3 x 3 matrix left when row `row` and column `column` are removed.
  Matrix3x3T<T> getSubMatrix(int column, int row) const {
    Matrix3x3T<T> sub;
    int k = 0;
    for (int r = 0; r < 4; ++r) {
      if (r == row)
        continue;
      for (int c = 0; c < 4; ++c)
        if (c != column)
          sub.s[k++] = m[4 * r + c];
    }
    return sub;
  }

  // General inverse by cofactors. A singular matrix gives non-finite
  // elements; callers pass invertible camera and collision matrices.
  Matrix4x4T inverse() const {
    Matrix4x4T a;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const T cofactor = getSubMatrix(i, j).determinant();
        a.m[4 * i + j] = ((i + j) % 2 == 0) ? cofactor : -cofactor;
      }
    const T det = m[0] * a.m[0] + m[4] * a.m[1] + m[8] * a.m[2] + m[12] * a.m[3];
    const T inv = T(1) / det;
    for (T& v : a.m)
      v *= inv;
    return a;
  }

  // Inverse of a rigid transform (rotation block, translation). A block
  // whose determinant is below invert_epsilon, negative included, gives
  // null. For a block that is not a rotation the result is its adjugate, not
  // its inverse.
  Matrix4x4T affine_inverse() const {
    const Matrix3x3T<T> b(m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]);
    const T det = b.determinant();
    if (det < invert_epsilon)
      return null;
    Matrix4x4T r;
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col)
        r.m[4 * row + col] = cofactor3(b, col, row);
    r.m[15] = 1;
    for (int c = 0; c < 3; ++c)
      r.m[12 + c] = -(m[12] * r.m[c] + m[13] * r.m[4 + c] + m[14] * r.m[8 + c]);
    return r;
  }

  // p * M with w = 1; the same as M p in the column-vector reading.
  Vector3<T> transformPoint(const Vector3<T>& p) const {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
  }
  // As transformPoint() with w = 0: no translation.
  Vector3<T> transformVector(const Vector3<T>& v) const {
    return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
            v.x * m[2] + v.y * m[6] + v.z * m[10]};
  }

  Matrix4x4T transposed() const {
    Matrix4x4T r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        r.m[4 * j + i] = m[4 * i + j];
    return r;
  }

  bool operator==(const Matrix4x4T& o) const {
    for (int i = 0; i < 16; ++i)
      if (m[i] != o.m[i])
        return false;
    return true;
  }
  bool operator!=(const Matrix4x4T& o) const { return !(*this == o); }

private:
  // Cofactor of the 3 x 3 block at (row, col).
  static T cofactor3(const Matrix3x3T<T>& b, int row, int col) {
    T minor[4];
    int k = 0;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        if (r != row && c != col)
          minor[k++] = b.s[3 * r + c];
    const T d = minor[0] * minor[3] - minor[1] * minor[2];
    return ((row + col) % 2 == 0) ? d : -d;
  }
};

template <typename T> const Matrix4x4T<T> Matrix4x4T<T>::null{};
template <typename T> const T Matrix4x4T<T>::invert_epsilon = static_cast<T>(1e-10);

using Matrix4x4f = Matrix4x4T<float>;
using Matrix4x4d = Matrix4x4T<double>;

static_assert(sizeof(Matrix4x4T<float>) == 16 * sizeof(float), "matrices are packed");
static_assert(sizeof(Matrix4x4T<double>) == 16 * sizeof(double), "matrices are packed");
