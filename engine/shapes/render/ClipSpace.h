#pragma once
// The camera's matrices are stored for OpenGL: element (row r, column c) of
// the column-vector reading is m[4c + r].

#include "engine/foundation/math/Matrix4x4.h"
#include "engine/foundation/math/Vector.h"

namespace clipspace {

template <typename T> inline Vector4<T> transform(const Matrix4x4T<T>& m, const Vector3<T>& p) {
  Vector4<T> out;
  for (int r = 0; r < 4; ++r)
    out[r] = m.m[r] * p.x + m.m[4 + r] * p.y + m.m[8 + r] * p.z + m.m[12 + r];
  return out;
}

} // namespace clipspace
