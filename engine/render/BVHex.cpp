/*
 * Culls convex volumes of eight corners against the camera or a caller's planes, and measures how
 * deep or how far away they lie. The two plane tests share one pattern: count the corners with
 * normal . c - d >= 0, reject at 0 and clear the plane's mask bit at 8. getVisibleDistanceRange
 * starts from isVisibleFrom and clips edges only where a side plane still cuts the volume. growBy
 * and BVHexIntersection build on faceNormal, which relies on the corner order.
 */
#include "engine/render/BVHex.h"

#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

constexpr float FloatEpsilon = FLT_EPSILON;

Vector3<double> widen(const Vector3<float>& v) { return Vector3<double>(v); }

// A plane narrowed to float and normalised there, then normalised again in
// double: the culling works on float corners with the precision it always had.
struct NarrowedPlane {
  Vector3<double> normal;
  double d = 0;
};

// Normal and distance are divided by the same length, so the plane stays where it is: normal (0,
// 0, 2) with d = 6 becomes (0, 0, 1) with d = 3.
NarrowedPlane narrowNormalised(const PlaneT<double>& plane) {
  Vector3<float> n(plane.normal);
  float d = static_cast<float>(plane.d);
  const float length = n.length();
  NarrowedPlane result;
  if (length <= FloatEpsilon)
    return result; // a degenerate plane contains everything
  n = n / length;
  d = d / length;
  Vector3<double> wide(n);
  const double wideLength = wide.length();
  result.normal = wide / wideLength;
  result.d = static_cast<double>(d) / wideLength;
  return result;
}

} // namespace

BVHex::BVHex(const Vector3<float> (&corners)[8]) {
  for (int i = 0; i < 8; ++i)
    m_c[i] = corners[i];
}

// The bits of the index pick the side on each axis: corner 5 is binary 101, so it takes maximum x,
// minimum y and maximum z.
BVHex BVHex::fromBox(const Vector3<float>& minimum, const Vector3<float>& maximum) {
  BVHex hex;
  for (int i = 0; i < 8; ++i)
    hex.m_c[i] = Vector3<float>((i & 1) ? maximum.x : minimum.x,
                                (i & 2) ? maximum.y : minimum.y,
                                (i & 4) ? maximum.z : minimum.z);
  return hex;
}

// Crosses two edges that leave corner 0 or corner 7; the order of the factors decides the sign. In
// an axis-aligned box face 0 is z x y = -x, and face 3 is (-y) x (-z) = +x, so both point
// outwards. An unknown face number gives the null vector.
Vector3<float> BVHex::faceNormal(int face) const {
  const Vector3<float>* c = m_c;
  switch (face) {
  case 0: return (c[4] - c[0]).cross(c[2] - c[0]).normalized();
  case 1: return (c[1] - c[0]).cross(c[4] - c[0]).normalized();
  case 2: return (c[2] - c[0]).cross(c[1] - c[0]).normalized();
  case 3: return (c[5] - c[7]).cross(c[3] - c[7]).normalized();
  case 4: return (c[3] - c[7]).cross(c[6] - c[7]).normalized();
  case 5: return (c[6] - c[7]).cross(c[5] - c[7]).normalized();
  default: return Vector3<float>::null;
  }
}

void BVHex::growBy(float distance) {
  // The six normals are taken before a corner moves, because faceNormal reads the corners and
  // would otherwise see a half-grown volume.
  Vector3<float> n[6];
  for (int k = 0; k < 6; ++k)
    n[k] = faceNormal(k);
  // A corner lies on three faces and moves along the normals of those three. Growing the unit box
  // by 1 takes corner 0 to (-1, -1, -1) and corner 7 to (2, 2, 2).
  for (int i = 0; i < 8; ++i) {
    m_c[i] += n[(i & 1) ? 3 : 0] * distance;
    m_c[i] += n[(i & 2) ? 4 : 1] * distance;
    m_c[i] += n[(i & 4) ? 5 : 2] * distance;
  }
}

// A volume that lies outside the view without being wholly behind one single plane still counts as
// visible. When the result is false, bits of planes tested earlier may already be cleared.
bool BVHex::isVisibleFrom(const Camera& camera, unsigned& mask) const {
  if (mask == 0)
    return true;
  const bool perspective = !(camera.getOrthogonal() > 0);
  for (int i = 0; i < Camera::CLIP_PLANE_COUNT; ++i) {
    if (!(mask & (1u << i)))
      continue;
    const PlaneT<double>& plane = camera.getClipPlane(i);
    int inside = 0;
    // Relies on the side planes being numbered below CLIP_NEAR.
    if (perspective && i < Camera::CLIP_NEAR) {
      // Side planes through the eye; their stored distance is not used.
      const Vector3<float> eye(camera.getEyePosition());
      const Vector3<double> normal =
          Vector3<double>(Vector3<float>(plane.normal).normalized()).normalized();
      for (const Vector3<float>& c : m_c)
        if (widen(c - eye).dot(normal) >= 0)
          ++inside;
    } else if (perspective) {
      const NarrowedPlane p = narrowNormalised(plane);
      for (const Vector3<float>& c : m_c)
        if (p.normal.dot(widen(c)) - p.d >= 0)
          ++inside;
    } else {
      for (const Vector3<float>& c : m_c)
        if (plane.normal.dot(widen(c)) - plane.d >= 0)
          ++inside;
    }
    if (inside == 0)
      return false;
    // Contained by this plane: for plane 2 a mask of 63 becomes 59, and children can skip the
    // test.
    if (inside == 8)
      mask &= ~(1u << i);
  }
  return true;
}

bool BVHex::isInsideHalfspaceIntersection(const PlaneT<double>* planes, unsigned count,
                                          unsigned& mask) const {
  if (count == 0 || !planes)
    return true;
  // The mask has 32 bits, and shifting by 32 or more is undefined, so planes beyond the 32nd
  // aren't looked at.
  count = std::min(count, 32u);
  for (unsigned i = 0; i < count; ++i) {
    if (!(mask & (1u << i)))
      continue;
    int inside = 0;
    for (const Vector3<float>& c : m_c)
      if (planes[i].normal.dot(widen(c)) - planes[i].d >= 0)
        ++inside;
    if (inside == 0)
      return false;
    if (inside == 8)
      mask &= ~(1u << i);
  }
  return true;
}

bool BVHex::getVisibleDistanceRange(const Camera& camera, float& nearDistance,
                                    float& farDistance) const {
  unsigned m = 15; // the four side planes
  if (!isVisibleFrom(camera, m))
    return false;

  unsigned outcode[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // With no bit left the volume lies inside the side planes and the outcodes stay 0. Otherwise a
  // corner gets one bit per side plane it is outside of, where inside means -w <= x <= w and -w <=
  // y <= w. The codes go to clipEdge as a plane mask, so their bit order must match the camera's
  // plane numbers.
  if (m != 0) {
    camera.update();
    const Matrix4x4T<double>& vp = camera.getViewProjectionMatrix();
    for (int i = 0; i < 8; ++i) {
      const Vector3<double> c = widen(m_c[i]);
      const double x = vp.m[0] * c.x + vp.m[4] * c.y + vp.m[8] * c.z + vp.m[12];
      const double y = vp.m[1] * c.x + vp.m[5] * c.y + vp.m[9] * c.z + vp.m[13];
      const double w = vp.m[3] * c.x + vp.m[7] * c.y + vp.m[11] * c.z + vp.m[15];
      outcode[i] = (x < -w ? 1u : 0u) | (x > w ? 2u : 0u) | (y < -w ? 4u : 0u) |
                   (y > w ? 8u : 0u);
    }
  }

  // Starts inverted, so the first value taken replaces both ends; if nothing is taken, farthest
  // stays negative and the result is false.
  float nearest = FLT_MAX;
  float farthest = -FLT_MAX;
  const Vector3<float> position(camera.getPosition());
  const Vector3<double> forward = camera.getForwardVector();
  auto depth = [&](const Vector3<float>& p) {
    return static_cast<float>(widen(p - position).dot(forward));
  };
  auto take = [&](float value) {
    nearest = std::min(nearest, value);
    farthest = std::max(farthest, value);
  };

  for (int i = 0; i < 8; ++i) {
    if (m == 0 || outcode[i] == 0) {
      take(depth(m_c[i]));
      continue;
    }
    // A corner outside a side plane: where its edges cross into the view.
    for (int j = 0; j < 3; ++j) {
      // Flipping one index bit gives the neighbour along one edge: corner 5 has the neighbours 4,
      // 7 and 1.
      const int k = i ^ (1 << j);
      // A shared bit means that both ends are outside the same plane, so no part of the edge is in
      // view. It also guarantees that corner k is inside the planes clipEdge is asked about.
      if (outcode[i] & outcode[k])
        continue;
      if (!(depth(m_c[k]) > 0 || depth(m_c[i]) > 0))
        continue;
      const double t = camera.clipEdge(widen(m_c[k]), widen(m_c[i]), static_cast<int>(outcode[i]));
      const float tf = static_cast<float>(t);
      // t runs from corner k at 0 to corner i at 1: t = 0.25 gives a quarter of c_i plus three
      // quarters of c_k.
      take(depth(m_c[i] * tf + m_c[k] * (1.0f - tf)));
    }
  }

  // Rays through the view's corners catch a volume that surrounds the view.
  const BVHexIntersection faces(*this, position);
  for (unsigned q = 0; q < 4; ++q) {
    // This direction has a component of 1 along the view direction, so the parameter t below is a
    // depth and can be compared with the corner depths.
    const Vector3<float> r = camera.getRayDirection(q);
    float entry = -FLT_MAX;
    float exit = FLT_MAX;
    for (int k = 0; k < 6; ++k) {
      const BVHexIntersection::Face& face = faces.face(k);
      const float l = face.nx * r.x + face.ny * r.y + face.nz * r.z;
      if (std::fabs(l) < FloatEpsilon)
        continue;
      const float t = face.d / l;
      // The normals point outwards, so a positive l means the ray leaves through this face. With l
      // = 1, d = 30 the exit is 30; with l = -1, d = -10 the entry is 10. The ray hits when the
      // last entry comes before the first exit.
      if (l > 0)
        exit = std::min(exit, t);
      else
        entry = std::max(entry, t);
    }
    if (exit > 0 && entry < exit) {
      nearest = std::min(nearest, entry);
      farthest = std::max(farthest, exit);
    }
  }

  nearDistance = nearest;
  farDistance = farthest;
  return farthest > 0;
}

float BVHex::getMinDist(const Vector3<float>& point, unsigned& corner) const {
  const Vector3<float> e[3] = {m_c[1] - m_c[0], m_c[2] - m_c[0], m_c[4] - m_c[0]};
  const Vector3<float> v = point - m_c[0];
  corner = 0;
  double sum = 0;
  // Along an edge of length 10, a projection of 13 gives f = 1.3: the far corner is nearer and the
  // overshoot is 3. A projection of -4 keeps the near corner and adds 4. With the third projection
  // inside its edge, the distance is sqrt(9 + 16) = 5.
  for (int k = 0; k < 3; ++k) {
    const float length = e[k].length();
    const Vector3<float> u = length > FloatEpsilon ? e[k] / length : e[k];
    const float p = v.dot(u);
    const float f = p / length;
    if (f > 0.5f)
      corner |= 1u << k;
    double delta = 0;
    if (f > 1)
      delta = static_cast<double>(p) - static_cast<double>(length);
    else if (f < 0)
      delta = -static_cast<double>(p);
    sum += delta * delta;
  }
  return static_cast<float>(std::sqrt(sum));
}

void BVHex::draw(RenderManager* manager, Vector3<float> colour) const {
  // Both ends of an edge differ in exactly one index bit. The points go out as 12 separate pairs,
  // hence the 24 reserved.
  static const int edges[12][2] = {{0, 1}, {1, 5}, {5, 7}, {7, 3}, {3, 2}, {2, 6},
                                   {6, 4}, {4, 0}, {0, 2}, {1, 3}, {4, 5}, {6, 7}};
  std::vector<Vector3<float>> points;
  points.reserve(24);
  for (const auto& edge : edges) {
    points.push_back(m_c[edge[0]]);
    points.push_back(m_c[edge[1]]);
  }
  manager->renderLines(points, colour);
}

BVHexIntersection::BVHexIntersection(const BVHex& hex, Vector3<float> point) {
  for (int k = 0; k < 6; ++k) {
    const Vector3<float> n = hex.faceNormal(k);
    const Vector3<float>& through = k < 3 ? hex[0] : hex[7];
    m_faces[k] = {(through - point).dot(n), n.x, n.y, n.z};
  }
}
