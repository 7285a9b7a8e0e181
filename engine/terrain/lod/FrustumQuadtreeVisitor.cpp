/*
 * Supplies the view-dependent decisions of both quadtree walks. init_descent() resets the depth
 * range and prepares the cameras and plane masks; considerNode() then culls a node and stores its
 * distance, which needsRefinement() compares with the size of a sample. The plane masks, one per
 * level, carry down which side planes still need testing, so deep nodes inside the view cost
 * little. Leaves widen the depth range as they are taken.
 */
#include "engine/terrain/lod/FrustumQuadtreeVisitor.h"

#include "engine/foundation/util/Log.h"
#include "engine/render/BVHex.h"
#include "engine/terrain/lod/QuadtreeNode.h"

#include <algorithm>
#include <cfloat>

namespace {
// The four side planes; near and far are never tested.
constexpr unsigned SidePlanes = 0xFu;
} // namespace

FrustumQuadtreeVisitor::FrustumQuadtreeVisitor(unsigned maxLevels)
    : QuadtreeVisitor(maxLevels), m_nearestViewDistance(FLT_MAX),
      m_farthestViewDistance(-FLT_MAX) {}

FrustumQuadtreeVisitor::~FrustumQuadtreeVisitor() = default;

float FrustumQuadtreeVisitor::pixelProjection(float distance) const {
  float px = 0, py = 0;
  m_camera.getPixelProjection(px, py, distance);
  return std::max(px, py);
}

bool FrustumQuadtreeVisitor::init_descent() {
  m_complete = true;
  m_nearestViewDistance = FLT_MAX;
  m_farthestViewDistance = -FLT_MAX;

  // The far limit grows with the camera's distance from the origin: at 6,400,000 it becomes
  // 12,810,000.
  const float radius = static_cast<float>(m_camera.getPosition().length());
  m_camera.setDistanceRange(1.0, 2.0 * static_cast<double>(radius) + 10000.0);

  // Only entry 0 needs resetting for each walk, since pre_visit() overwrites a deeper entry before
  // the node at that level is considered.
  if (m_planeMasks.size() != m_maxLevels + 1)
    m_planeMasks.assign(m_maxLevels + 1, 0);
  m_planeMasks[0] = SidePlanes;

  if (m_stereo) {
    // The eyes are copied after the distance range is set, so they inherit it. A separation of
    // 0.06 puts them at -0.03 and 0.03.
    m_leftEye = m_camera;
    m_rightEye = m_camera;
    m_leftEye.setSeparation(-0.5 * m_eyeSeparation);
    m_rightEye.setSeparation(0.5 * m_eyeSeparation);
    m_leftEye.setFocalLength(m_focalLength);
    m_rightEye.setFocalLength(m_focalLength);
  }
  return true;
}

void FrustumQuadtreeVisitor::pre_visit(unsigned, unsigned, unsigned level, QuadtreeNode*,
                                       unsigned) {
  // Repeated before each child, because considering the previous sibling may have changed the
  // entry they share.
  if (level + 1 < m_planeMasks.size())
    m_planeMasks[level + 1] = m_planeMasks[level];
}

bool FrustumQuadtreeVisitor::considerNode(unsigned, unsigned, unsigned level, QuadtreeNode* node) {
  const BVHex& box = node->getBV();
  unsigned octant = 0;
  node->setDistance(box.getMinDist(Vector3<float>(m_camera.getPosition()), octant));
  node->setNearestChild(octant & 3u);

  if (level >= m_planeMasks.size())
    return false;
  unsigned& mask = m_planeMasks[level];
  if (mask == 0)
    return true; // inside every side plane, as its parent was

  if (m_stereo) {
    unsigned leftMask = mask, rightMask = mask;
    const bool left = box.isVisibleFrom(m_leftEye, leftMask);
    const bool right = box.isVisibleFrom(m_rightEye, rightMask);
    mask = leftMask & rightMask;
    return left || right;
  }

  if (!box.isVisibleFrom(m_camera, mask))
    return false;
  float nearDistance = 0, farDistance = 0;
  if (!box.getVisibleDistanceRange(m_camera, nearDistance, farDistance)) {
    LOG_INFO(50, "newly clipped node!!!");
    return false;
  }
  // Replaces the distance to the whole box by that to its visible part. Stereo nodes and nodes
  // with an empty mask keep the getMinDist() value.
  node->setDistance(nearDistance);
  return true;
}

bool FrustumQuadtreeVisitor::needsRefinement(unsigned, unsigned, unsigned, QuadtreeNode* node) {
  const float resolution = node->getResolution();
  if (m_minResolution >= resolution)
    return false;
  const float unitProjection = pixelProjection(1.0f);
  // In an orthogonal view the size on screen does not depend on distance, so the node's distance
  // plays no part.
  if (m_camera.getOrthogonal() > 0)
    return m_pixelError <= resolution * unitProjection;
  // Refine while one sample covers more than the pixel error on screen.
  return node->distance() < unitProjection * resolution / m_pixelError;
}

bool FrustumQuadtreeVisitor::visitInnerNode(unsigned, unsigned, unsigned, QuadtreeNode* node) {
  node->setVisitState(QuadtreeNode::TakenAsInner);
  return true;
}

bool FrustumQuadtreeVisitor::visitLeafNode(unsigned, unsigned, unsigned, QuadtreeNode* node) {
  node->setVisitState(QuadtreeNode::TakenAsLeaf);
  const BVHex& box = node->getBV();
  const Vector3<double> position = m_camera.getPosition();
  const Vector3<float> direction = Vector3<float>(m_camera.getForwardVector().normalized());
  for (int i = 0; i < 8; ++i) {
    // Subtracting in double before narrowing keeps precision: near 6,400,000 a float can step only
    // by 0.5. Corners behind the camera give negative depths.
    const Vector3<float> relative(Vector3<double>(box[i]) - position);
    const float depth = relative.dot(direction);
    m_nearestViewDistance = std::min(m_nearestViewDistance, depth);
    m_farthestViewDistance = std::max(m_farthestViewDistance, depth);
  }
  return true;
}

void FrustumQuadtreeVisitor::visitUnconsideredNode(unsigned, unsigned, unsigned,
                                                   QuadtreeNode* node) {
  node->setVisitState(QuadtreeNode::NotTaken);
}
