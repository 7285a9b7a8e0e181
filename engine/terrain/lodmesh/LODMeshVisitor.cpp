/*
 * Decides which nodes are shown and asks for their meshes, the most visible detail first. The
 * overrides wrap the frustum visitor: levels under the minimum bypass its tests, and from there on
 * its answer is combined with a check of the projected size. The visit methods hand nodes to one
 * request helper, which attaches a priority computed from camera, georeference and node distance,
 * so these must be set before the descent.
 */
#include "engine/terrain/lodmesh/LODMeshVisitor.h"

#include "engine/foundation/config/RenderSettings.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/render/BVHex.h"
#include "engine/terrain/lodmesh/LODMeshDatasetInterface.h"
#include "engine/terrain/lodmesh/LODMeshNode.h"

#include <algorithm>
#include <cmath>

namespace {
// A plain cast would turn -1 into 4294967295 and put every level below the minimum.
unsigned minLevelOf(int level) { return level > 0 ? unsigned(level) : 0u; }
} // namespace

unsigned defaultLODMeshMinLevel() { return minLevelOf(SETTING_LODMESH_MIN_LEVEL.getDefault()); }

unsigned configuredLODMeshMinLevel(const INIFile& settings) {
  return minLevelOf(settings.get(SETTING_LODMESH_MIN_LEVEL));
}

float projectedVerticalExtent(const BVHex& volume, const Camera& camera) {
  const Matrix4x4T<double>& m = camera.getViewProjectionMatrix();
  int vx = 0, vy = 0, width = 0, height = 0;
  camera.getViewport(vx, vy, width, height);
  auto window = [&](const Vector3<float>& p, double& wx, double& wy) {
    double clip[4];
    for (int i = 0; i < 4; ++i)
      clip[i] = m.m[i] * p.x + m.m[4 + i] * p.y + m.m[8 + i] * p.z + m.m[12 + i];
    // Divides by w and maps -1..1 onto the viewport: with a height of 1000, -0.5 and 0.5 land at
    // 250 and 750, an edge of 500 pixels. Nothing is clipped, so parts outside the screen count
    // too.
    wx = vx + width * (1 + clip[0] / clip[3]) / 2;
    wy = vy + height * (1 + clip[1] / clip[3]) / 2;
  };
  double longest = 0;
  for (int j = 0; j < 4; ++j) {
    double ax, ay, bx, by;
    window(volume[j], ax, ay);
    window(volume[j + 4], bx, by);
    const double length = std::hypot(bx - ax, by - ay);
    if (length > longest) // a NaN (a point in the camera plane) never wins
      longest = length;
  }
  return static_cast<float>(longest);
}

LODMeshVisitor::LODMeshVisitor() : FrustumQuadtreeVisitor(kLODMeshMaxLevels), m_minLevel(defaultLODMeshMinLevel()) {}

bool LODMeshVisitor::considerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) {
  if (level < m_minLevel)
    return true;
  if (!FrustumQuadtreeVisitor::considerNode(x, y, level, node))
    return false;
  // A node without a computed volume measures 0 and fails any positive threshold; a threshold of 0
  // switches the test off.
  if (m_viewDependent && m_sizeThreshold > 0 && getProjectedBBoxHeight(node) < m_sizeThreshold)
    return false;
  return true;
}

bool LODMeshVisitor::needsRefinement(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) {
  if (level < m_minLevel)
    return true;
  return FrustumQuadtreeVisitor::needsRefinement(x, y, level, node);
}

bool LODMeshVisitor::visitLeafNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) {
  if (!FrustumQuadtreeVisitor::visitLeafNode(x, y, level, node))
    return false;
  request(x, y, level, node);
  return true;
}

bool LODMeshVisitor::visitInnerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) {
  // The render pass may draw an inner node while its children are loading, so it needs a mesh too.
  // Below the minimum level that pass refines past inner nodes, and the request would be wasted.
  if (level >= m_minLevel)
    request(x, y, level, node);
  return FrustumQuadtreeVisitor::visitInnerNode(x, y, level, node);
}

void LODMeshVisitor::visitUnconsideredNode(unsigned x, unsigned y, unsigned level,
                                           QuadtreeNode* node) {
  FrustumQuadtreeVisitor::visitUnconsideredNode(x, y, level, node);
  // The priority has no term for visibility, so these requests compete on equal terms with those
  // of selected nodes.
  if (level >= m_minLevel)
    request(x, y, level, node);
}

void LODMeshVisitor::request(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) {
  if (LODMeshNode* meshNode = dynamic_cast<LODMeshNode*>(node))
    meshNode->requestMesh(computePriority(x, y, level, node), true);
}

float LODMeshVisitor::getProjectedBBoxHeight(QuadtreeNode* node) const {
  if (!node || !node->hasBV())
    return 0;
  return projectedVerticalExtent(node->getBV(), m_camera);
}

float LODMeshVisitor::computePriority(unsigned x, unsigned y, unsigned level,
                                      QuadtreeNode* node) const {
  const GeoRefFactory* geoRef = m_dataset ? m_dataset->getGeoRefFactory() : nullptr;
  if (!geoRef || !node)
    return 1.0f;
  float px = 0, py = 0;
  m_camera.getPixelProjection(px, py, 1.0f);
  const double p = std::max(px, py);
  const double e = m_pixelError;
  const unsigned finest = geoRef->levels() + geoRef->crownLevels() - 1;
  // The distance at which one finest-level sample spans the pixel error:
  // nearer than that, a node gains nothing by coming nearer.
  const double r = p * std::fabs(geoRef->getProjectedScale(x, y, finest).x) / e;
  const double d = std::max(double(node->distance()), r);
  // Sample size in pixels over the allowed error. Within distance r it is just the ratio of this
  // level's scale to the finest one, however near the camera comes.
  double s = p * std::fabs(geoRef->getProjectedScale(x, y, level).x) / d / e;
  if (!(s >= 0)) // 0 / 0: no scale and no distance
    s = 0;
  // Maps s from 0 upwards onto 1 to 2: 0 gives 1, 1 gives 1.5 and 4 gives 1.8. A very large s
  // rounds to 2.0f, which the clamp below turns into the next smaller float.
  const float priority = static_cast<float>(2.0 - 1.0 / (s + 1.0));
  return std::min(priority, std::nextafter(2.0f, 1.0f));
}
