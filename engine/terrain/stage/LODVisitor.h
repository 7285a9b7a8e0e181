#pragma once
// Chooses, once per frame, the terrain nodes that show the landscape at the
// wanted screen accuracy, and requests the patches and textures of every
// node it touches, nearest first, each with a priority between 1 and 2.
// It is the building walk of the terrain quadtree; the drawing walk follows
// over the tree it leaves.
//
// Render thread only. The dataset's request calls are the only calls that
// reach other threads.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/terrain/lod/DatasetCullingVisitor.h"

#include <functional>

class TerrainQuadtreeNode;

class LODVisitor : public DatasetCullingVisitor {
public:
  // True drops the node with its subtree: neither drawn nor requested.
  using DiscardFunction = std::function<bool(TerrainQuadtreeNode*)>;

  LODVisitor();

  // Levels below are always refined, for every terrain.
  static void setMinTraversalLevel(unsigned level) { s_minLevel = level; }
  static unsigned getMinTraversalLevel() { return s_minLevel; }

  void setDiscardFunction(const DiscardFunction& discard) { m_discard = discard; }
  void resetDiscardFunction() { m_discard = nullptr; }
  void setOptions(const RenderingOptions& options) { m_options = options; }
  const RenderingOptions& options() const { return m_options; }
  // Nodes requested as leaves by the last traversal.
  float requestedLeaves() const { return m_requestedLeaves; }

  bool init_descent() override;
  void close_descent() override { FrustumQuadtreeVisitor::close_descent(); }
  void pre_visit(unsigned x, unsigned y, unsigned level, QuadtreeNode* node, unsigned c) override {
    FrustumQuadtreeVisitor::pre_visit(x, y, level, node, c);
  }
  bool needsRefinement(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  bool considerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  bool visitInnerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  bool visitLeafNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  void visitUnconsideredNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;

  // Asks for the node's data at the crown levels its distance needs.
  void init_requested_node(unsigned x, unsigned y, unsigned level, TerrainQuadtreeNode* node,
                           bool leaf, float priority);
  // 1 + min(1, log2(max(1, r P(max(d, 10)) / pixel error)) / 16): how many
  // times the pixel error one sample covers at the node's distance.
  float priority(const QuadtreeNode* node) const;

private:
  unsigned domainMinLevel() const;
  bool progressive() const { return m_options.hasFlag(RenderingOptions::FlagProgressiveRendering); }
  bool textureMapping() const { return m_options.hasFlag(RenderingOptions::FlagTextureMapping); }

  static unsigned s_minLevel;

  DiscardFunction m_discard;
  RenderingOptions m_options;
  float m_requestedLeaves = 0;
};
