#pragma once
// The LOD-mesh update pass: a frustum visitor that selects the nodes to show
// and requests their meshes with priorities. Nodes below the minimum level
// are always taken and refined, and request a mesh only as leaves.
//
// Render thread only.

#include "engine/terrain/lod/FrustumQuadtreeVisitor.h"

class BVHex;
class INIFile;
class LODMeshDatasetInterface;
class LODMeshNode;

class LODMeshVisitor : public FrustumQuadtreeVisitor {
public:
  // The minimum level starts at LODMESH_MIN_LEVEL's default.
  LODMeshVisitor();

  bool needsRefinement(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  bool considerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  bool visitInnerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  bool visitLeafNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  void visitUnconsideredNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  // Pixels: the longest of the four vertical edges of the node's bounding
  // volume on screen; 0 without a volume.
  virtual float getProjectedBBoxHeight(QuadtreeNode* node) const;

  void setDataset(LODMeshDatasetInterface* dataset) { m_dataset = dataset; }
  void setViewDependent(bool on) { m_viewDependent = on; }
  void setSizeThreshold(float pixels) { m_sizeThreshold = pixels; }
  unsigned minLevel() const { return m_minLevel; }
  void setMinLevel(unsigned level) { m_minLevel = level; }

  // In [1, 2): larger for nodes whose samples look larger on screen.
  float computePriority(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) const;

private:
  void request(unsigned x, unsigned y, unsigned level, QuadtreeNode* node);

  unsigned m_minLevel;
  LODMeshDatasetInterface* m_dataset = nullptr;
  bool m_viewDependent = false;
  float m_sizeThreshold = 1.0f;
};

// The deepest quadtree level either LOD-mesh pass walks, and the minimum
// level both take from LODMESH_MIN_LEVEL (0 when negative): its default, or
// its value in the given settings.
constexpr unsigned kLODMeshMaxLevels = 32;
unsigned defaultLODMeshMinLevel();
unsigned configuredLODMeshMinLevel(const INIFile& settings);

// Screen length in pixels of the longest vertical edge (corner j to j + 4)
// of a bounding volume, seen through the camera.
float projectedVerticalExtent(const BVHex& volume, const Camera& camera);
