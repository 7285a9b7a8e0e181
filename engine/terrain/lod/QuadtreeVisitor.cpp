/*
 * Drives two recursive walks and leaves the decisions to virtual methods. In both, considerNode()
 * runs first, because it may cull the node and a derived visitor can set there the distance and
 * nearest child used afterwards. The building walk reports upwards whether a subtree yielded a
 * leaf; the visiting walk returns nothing and changes no child slots itself.
 */
#include "engine/terrain/lod/QuadtreeVisitor.h"

#include "engine/terrain/lod/QuadtreeNode.h"

QuadtreeVisitor::QuadtreeVisitor(unsigned maxLevels) : m_maxLevels(maxLevels) {}

QuadtreeVisitor::~QuadtreeVisitor() = default;

void QuadtreeVisitor::pre_visit(unsigned, unsigned, unsigned, QuadtreeNode*, unsigned) {}

void QuadtreeVisitor::post_visit(unsigned, unsigned, unsigned, QuadtreeNode*, unsigned) {}

// Bit 0 of a child number is its x half and bit 1 its y half. For nearest 1 the order is 1, 3, 0,
// 2.
unsigned QuadtreeVisitor::childInOrder(unsigned nearest, unsigned i) {
  const unsigned c0 = nearest & 3u;
  const unsigned c1 = (c0 + 2) & 3u;
  switch (i & 3u) {
  case 0:
    return c0;
  case 1:
    return c1;
  case 2:
    return c1 ^ 3u;
  default:
    return c0 ^ 3u;
  }
}

void QuadtreeVisitor::descendQuadtree(QuadtreeNode* root) {
  // A refused start also skips close_descent(), so init_descent() must not leave work for it when
  // it returns false.
  if (!init_descent())
    return;
  if (root)
    recursive_build_quadtree(root, 0, 0, 0);
  close_descent();
}

void QuadtreeVisitor::visitQuadtree(QuadtreeNode* root) {
  if (!init_descent())
    return;
  recursive_visit_quadtree(root, 0, 0, 0);
  close_descent();
}

bool QuadtreeVisitor::recursive_build_quadtree(QuadtreeNode* node, unsigned x, unsigned y,
                                               unsigned level) {
  if (!considerNode(x, y, level, node)) {
    // A culled node drops its whole subtree, so the tree shrinks as the view moves away.
    node->deleteChildren();
    visitUnconsideredNode(x, y, level, node);
    return false;
  }
  // Per-level arrays end at m_maxLevels: a node whose children would lie
  // beyond the last level stays a leaf.
  const bool mayDescend = level + 1 < m_maxLevels;
  // providesChildren() has to precede the loop, since it sets the provided bits that
  // providesChild() relies on.
  if (mayDescend && node->providesChildren() && needsRefinement(x, y, level, node)) {
    bool taken = false;
    const unsigned nearest = node->nearestChild();
    for (unsigned i = 0; i < 4; ++i) {
      const unsigned c = childInOrder(nearest, i);
      if (!node->providesChild(c))
        continue;
      // Children left by an earlier walk are reused. One failed allocation skips that child alone;
      // its siblings are still walked.
      if (!node->child(c) && !node->allocateChild(c))
        continue;
      QuadtreeNode* child = node->child(c);
      if (!child)
        continue;
      pre_visit(x, y, level, node, c);
      if (recursive_build_quadtree(child, QuadtreeNode::childX(x, c), QuadtreeNode::childY(y, c),
                                   level + 1))
        taken = true;
      post_visit(x, y, level, node, c);
    }
    if (taken) {
      visitInnerNode(x, y, level, node);
      return true;
    }
    // When no child yields a leaf, the node does not stand in for them and reports false. Its
    // direct children stay allocated for the next walk.
    visitUnconsideredNode(x, y, level, node);
    return false;
  }
  // Deleting the children first makes the leaf recognisable later: the visiting walk treats a node
  // without children as a leaf.
  node->deleteChildren();
  if (node->is_viable_leaf()) {
    visitLeafNode(x, y, level, node);
    return true;
  }
  visitUnconsideredNode(x, y, level, node);
  return false;
}

void QuadtreeVisitor::recursive_visit_quadtree(QuadtreeNode* node, unsigned x, unsigned y,
                                               unsigned level) {
  if (!node || !considerNode(x, y, level, node))
    return;
  if (!node->hasAnyChild() || !needsRefinement(x, y, level, node)) {
    visitLeafNode(x, y, level, node);
    return;
  }
  // Here the inner node is visited before its children; the building walk visits it after them,
  // once it knows that one was taken.
  visitInnerNode(x, y, level, node);
  const unsigned nearest = node->nearestChild();
  for (unsigned i = 0; i < 4; ++i) {
    const unsigned c = childInOrder(nearest, i);
    QuadtreeNode* child = node->child(c);
    if (!child)
      continue;
    pre_visit(x, y, level, node, c);
    recursive_visit_quadtree(child, QuadtreeNode::childX(x, c), QuadtreeNode::childY(y, c),
                             level + 1);
    post_visit(x, y, level, node, c);
  }
}
