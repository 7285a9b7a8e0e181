#pragma once
// The render stage of a LOD-mesh dataset (stage order 30, between the
// terrain and the shapes). Update: the LOD-mesh visitor selects nodes and
// requests their meshes. Render: the dataset's channels are synchronised,
// then the render visitor draws the nodes whose meshes have arrived.
//
// Render thread only (the renderer's mutex is held around both passes).

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/render/RenderStage.h"
#include "engine/terrain/lodmesh/LODMeshRenderVisitor.h"
#include "engine/terrain/lodmesh/LODMeshVisitor.h"

#include <memory>

class LODMeshDataset;
class LODMeshNode;

class LODMeshRenderer : public RenderStage {
public:
  static constexpr int STAGE_ORDER = 30;
  // Without progressive rendering the render pass waits this long at most
  // for the frame's meshes: a cell that is never delivered must not freeze
  // the render thread. Meshes late for one frame are drawn in the next.
  static constexpr float SynchronousSyncLimit = 2.0f; // seconds

  LODMeshRenderer();
  ~LODMeshRenderer() override;

  // Takes the dataset (deleting the previous one) and the minimum level its
  // settings give both passes; true.
  bool initLODMesh(LODMeshDataset* dataset);

  // Keeps the manager the render pass draws through.
  void initializeGLContext(RenderManager* manager) override { m_renderManager = manager; }
  // Hands every mesh back and frees the node tree and queued GL objects.
  void deinitializeGLContext() override;
  bool isGLContextInitialized() const override { return true; }
  // The depth range of the nodes the last update took.
  bool getNearFarPlaneDistances(float& nearDistance, float& farDistance) const override;
  void onUpdate(const Camera& camera, const RenderingOptions& options) override;
  void onRender(const Camera& camera, unsigned int pass) override;

  bool isReady() const { return m_ready; }
  LODMeshDataset* dataset() const { return m_dataset.get(); }
  LODMeshNode* root() const { return m_root.get(); }
  LODMeshVisitor& lodVisitor() { return m_lodVisitor; }
  LODMeshRenderVisitor& renderVisitor() { return m_renderVisitor; }

private:
  std::unique_ptr<LODMeshDataset> m_dataset;
  bool m_ready = false;
  std::unique_ptr<LODMeshNode> m_root;
  LODMeshVisitor m_lodVisitor;
  LODMeshRenderVisitor m_renderVisitor;
  RenderingOptions m_options;
  RenderManager* m_renderManager = nullptr; // not owned
};
