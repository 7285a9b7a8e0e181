#pragma once
// The base of every traversal of a lazily built quadtree. Two walks exist:
// the building walk (descendQuadtree) creates and prunes nodes and asks the
// dataset; the visiting walk (visitQuadtree) only reads the tree the last
// building walk left. Both visit children nearest to the camera first.
//
// Render thread only.

class QuadtreeNode;

class QuadtreeVisitor {
public:
  // Nodes lie at levels 0 .. maxLevels - 1; derived visitors keep per-level
  // arrays of maxLevels + 1 entries.
  explicit QuadtreeVisitor(unsigned maxLevels);

  virtual bool init_descent() = 0;
  virtual void close_descent() = 0;
  // Around the walk into child c of the node at (x, y, level).
  virtual void pre_visit(unsigned x, unsigned y, unsigned level, QuadtreeNode* node, unsigned c);
  virtual void post_visit(unsigned x, unsigned y, unsigned level, QuadtreeNode* node, unsigned c);
  virtual ~QuadtreeVisitor();
  virtual bool needsRefinement(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) = 0;
  virtual bool considerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) = 0;
  virtual bool visitInnerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) = 0;
  virtual bool visitLeafNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) = 0;
  virtual void visitUnconsideredNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) = 0;

  // The building walk from an existing root, which it never replaces.
  void descendQuadtree(QuadtreeNode* root);
  // The visiting walk; a null root visits nothing.
  void visitQuadtree(QuadtreeNode* root);

  unsigned maxLevels() const { return m_maxLevels; }

  // Child c of the visiting order i (0..3) under a node whose nearest child
  // is `nearest`: nearest first, then its y neighbour, its x neighbour, the
  // diagonal one.
  static unsigned childInOrder(unsigned nearest, unsigned i);

protected:
  bool recursive_build_quadtree(QuadtreeNode* node, unsigned x, unsigned y, unsigned level);
  void recursive_visit_quadtree(QuadtreeNode* node, unsigned x, unsigned y, unsigned level);

  unsigned m_maxLevels;
};
