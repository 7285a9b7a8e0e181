/*
 * Owns the dataset, the node tree over it and the two passes that walk that tree. An update opens
 * a request frame, creates the root if there is none and lets the LOD visitor select nodes and
 * request meshes; a render synchronises the channels and draws the same tree with the options the
 * update stored. Nodes keep a plain pointer to the dataset, so the tree is freed before the
 * dataset is replaced or destroyed.
 */
#include "engine/terrain/lodmesh/LODMeshRenderer.h"

#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/terrain/lodmesh/LODMeshDataset.h"
#include "engine/terrain/lodmesh/LODMeshNode.h"
#include "engine/render/GLCallbacks.h"

LODMeshRenderer::LODMeshRenderer() = default;

LODMeshRenderer::~LODMeshRenderer() {
  // The nodes hand their meshes back to the dataset, so they go first.
  m_root.reset();
  m_dataset.reset();
}

bool LODMeshRenderer::initLODMesh(LODMeshDataset* dataset) {
  m_ready = false;
  // Nodes of the old dataset would hand meshes back to a dataset that is gone.
  m_root.reset();
  m_dataset.reset(dataset);
  if (m_dataset) {
    // Both passes start at the level the dataset's settings give.
    const unsigned minLevel = configuredLODMeshMinLevel(m_dataset->pipelineContext().settings());
    m_lodVisitor.setMinLevel(minLevel);
    m_renderVisitor.setMinLevel(minLevel);
  }
  // Also set for a null dataset; both passes test the dataset separately and return.
  m_ready = true;
  return true;
}

void LODMeshRenderer::deinitializeGLContext() {
  if (m_dataset) {
    m_dataset->syncChannels(0.0f);
    m_dataset->finishSync();
    m_dataset->beginNextRequestFrame();
  }
  // The tree goes before the callbacks run, so that GL work queued while nodes release their
  // meshes is carried out too. The next update builds a new root.
  m_root.reset();
  PipelineContext& pipeline = m_dataset ? m_dataset->pipelineContext() : PipelineContext::shared();
  pipeline.glCallbacks().executeAll();
}

bool LODMeshRenderer::getNearFarPlaneDistances(float& nearDistance, float& farDistance) const {
  nearDistance = m_lodVisitor.nearestViewDistance();
  farDistance = m_lodVisitor.farthestViewDistance();
  return true;
}

void LODMeshRenderer::onUpdate(const Camera& camera, const RenderingOptions& options) {
  m_options = options;
  if (!m_ready || !m_dataset)
    return;
  m_lodVisitor.setDataset(m_dataset.get());
  m_lodVisitor.setCamera(camera);
  m_lodVisitor.setPixelError(options.m_lodMeshPixelError);
  // The pixel error doubles as the size threshold: with an error of 4, a view-dependent pass also
  // rejects nodes whose box is under 4 pixels high.
  m_lodVisitor.setSizeThreshold(options.m_lodMeshPixelError);
  m_lodVisitor.setViewDependent(options.hasFlag(RenderingOptions::FlagViewDependentLodMeshes));
  m_lodVisitor.setMinimumResolution(options.m_minNodeError);
  m_lodVisitor.setStereo(options.hasFlag(RenderingOptions::FlagStereoRendering));
  m_lodVisitor.setEyeSeparation(options.m_eyeSeparation);
  m_lodVisitor.setFocalLength(options.m_focalLength);

  m_dataset->beginNextRequestFrame();
  if (!m_root) {
    auto info = std::make_shared<LODMeshNode::dataset_info_t>(m_dataset.get());
    m_root.reset(new LODMeshNode(0, 0, 0, std::move(info)));
  }
  m_lodVisitor.descendQuadtree(m_root.get());
}

void LODMeshRenderer::onRender(const Camera& camera, unsigned int) {
  if (!m_ready || !m_dataset)
    return;
  if (m_options.hasFlag(RenderingOptions::FlagProgressiveRendering))
    m_dataset->syncChannels(0.0f);
  else
    m_dataset->syncChannels(SynchronousSyncLimit);
  m_dataset->finishSync();
  m_renderVisitor.setRenderManager(m_renderManager);
  m_renderVisitor.setOptions(m_options);
  m_renderVisitor.setFrameCamera(camera);
  m_renderVisitor.visitQuadtree(m_root.get());
}
