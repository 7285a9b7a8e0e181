#pragma once
// 3 x 3 matrix of 9 values in memory order; element (row r, column c) is
// s[3r + c], the same reading as Matrix4x4T (see there for the conventions).

#include <cstddef>

template <typename T> class Matrix3x3T {
public:
  T s[9];

  // Zero-filled.
  constexpr Matrix3x3T() : s{} {}
  constexpr Matrix3x3T(T s0, T s1, T s2, T s3, T s4, T s5, T s6, T s7, T s8)
      : s{s0, s1, s2, s3, s4, s5, s6, s7, s8} {}

  static const Matrix3x3T null;
  // Determinants whose magnitude is below this count as singular.
  static const T invert_epsilon;

  static constexpr Matrix3x3T identity() { return Matrix3x3T(1, 0, 0, 0, 1, 0, 0, 0, 1); }

  T& operator[](std::size_t i) { return s[i]; }
  const T& operator[](std::size_t i) const { return s[i]; }
  T& at(int row, int column) { return s[3 * row + column]; }
  const T& at(int row, int column) const { return s[3 * row + column]; }

  T determinant() const {
    return s[0] * (s[4] * s[8] - s[5] * s[7]) - s[1] * (s[3] * s[8] - s[5] * s[6]) +
           s[2] * (s[3] * s[7] - s[4] * s[6]);
  }

  Matrix3x3T transposed() const {
    return Matrix3x3T(s[0], s[3], s[6], s[1], s[4], s[7], s[2], s[5], s[8]);
  }

  bool operator==(const Matrix3x3T& o) const {
    for (int i = 0; i < 9; ++i)
      if (s[i] != o.s[i])
        return false;
    return true;
  }
  bool operator!=(const Matrix3x3T& o) const { return !(*this == o); }
};

template <typename T> const Matrix3x3T<T> Matrix3x3T<T>::null{};
template <typename T> const T Matrix3x3T<T>::invert_epsilon = static_cast<T>(1e-10);

using Matrix3x3f = Matrix3x3T<float>;
using Matrix3x3d = Matrix3x3T<double>;

static_assert(sizeof(Matrix3x3T<float>) == 9 * sizeof(float), "matrices are packed");
static_assert(sizeof(Matrix3x3T<double>) == 9 * sizeof(double), "matrices are packed");
