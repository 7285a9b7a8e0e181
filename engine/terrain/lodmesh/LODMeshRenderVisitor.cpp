/*
 * Draws the nodes the update pass marked, reading their visit states and meshes and leaving the
 * selection as it is. The descent setup fixes GL state, shader and frame camera and clears the
 * counters; it must succeed before nodes are visited, because the leaf visit uses the manager
 * without a check. Relative transforms share a working camera that is moved only when the origin
 * changes, so the active camera is state carried from one leaf to the next.
 */
#include "engine/terrain/lodmesh/LODMeshRenderVisitor.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/NodeTransform.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/terrain/lodmesh/LODMesh.h"
#include "engine/terrain/lodmesh/LODMeshNode.h"
#include "engine/terrain/lodmesh/LODMeshVisitor.h"

LODMeshRenderVisitor::LODMeshRenderVisitor()
    : QuadtreeVisitor(kLODMeshMaxLevels), m_minLevel(defaultLODMeshMinLevel()) {}

bool LODMeshRenderVisitor::init_descent() {
  RenderManager* manager = m_manager;
  if (!manager)
    return false;
  manager->activateTextureUnit(1);
  // Unit 0 comes last so that it is the one left active, matching the texture uniform set to 0
  // below.
  manager->activateTextureUnit(0);
  manager->enableState(GL_CULL_FACE);
  // The meshes' local frame (x, height, y) is mirrored against the world.
  korvaneGL::gl().FrontFace(GL_CW);
  manager->enableState(GL_BLEND);
  korvaneGL::gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  m_complete = true;
  // With no origin active, the first relative mesh moves the camera even if its origin is (0, 0,
  // 0).
  m_relativeOriginActive = false;
  m_activeOrigin = Vector3<float>(0, 0, 0);
  m_drawnMeshes = 0;
  m_cameraActivations = 0;

  std::shared_ptr<GLSLVertexShader> vertexShader;
  if (!manager->findGLSLVertexShader("WorldTransformOffset", vertexShader)) {
    LOG_ERROR("Failed to select world transform shader.");
    return false;
  }
  std::shared_ptr<GLSLFragmentShader> fragmentShader;
  if (!manager->findGLSLFragmentShader("SingleTexture", fragmentShader))
    return false;

  manager->resetUniforms();
  manager->enableGLSLVertexShader(vertexShader);
  manager->enableGLSLFragmentShader(fragmentShader);
  manager->setUniform("offset", Vector3<float>(0, 0, 0));
  manager->setUniform("texture", 0);
  manager->bindAttributeArray("uv", RenderManager::TexCoordArray);
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);

  m_workingCamera = m_frameCamera;
  m_frameCamera.activate(*manager);
  return true;
}

void LODMeshRenderVisitor::close_descent() {
  RenderManager* manager = m_manager;
  if (!manager)
    return;
  manager->disableState(GL_BLEND);
  manager->enableState(GL_CULL_FACE);
  korvaneGL::gl().FrontFace(GL_CCW);
}

bool LODMeshRenderVisitor::considerNode(unsigned, unsigned, unsigned, QuadtreeNode* node) {
  const QuadtreeNode::VisitState state = node->visitState();
  return state == QuadtreeNode::TakenAsLeaf || state == QuadtreeNode::TakenAsInner;
}

bool LODMeshRenderVisitor::needsRefinement(unsigned, unsigned, unsigned level,
                                           QuadtreeNode* node) {
  // Refinement stops where the selection did, so the walk does not go deeper than the update pass.
  if (node->visitState() == QuadtreeNode::TakenAsLeaf)
    return false;
  if (!m_options.hasFlag(RenderingOptions::FlagProgressiveRendering) || level < m_minLevel)
    return true;
  // Draw this node until the taken children can be drawn themselves.
  for (unsigned c = 0; c < 4; ++c) {
    // Children that were not taken do not count. If three are taken and one of them lacks its
    // mesh, this node is drawn in place of all three.
    LODMeshNode* child = dynamic_cast<LODMeshNode*>(node->child(c));
    if (child && child->visitState() != QuadtreeNode::NotTaken && !child->getMesh())
      return false;
  }
  return true;
}

bool LODMeshRenderVisitor::visitLeafNode(unsigned, unsigned, unsigned, QuadtreeNode* node) {
  // An inner node that ends up here stands in for its children, which makes the pass incomplete
  // whether or not it has a mesh itself.
  if (node->visitState() != QuadtreeNode::TakenAsLeaf)
    m_complete = false;
  LODMeshNode* meshNode = dynamic_cast<LODMeshNode*>(node);
  LODMesh* mesh = meshNode ? meshNode->getMesh() : nullptr;
  if (!mesh)
    return false;
  meshNode->create_transform();
  const RelativeMatrixTransform* transform = meshNode->getTransform();

  if (transform->isRelative()) {
    const Vector3<float> origin = transform->getOrigin();
    const Vector3<float> d = origin - m_activeOrigin;
    const float c = d.lengthSquared();
    // For small c this is about c > 1e-5, so origins less than roughly 0.003 apart share one
    // camera position. Nodes with the same dataset info have the same origin and need a single
    // move per pass.
    if (!m_relativeOriginActive || c > 1e-5f * (1 + c)) {
      m_workingCamera.setPosition(m_frameCamera.getPosition() - Vector3<double>(origin));
      m_workingCamera.activate(*m_manager);
      ++m_cameraActivations;
      m_activeOrigin = origin;
      m_relativeOriginActive = true;
    }
  } else if (m_relativeOriginActive) {
    // The stale m_activeOrigin does no harm, since the cleared flag forces a new move at the next
    // relative mesh.
    m_frameCamera.activate(*m_manager);
    m_relativeOriginActive = false;
  }

  if (!m_options.hasFlag(RenderingOptions::FlagRenderLodMeshes))
    return true;

  RenderManager* manager = m_manager;
  transform->push(manager);
  // Read between push() and pop(), so that the product includes this node's matrix.
  manager->setUniform("mvp", manager->modelViewProjectionMatrix());
  mesh->render(manager);
  ++m_drawnMeshes;
  transform->pop(manager);
  return true;
}

float LODMeshRenderVisitor::getMaxProjectedBBoxHeight(QuadtreeNode* node) const {
  if (!node || !node->hasBV())
    return 0;
  return projectedVerticalExtent(node->getBV(), m_frameCamera);
}
