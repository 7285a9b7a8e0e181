/*
 * Maps between raster pixels and projected coordinates with a 3x3 affine matrix and its inverse,
 * both fixed at construction. Corners go forward from pixel to projection; range queries go back
 * through the inverse and are then divided by the raster size. Both shift by half a pixel between
 * pixel centres and outer edges.
 */
#include "engine/geodata/georef/RasterGeoReference.h"

#include <cmath>

namespace {

// Inverse by cofactors, in the same column-major layout.
Matrix3x3T<float> invert(const Matrix3x3T<float>& m) {
  const float* a = m.s;
  // a[c * 3 + r] is row r, column c.
  const float c00 = a[4] * a[8] - a[7] * a[5];
  const float c01 = a[7] * a[2] - a[1] * a[8];
  const float c02 = a[1] * a[5] - a[4] * a[2];
  // For the matrix built by this class the determinant is unitScale.x * unitScale.y, so very small
  // scales count as singular too.
  const float det = a[0] * c00 + a[3] * c01 + a[6] * c02;
  if (std::fabs(det) < Matrix3x3T<float>::invert_epsilon)
    return Matrix3x3T<float>::null;
  const float f = 1.0f / det;
  Matrix3x3T<float> r;
  r.s[0] = c00 * f;
  r.s[1] = c01 * f;
  r.s[2] = c02 * f;
  r.s[3] = (a[6] * a[5] - a[3] * a[8]) * f;
  r.s[4] = (a[0] * a[8] - a[6] * a[2]) * f;
  r.s[5] = (a[3] * a[2] - a[0] * a[5]) * f;
  r.s[6] = (a[3] * a[7] - a[6] * a[4]) * f;
  r.s[7] = (a[6] * a[1] - a[0] * a[7]) * f;
  r.s[8] = (a[0] * a[4] - a[3] * a[1]) * f;
  return r;
}

} // namespace

// m_inverse is computed from m_forward, which must therefore stay declared before it.
RasterGeoReference::RasterGeoReference(Vector2<float> origin, Vector2<float> unitScale,
                                       unsigned width, unsigned height)
    : m_forward(unitScale.x, 0, 0, 0, unitScale.y, 0, origin.x, origin.y, 1),
      m_inverse(invert(m_forward)), m_width(width), m_height(height) {}

Vector2<float> RasterGeoReference::apply(const Matrix3x3T<float>& m, float x, float y) {
  return {m.s[0] * x + m.s[3] * y + m.s[6], m.s[1] * x + m.s[4] * y + m.s[7]};
}

Vector2<float> RasterGeoReference::getCorner(unsigned index) const {
  const float x = (index & 1u) ? static_cast<float>(m_width) : 0.0f;
  const float y = (index & 2u) ? static_cast<float>(m_height) : 0.0f;
  // Pixel 0 is centred on 0, so a raster 100 pixels wide runs from -0.5 to 99.5.
  return apply(m_forward, x - 0.5f, y - 0.5f);
}

Vector2<float> RasterGeoReference::transformProjectedToRange(const Vector2<float>& p) const {
  const Vector2<float> pixel = apply(m_inverse, p.x, p.y);
  // Undoes the half-pixel shift of getCorner: at width 100, pixel -0.5 gives 0 and 99.5 gives 1.
  return {(pixel.x + 0.5f) / static_cast<float>(m_width),
          (pixel.y + 0.5f) / static_cast<float>(m_height)};
}
