#pragma once
// The drawing walk over the tree the level-of-detail walk left: draws the
// patches of the nodes taken as leaves and, under progressive rendering,
// draws an inner node in place of its children until every taken child can
// be drawn. Geometry placed relative to an origin is drawn with a camera
// moved by minus that origin, so single-precision vertices stay exact.
//
// Render thread only; the owner writes render manager, camera, options and
// surface before each walk. Without a manager the walk draws nothing.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/foundation/math/Vector.h"
#include "engine/render/Camera.h"
#include "engine/terrain/lod/QuadtreeVisitor.h"

class RenderManager;
class TerrainQuadtreeNode;
class TerrainSurface;
class Transform;

class ActiveQuadtreeVisitor : public QuadtreeVisitor {
public:
  // Bounding-box colours by level, modulo 8.
  static const float level_color[8][3];

  ActiveQuadtreeVisitor();

  bool init_descent() override;
  void close_descent() override {}
  bool needsRefinement(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  bool considerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  bool visitInnerNode(unsigned, unsigned, unsigned, QuadtreeNode*) override { return true; }
  bool visitLeafNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  void visitUnconsideredNode(unsigned, unsigned, unsigned, QuadtreeNode*) override {}

  // Whether every taken child has what drawing it needs.
  bool are_children_complete(TerrainQuadtreeNode* node) const;
  // Switches between the frame camera and the relative camera as the
  // transform needs; a switch only when the origin changes.
  void activateCameraForTransform(const Transform* transform);

  void setRenderManager(RenderManager* manager) { m_manager = manager; }
  void setCamera(const Camera& camera) { m_frameCamera = camera; }
  const Camera& frameCamera() const { return m_frameCamera; }
  void setOptions(const RenderingOptions& options) { m_options = options; }
  void setSurface(TerrainSurface* surface) { m_surface = surface; }

  // False when the last walk drew a coarser node for missing data.
  bool isComplete() const { return m_complete; }
  // Nodes drawn by the last walk.
  float progress() const { return m_progress; }
  // Camera activations by activateCameraForTransform in the last walk.
  unsigned cameraSwitches() const { return m_cameraSwitches; }

protected:
  bool drawsGeometry() const;

  Camera m_relativeCamera;
  bool m_relativeCameraActive = false;
  Vector3<float> m_relativeOrigin;
  RenderingOptions m_options;
  bool m_complete = true;
  float m_progress = 0;
  Camera m_frameCamera;
  TerrainSurface* m_surface = nullptr;
  unsigned m_cameraSwitches = 0;
  RenderManager* m_manager = nullptr; // not owned
};

// Geometry only, no textures, surface or decorations: the depth re-render
// for picking.
class ActiveSubsetVisitor : public ActiveQuadtreeVisitor {
public:
  ActiveSubsetVisitor() = default;

  bool considerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  bool visitLeafNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  void visitUnconsideredNode(unsigned, unsigned, unsigned, QuadtreeNode*) override {}
};
