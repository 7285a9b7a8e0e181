#pragma once
// Matrix helpers of the stages, written for column vectors (p' = M p) as
// the drawing steps are reasoned about. The engine's Matrix4x4T operator*
// applies its left operand first, so A · B here is B * A there.

#include "engine/foundation/math/Matrix4x4.h"

#include <cmath>

namespace stagemath {

using Matrix = Matrix4x4T<float>;

// A · B: B applied first.
inline Matrix times(const Matrix& a, const Matrix& b) { return b * a; }
template <typename... Rest> Matrix times(const Matrix& a, const Matrix& b, const Rest&... rest) {
  return times(times(a, b), rest...);
}

// Rotation about z: first row (cos a, -sin a), second row (sin a, cos a).
inline Matrix rotationZ(float a) {
  Matrix r = Matrix::identity();
  const float c = std::cos(a), s = std::sin(a);
  r.m[0] = c;
  r.m[4] = -s;
  r.m[1] = s;
  r.m[5] = c;
  return r;
}

// Element (row, column) in the column-vector reading.
inline float& at(Matrix& m, int row, int column) { return m.m[4 * column + row]; }

} // namespace stagemath
