/*
 * Computes the corners of an oriented box in render space and tests them against the camera's clip
 * planes. isVisibleFrom takes its eight corners from getCorner and narrows the caller's plane mask
 * as it goes.
 */
#include "engine/shapes/shp/OBB.h"

#include "engine/render/Camera.h"

template <typename T> Vector3<T> OBB<T>::getCorner(unsigned i) const {
  Vector3<T> c = centre;
  if (i < 8) {
    // Corner 5 is binary 101, so it takes +x, -y and +z.
    c.x += (i & 1u) ? halfExtents.x : -halfExtents.x;
    c.y += (i & 2u) ? halfExtents.y : -halfExtents.y;
    c.z += (i & 4u) ? halfExtents.z : -halfExtents.z;
  }
  const Matrix3x3T<T>& m = orientation;
  return {m.at(0, 0) * c.x + m.at(1, 0) * c.y + m.at(2, 0) * c.z,
          m.at(0, 1) * c.x + m.at(1, 1) * c.y + m.at(2, 1) * c.z,
          m.at(0, 2) * c.x + m.at(1, 2) * c.y + m.at(2, 2) * c.z};
}

template <typename T> bool OBB<T>::isVisibleFrom(const Camera& camera, unsigned& planeMask) const {
  Vector3<double> corners[8];
  for (unsigned i = 0; i < 8; ++i)
    corners[i] = Vector3<double>(getCorner(i));
  const bool orthographic = camera.getOrthogonal() > 0.0;
  const Vector3<double> eye = camera.getEyePosition();
  for (int p = 0; p < Camera::CLIP_PLANE_COUNT; ++p) {
    const unsigned bit = 1u << p;
    if (!(planeMask & bit))
      continue;
    const PlaneT<double>& plane = camera.getClipPlane(p);
    int inside = 0;
    for (const Vector3<double>& c : corners) {
      // An orthographic plane is measured by its own distance d; otherwise the corner is taken
      // relative to the eye, which treats the plane as passing through it.
      const double side = orthographic ? plane.normal.dot(c) - plane.d : plane.normal.dot(c - eye);
      if (side >= 0.0)
        ++inside;
    }
    if (inside == 0)
      return false;
    if (inside == 8)
      planeMask &= ~bit;
  }
  return true;
}

template class OBB<float>;
