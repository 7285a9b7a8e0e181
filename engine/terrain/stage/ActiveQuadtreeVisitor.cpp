/*
 * Draws a terrain quadtree according to the visit state its nodes already carry. init_descent()
 * has to come first, since it resets the progress, completeness and camera state that the later
 * steps update. considerNode() and needsRefinement() then steer the descent, and visitLeafNode()
 * draws the node where it stops: bounding box, patch, then decorators. Patches with a relative
 * transform share a shifted camera that is switched only when the origin moves. The subset visitor
 * reuses this descent, adds a visibility test and draws bare patches.
 */
#include "engine/terrain/stage/ActiveQuadtreeVisitor.h"

#include "engine/geodata/geo/NodeTransform.h"
#include "engine/render/BVHex.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GL.h"
#include "engine/terrain/patch/TerrainPatch.h"
#include "engine/terrain/stage/TerrainQuadtreeNode.h"
#include "engine/terrain/stage/TerrainSurface.h"
#include "engine/terrain/texture/TextureDecorator.h"

// Box colours by level. The index is masked with 7, so the table must keep eight rows; level 9
// with a crown offset of 0 takes row 1.
const float ActiveQuadtreeVisitor::level_color[8][3] = {
    {0.6f, 0.0f, 1.0f}, {0.8f, 0.5f, 0.8f}, {1.0f, 0.0f, 0.0f}, {1.0f, 0.7f, 0.2f},
    {0.9f, 0.95f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.8f, 0.8f}, {0.0f, 0.0f, 1.0f}};

ActiveQuadtreeVisitor::ActiveQuadtreeVisitor() : QuadtreeVisitor(32) {}

bool ActiveQuadtreeVisitor::drawsGeometry() const {
  return m_options.hasFlag(RenderingOptions::FlagReservedPatches) ||
         m_options.hasFlag(RenderingOptions::FlagTerrainPatches);
}

bool ActiveQuadtreeVisitor::init_descent() {
  if (!m_manager)
    return false;
  m_progress = 0;
  m_complete = true;
  m_relativeCameraActive = false;
  m_relativeOrigin = Vector3<float>(0, 0, 0);
  m_cameraSwitches = 0;
  // Resolve a pending look-at first, so that moving the copy keeps the view
  // direction.
  m_frameCamera.update();
  m_relativeCamera = m_frameCamera;
  m_frameCamera.activate(*m_manager);
  float nearDistance = 0, farDistance = 0;
  m_frameCamera.getDistanceRange(nearDistance, farDistance);
  m_manager->setUniform("far", farDistance);
  return true;
}

bool ActiveQuadtreeVisitor::considerNode(unsigned, unsigned, unsigned, QuadtreeNode* node) {
  return node->visitState() != QuadtreeNode::NotTaken;
}

// In progressive mode an inner node is refined only when its taken children have all the data they
// need. Until then the descent stops here and the coarser node is drawn in their place, which
// avoids holes in the terrain.
bool ActiveQuadtreeVisitor::needsRefinement(unsigned, unsigned, unsigned, QuadtreeNode* node) {
  if (node->visitState() == QuadtreeNode::TakenAsLeaf)
    return false;
  if (m_options.hasFlag(RenderingOptions::FlagProgressiveRendering))
    return are_children_complete(static_cast<TerrainQuadtreeNode*>(node));
  return true;
}

// Missing children and those not taken are skipped, as they will not be drawn and must not hold
// back the others. What counts as complete depends on the options: patches, textures, both or
// neither.
bool ActiveQuadtreeVisitor::are_children_complete(TerrainQuadtreeNode* node) const {
  const bool needPatch = drawsGeometry();
  const bool needTextures = m_options.hasFlag(RenderingOptions::FlagTextureMapping);
  for (unsigned c = 0; c < 4; ++c) {
    auto* child = static_cast<TerrainQuadtreeNode*>(node->child(c));
    if (!child || child->visitState() == QuadtreeNode::NotTaken)
      continue;
    if (needPatch && !child->hasPatch())
      return false;
    if (needTextures && !child->hasTextureMaps())
      return false;
  }
  return true;
}

// Keeps the active relative camera while the new origin is practically the same. The test uses the
// squared distance q: 0.000004 is below the limit of about 0.00001 and keeps the camera, while 1
// is far above 0.00002 and switches it.
void ActiveQuadtreeVisitor::activateCameraForTransform(const Transform* transform) {
  if (transform && transform->isRelative()) {
    const Vector3<float> origin = transform->getOrigin();
    if (m_relativeCameraActive) {
      const float q = (origin - m_relativeOrigin).lengthSquared();
      if (q == 0 || q <= 1e-5f * (1 + q))
        return;
    }
    // The subtraction is done in double precision, so a large camera position loses its common
    // part before it is used for drawing near the origin.
    m_relativeCamera.setPosition(m_frameCamera.getPosition() - Vector3<double>(origin));
    m_relativeCamera.activate(*m_manager);
    m_relativeCameraActive = true;
    m_relativeOrigin = origin;
    ++m_cameraSwitches;
    return;
  }
  if (m_relativeCameraActive) {
    m_frameCamera.activate(*m_manager);
    m_relativeCameraActive = false;
    ++m_cameraSwitches;
  }
}

bool ActiveQuadtreeVisitor::visitLeafNode(unsigned, unsigned, unsigned level, QuadtreeNode* node) {
  auto* terrainNode = static_cast<TerrainQuadtreeNode*>(node);
  if (node->visitState() != QuadtreeNode::TakenAsLeaf)
    m_complete = false; // a coarser node drawn for children still loading

  RenderManager* manager = m_manager;
  if (m_options.hasFlag(RenderingOptions::FlagBoundingBoxes)) {
    // Boxes are drawn without the node's transform, so they need the frame camera and not one
    // shifted to a patch origin.
    if (m_relativeCameraActive) {
      m_frameCamera.activate(*m_manager);
      m_relativeCameraActive = false;
    }
    const float* colour = level_color[(level + terrainNode->drawnCrownOffset()) & 7u];
    node->getBV().draw(manager, Vector3<float>(colour[0], colour[1], colour[2]));
  }
  if (!terrainNode->hasPatch())
    return false;
  if (!drawsGeometry())
    return true;
  const Transform* transform = terrainNode->getTransform();
  if (!transform)
    return false; // a cell too large to place (the whole-datum box)

  if (m_options.hasFlag(RenderingOptions::FlagTextureMapping)) {
    terrainNode->bindTextures(manager);
  } else {
    manager->activateTextureUnit(1);
    manager->disableState(GL_TEXTURE_2D);
    manager->activateTextureUnit(0);
    manager->disableState(GL_TEXTURE_2D);
  }
  if (m_surface)
    m_surface->activate(manager);
  else
    activateUntexturedShader(manager);
  activateCameraForTransform(transform);
  // No path returns between this push and the pop below; an early exit added here would leave the
  // transform on the stack.
  transform->push(manager);

  if (m_options.hasFlag(RenderingOptions::FlagTerrainPatches)) {
    TerrainPatch* patch = terrainNode->getPatch();
    if (patch)
      patch->render(manager);
    if (patch && m_options.hasFlag(RenderingOptions::FlagRenderDecorators)) {
      const bool shade = m_options.hasFlag(RenderingOptions::FlagShadeDecorators);
      for (TextureMap* texture : terrainNode->getActiveTextures()) {
        auto* decorated = dynamic_cast<DecoratedTexture*>(texture);
        if (!decorated || decorated->getDecoratorCount() == 0)
          continue;
        if (shade)
          manager->setUniform("shadingColor", Vector4<float>(1, 0, 0, 0.25f));
        for (unsigned i = 0; i < decorated->getDecoratorCount(); ++i)
          if (auto decorator = decorated->getDecorator(i))
            decorator->render(patch, m_options, *manager);
        // Sets the tint back to zero so that it does not carry over to what is drawn next.
        if (shade)
          manager->setUniform("shadingColor", Vector4<float>(0, 0, 0, 0));
      }
    }
    m_progress += terrainNode->reportProgress();
  }
  transform->pop(manager);
  return true;
}

// ---------------------------------------------------------------- subset

bool ActiveSubsetVisitor::considerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) {
  if (!ActiveQuadtreeVisitor::considerNode(x, y, level, node))
    return false;
  // An inner node without a patch of its own (synchronous mode requests
  // none) must still lead to its children.
  if (!static_cast<TerrainQuadtreeNode*>(node)->hasPatch() &&
      node->visitState() != QuadtreeNode::TakenAsInner)
    return false;
  unsigned mask = 0xFu;
  return node->getBV().isVisibleFrom(m_frameCamera, mask);
}

// Sets no textures, shader or options of its own, so the patch is drawn with whatever state is
// current. Answers false when the node has no transform or no patch.
bool ActiveSubsetVisitor::visitLeafNode(unsigned, unsigned, unsigned, QuadtreeNode* node) {
  auto* terrainNode = static_cast<TerrainQuadtreeNode*>(node);
  const Transform* transform = terrainNode->getTransform();
  TerrainPatch* patch = terrainNode->getPatch();
  if (!transform || !patch)
    return false;
  activateCameraForTransform(transform);
  transform->push(m_manager);
  patch->render(m_manager);
  transform->pop(m_manager);
  return true;
}
