#pragma once
// The matrices the tools hand to model gizmos (column-major, translation in
// elements 12 to 14).

#include "engine/foundation/math/Matrix4x4.h"

#include <cmath>

namespace qmlbridge {

// About the vertical axis; the angle is taken in single precision.
inline Matrix4x4T<float> rotationAboutZ(double degrees) {
  const float angle = static_cast<float>(degrees) / 180.0f * 3.1415927f;
  const float c = std::cos(angle), s = std::sin(angle);
  Matrix4x4T<float> m = Matrix4x4T<float>::identity();
  m.m[0] = c, m.m[1] = s;
  m.m[4] = -s, m.m[5] = c;
  return m;
}

// Uniform scale, then a lift along the vertical axis.
inline Matrix4x4T<float> scaleAndLift(float scale, float lift) {
  Matrix4x4T<float> m = Matrix4x4T<float>::identity();
  m.m[0] = m.m[5] = m.m[10] = scale;
  m.m[14] = lift;
  return m;
}

} // namespace qmlbridge
