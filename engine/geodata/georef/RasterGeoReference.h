#pragma once
// The affine mapping between the pixels of a dataset's main raster and
// projected coordinates. Pixel centres lie on whole numbers.

#include "engine/foundation/math/Matrix3x3.h"
#include "engine/foundation/math/Vector.h"

class RasterGeoReference {
public:
  RasterGeoReference(Vector2<float> origin, Vector2<float> unitScale, unsigned width,
                     unsigned height);

  // Bit 0 selects the right edge, bit 1 the far row.
  Vector2<float> getCorner(unsigned index) const;
  // 0 and 1 at the raster's outer edges.
  Vector2<float> transformProjectedToRange(const Vector2<float>& p) const;

  // Column-major: columns s[0..2], s[3..5], s[6..8].
  const Matrix3x3T<float>& forward() const { return m_forward; }
  // All zeros for a singular mapping.
  const Matrix3x3T<float>& inverse() const { return m_inverse; }
  unsigned width() const { return m_width; }
  unsigned height() const { return m_height; }

private:
  static Vector2<float> apply(const Matrix3x3T<float>& m, float x, float y);

  Matrix3x3T<float> m_forward;
  Matrix3x3T<float> m_inverse;
  unsigned m_width;
  unsigned m_height;
};
