#pragma once
// Oriented bounding box: the rows of the orientation are the box axes in
// render space; the centre is given along those axes, so the render-space
// point of box coordinates c is orientation^T * c.

#include "engine/foundation/math/Matrix3x3.h"
#include "engine/foundation/math/Vector.h"

class Camera;

template <typename T> class OBB {
public:
  Matrix3x3T<T> orientation = Matrix3x3T<T>::identity();
  Vector3<T> centre;
  Vector3<T> halfExtents;

  // Corners 0..7: centre + (+-e0, +-e1, +-e2), the sign of axis k positive
  // when bit k of i is set; 8: the centre. In render space.
  Vector3<T> getCorner(unsigned i) const;

  // The frustum test against the camera's clip planes whose bits are set in
  // planeMask (bit p: Camera plane p). False as soon as all corners lie
  // outside one plane; a plane with every corner inside is cleared from the
  // mask, so boxes nested inside need not test it again.
  bool isVisibleFrom(const Camera& camera, unsigned& planeMask) const;
};

extern template class OBB<float>;
