#pragma once
// The LOD-mesh draw pass: walks the selection the update pass left and draws
// every taken node whose mesh has arrived, each through its relative
// transform with the camera moved to the transform's origin. With
// progressive rendering a node is drawn in place of taken children whose
// meshes have not arrived yet.
//
// Render thread only, with the GL context current, through the render
// manager its owner hands in (without one nothing is drawn).

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/foundation/math/Vector.h"
#include "engine/render/Camera.h"
#include "engine/terrain/lod/QuadtreeVisitor.h"

class RenderManager;

class LODMeshRenderVisitor : public QuadtreeVisitor {
public:
  // The minimum level starts at LODMESH_MIN_LEVEL's default.
  LODMeshRenderVisitor();

  // False, drawing nothing, when the shaders are missing.
  bool init_descent() override;
  void close_descent() override;
  bool needsRefinement(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  bool considerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  bool visitInnerNode(unsigned, unsigned, unsigned, QuadtreeNode*) override { return true; }
  bool visitLeafNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  void visitUnconsideredNode(unsigned, unsigned, unsigned, QuadtreeNode*) override {}
  // As LODMeshVisitor::getProjectedBBoxHeight, with the frame camera.
  virtual float getMaxProjectedBBoxHeight(QuadtreeNode* node) const;

  void setRenderManager(RenderManager* manager) { m_manager = manager; }
  void setFrameCamera(const Camera& camera) { m_frameCamera = camera; }
  void setOptions(const RenderingOptions& options) { m_options = options; }
  unsigned minLevel() const { return m_minLevel; }
  void setMinLevel(unsigned level) { m_minLevel = level; }

  // Of the last pass: whether every drawn node was the one selected, how
  // many meshes were drawn and how often the camera was moved to an origin.
  bool isComplete() const { return m_complete; }
  unsigned drawnMeshes() const { return m_drawnMeshes; }
  unsigned cameraActivations() const { return m_cameraActivations; }

private:
  Camera m_frameCamera;
  Camera m_workingCamera;
  bool m_relativeOriginActive = false;
  Vector3<float> m_activeOrigin;
  RenderingOptions m_options;
  bool m_complete = true;
  unsigned m_drawnMeshes = 0;
  unsigned m_cameraActivations = 0;
  unsigned m_minLevel;
  RenderManager* m_manager = nullptr; // not owned
};
