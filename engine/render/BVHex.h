#pragma once
// The bounding volume of quadtree nodes and gizmos: eight corners of a convex
// hexahedron in render space. Bit 0 of a corner's index selects the far side
// along c0 -> c1, bit 1 along c0 -> c2 and bit 2 along c0 -> c4; those three
// edges form a right-handed frame, so the face normals point outwards.
//
// Plane masks: bit i stands for camera plane i (Camera::eClipPlane) or plane
// i of a caller's array; a set bit means "still to be tested". A test clears
// the bit of every plane that contains all eight corners, so children of a
// node can skip it.
//
// The tests run per visited node every frame on the render thread.

#include "engine/foundation/math/Plane.h"
#include "engine/foundation/math/Vector.h"

class Camera;
class RenderManager;

class BVHex {
public:
  BVHex() = default;
  explicit BVHex(const Vector3<float> (&corners)[8]);
  // The box of two opposite corners: c_i = (x_(i&1), y_((i>>1)&1), z_((i>>2)&1)).
  static BVHex fromBox(const Vector3<float>& minimum, const Vector3<float>& maximum);

  Vector3<float>& operator[](int i) { return m_c[i]; }
  const Vector3<float>& operator[](int i) const { return m_c[i]; }

  // Outward normal of face 0..5: faces 0, 1, 2 hold corner 0 (bit 0, 1, 2
  // clear), faces 3, 4, 5 hold corner 7 (bit set).
  Vector3<float> faceNormal(int face) const;

  // Moves every face outwards by the distance (inwards when negative).
  void growBy(float distance);
  // False when the volume lies entirely outside one of the masked frustum
  // planes; clears the bits of the planes that contain it entirely.
  bool isVisibleFrom(const Camera& camera, unsigned& mask) const;
  // The same against the caller's planes 0 .. count - 1.
  bool isInsideHalfspaceIntersection(const PlaneT<double>* planes, unsigned count,
                                     unsigned& mask) const;
  // Smallest and largest depth (along the view direction from the camera
  // position) of the part inside the four side planes; true when the far
  // value is positive.
  bool getVisibleDistanceRange(const Camera& camera, float& nearDistance,
                               float& farDistance) const;
  // Distance from the point to the volume taken as a box on the edges from
  // corner 0, and the index of the corner nearest to the point.
  float getMinDist(const Vector3<float>& point, unsigned& corner) const;
  // Debug outline: the twelve edges as lines.
  void draw(RenderManager* manager, Vector3<float> colour) const;
  // No occlusion test exists.
  bool isOccluded() const { return false; }
  void draw_solid() const {}

private:
  Vector3<float> m_c[8];
};

// The six face planes of a hexahedron relative to a point P, for ray tests:
// a ray P + t r crosses face k at t = d_k / (n_k . r).
class BVHexIntersection {
public:
  struct Face {
    float d;  // (face corner - P) . n: positive while P is inside that face
    float nx, ny, nz;
  };

  BVHexIntersection(const BVHex& hex, Vector3<float> point);
  const Face& face(int k) const { return m_faces[k]; }

private:
  Face m_faces[6];
};
