/*
 * Walks the terrain quadtree and decides for the nodes it reaches whether they are dropped, split
 * or kept as leaves. considerNode filters by view and discard function, needsRefinement chooses
 * between splitting and stopping, and the visit methods hand the node to init_requested_node with
 * a priority. Camera, options and discard function must be set before the descent, since these
 * steps read them as they go.
 */
#include "engine/terrain/stage/LODVisitor.h"

#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/terrain/stage/TerrainQuadtreeNode.h"

#include <algorithm>
#include <cmath>

unsigned LODVisitor::s_minLevel = 0;

LODVisitor::LODVisitor() : DatasetCullingVisitor(32) {}

unsigned LODVisitor::domainMinLevel() const {
  return m_geoRefFactory ? m_geoRefFactory->min_level() : 0;
}

bool LODVisitor::init_descent() {
  if (!FrustumQuadtreeVisitor::init_descent())
    return false;
  // Reset only once the base accepts the descent, so a refused one leaves the previous count
  // standing.
  m_requestedLeaves = 0;
  return true;
}

bool LODVisitor::considerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) {
  if (!FrustumQuadtreeVisitor::considerNode(x, y, level, node))
    return false;
  auto* terrainNode = static_cast<TerrainQuadtreeNode*>(node);
  if (m_discard && m_discard(terrainNode)) {
    // The mark outlives this call: visitUnconsideredNode reads it to tell a discarded node, which
    // gets no requests, from one merely out of view.
    terrainNode->setDiscarded(true);
    return false;
  }
  terrainNode->setDiscarded(false);
  return true;
}

bool LODVisitor::needsRefinement(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) {
  // Coarse levels are always refined, whatever the data.
  if (level < domainMinLevel() || level < s_minLevel)
    return true;
  if (!progressive())
    return FrustumQuadtreeVisitor::needsRefinement(x, y, level, node);
  // Progressively, a node stays a leaf until its own data has arrived.
  const auto* terrainNode = static_cast<const TerrainQuadtreeNode*>(node);
  if ((m_options.hasFlag(RenderingOptions::FlagTerrainPatches) && !terrainNode->hasPatch()) ||
      (textureMapping() && !terrainNode->hasTextureMaps())) {
    m_complete = false;
    return false;
  }
  return FrustumQuadtreeVisitor::needsRefinement(x, y, level, node);
}

float LODVisitor::priority(const QuadtreeNode* node) const {
  const float distance = std::max(node->distance(), 10.0f);
  // A ratio of 8 is 3 octaves and gives 1 + 3/16 = 1.1875; ratios up to 1 give 1, and 65536 or
  // more gives 2. The distance floor of 10 keeps the projection finite at the camera.
  const float ratio = node->getResolution() * pixelProjection(distance) / m_pixelError;
  const float octaves = std::log(std::max(1.0f, ratio)) / 0.6931472f;
  return 1.0f + std::min(1.0f, octaves / 16.0f);
}

bool LODVisitor::visitLeafNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) {
  if (!FrustumQuadtreeVisitor::visitLeafNode(x, y, level, node))
    return false;
  init_requested_node(x, y, level, static_cast<TerrainQuadtreeNode*>(node), true, priority(node));
  return true;
}

bool LODVisitor::visitInnerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) {
  // The base result is ignored on purpose of the return below: the walk goes on to the children
  // either way.
  FrustumQuadtreeVisitor::visitInnerNode(x, y, level, node);
  // Inner nodes keep their own data as the fallback while children load.
  if (progressive() && level >= domainMinLevel())
    init_requested_node(x, y, level, static_cast<TerrainQuadtreeNode*>(node), false,
                        priority(node));
  return true;
}

void LODVisitor::visitUnconsideredNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) {
  FrustumQuadtreeVisitor::visitUnconsideredNode(x, y, level, node);
  auto* terrainNode = static_cast<TerrainQuadtreeNode*>(node);
  // Nodes just outside the view stay loaded, so that turning finds them.
  if (level >= domainMinLevel() && !terrainNode->isDiscarded())
    init_requested_node(x, y, level, terrainNode, false, priority(node));
}

void LODVisitor::init_requested_node(unsigned x, unsigned y, unsigned level,
                                     TerrainQuadtreeNode* node, bool leaf, float priority) {
  // Leaves and fallback nodes get the same requests; the leaf flag only affects the count that
  // progress is measured against.
  node->requestCrownOffset(select_crown_level(x, y, level, node->distance()));
  if (leaf)
    m_requestedLeaves += 1;
  node->requestPatch(priority, true);
  if (textureMapping())
    node->requestTextureMaps(priority, true);
  else
    node->releaseTextureMaps();
}
