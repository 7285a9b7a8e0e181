/*
 * Gives traversal tests a scripted quadtree and a log of what a traversal did with it. FakeNode
 * answers the dataset questions from the FakeTree it refers to and raises that tree's counters, so
 * the tree must outlive its nodes. Tests shape the outcome by filling the sets of cells before
 * they ask or descend. RecordingVisitor decides on refinement and consideration from its own sets
 * and turns the remaining hooks into text lines, in the order of the calls.
 */
#pragma once
// A small in-memory quadtree for the traversal tests: which cells exist,
// square boxes on the plane z = 0 (the root covers [0, size]^2), and counters
// of every question a node asks its "dataset".

#include "engine/render/BVHex.h"
#include "engine/terrain/lod/QuadtreeNode.h"
#include "engine/terrain/lod/QuadtreeVisitor.h"

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace terrain_test {

using Cell = std::tuple<unsigned, unsigned, unsigned>; // x, y, level

struct FakeTree {
  std::set<Cell> cells{Cell{0, 0, 0}};
  std::set<Cell> notViable;
  std::set<Cell> refuseAllocation;
  bool metaDataReady = true;
  float size = 1000.0f;
  float height = 10.0f;
  float rootResolution = 64.0f; // metres per sample at level 0

  // The three question counters are keyed by the cell of the node that asks, allocations by the
  // cell of the child to be made.
  std::map<Cell, int> childrenQuestions, childQuestions, metaQuestions, allocations;
  int alive = 0;

  // Every cell of a full tree down to `levels` - 1.
  void fill(unsigned levels) {
    // Level l has 2^l cells along each side, so fill(3) gives 1 + 4 + 16 = 21 cells. The root is
    // in the set already and is not doubled.
    for (unsigned l = 0; l < levels; ++l)
      for (unsigned y = 0; y < (1u << l); ++y)
        for (unsigned x = 0; x < (1u << l); ++x)
          cells.insert(Cell{x, y, l});
  }
  BVHex box(unsigned x, unsigned y, unsigned level) const {
    // A cell's side halves with each level. With size 1000, cell (1, 2) of level 2 has side 250
    // and covers x from 250 to 500 and y from 500 to 750.
    const float s = size / float(1u << level);
    return BVHex::fromBox(Vector3<float>(x * s, y * s, 0), Vector3<float>((x + 1) * s, (y + 1) * s, height));
  }
};

class FakeNode : public QuadtreeNode {
public:
  FakeNode(FakeTree& tree, unsigned x, unsigned y, unsigned level)
      : QuadtreeNode(x, y, level), m_tree(tree), m_box(tree.box(x, y, level)) {
    // Paired with the destructor, this makes alive the number of existing nodes, by which tests
    // see whether a subtree was really deleted.
    ++m_tree.alive;
  }
  ~FakeNode() override { --m_tree.alive; }

  const BVHex& getBV() override { return m_box; }
  bool hasBV() const override { return true; }
  float getResolution() const override { return m_tree.rootResolution / float(1u << level()); }
  bool is_viable_leaf() override { return !m_tree.notViable.count(cell()); }
  bool allocate_child(unsigned c) override {
    const Cell child{childX(x(), c), childY(y(), c), level() + 1};
    // Counted before the refusal is looked up, so failed attempts show in the counter too.
    ++m_tree.allocations[child];
    if (m_tree.refuseAllocation.count(child))
      return false;
    // The new node passes to the base class, which deletes it along with its parent or in
    // deleteChildren().
    setChild(c, new FakeNode(m_tree, std::get<0>(child), std::get<1>(child), std::get<2>(child)));
    return true;
  }
  bool provides_child(unsigned c) override {
    ++m_tree.childQuestions[cell()];
    return m_tree.cells.count(Cell{childX(x(), c), childY(y(), c), level() + 1}) != 0;
  }
  bool provides_children() override {
    ++m_tree.childrenQuestions[cell()];
    // Looks into the set directly instead of calling provides_child(), which would raise the
    // counter of the other question.
    for (unsigned c = 0; c < 4; ++c)
      if (m_tree.cells.count(Cell{childX(x(), c), childY(y(), c), level() + 1}))
        return true;
    return false;
  }
  bool provides_child_meta_data() override {
    ++m_tree.metaQuestions[cell()];
    return m_tree.metaDataReady;
  }

  Cell cell() const { return Cell{x(), y(), level()}; }
  // Gives write access to the same box that getBV() returns, so a test can change a node's bounds
  // after construction.
  BVHex& box() { return m_box; }

private:
  FakeTree& m_tree;
  BVHex m_box;
};

// A visitor scripted by sets of cells, recording every hook as a line.
class RecordingVisitor : public QuadtreeVisitor {
public:
  RecordingVisitor() : QuadtreeVisitor(32) {}

  std::set<Cell> rejected;  // considerNode false
  std::set<Cell> refined;   // needsRefinement true
  // Overrules the refined set: when true, every cell asks for refinement.
  bool refineAll = false;
  bool initResult = true;
  std::vector<std::string> events;

  bool init_descent() override {
    // Recorded before the result is returned, so a refused descent leaves its "init" line as well.
    events.push_back("init");
    return initResult;
  }
  void close_descent() override { events.push_back("close"); }
  void pre_visit(unsigned x, unsigned y, unsigned level, QuadtreeNode*, unsigned c) override {
    events.push_back("pre " + name(x, y, level) + " " + std::to_string(c));
  }
  void post_visit(unsigned x, unsigned y, unsigned level, QuadtreeNode*, unsigned c) override {
    events.push_back("post " + name(x, y, level) + " " + std::to_string(c));
  }
  bool needsRefinement(unsigned x, unsigned y, unsigned level, QuadtreeNode*) override {
    return refineAll || refined.count(Cell{x, y, level});
  }
  bool considerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode*) override {
    // Cells are considered unless listed. Neither this question nor needsRefinement() adds an
    // event.
    return !rejected.count(Cell{x, y, level});
  }
  bool visitInnerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode*) override {
    events.push_back("inner " + name(x, y, level));
    return true;
  }
  bool visitLeafNode(unsigned x, unsigned y, unsigned level, QuadtreeNode*) override {
    events.push_back("leaf " + name(x, y, level));
    return true;
  }
  void visitUnconsideredNode(unsigned x, unsigned y, unsigned level, QuadtreeNode*) override {
    events.push_back("unconsidered " + name(x, y, level));
  }

  // The events that start with `prefix`, in order.
  std::vector<std::string> only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.compare(0, prefix.size(), prefix) == 0)
        out.push_back(e);
    return out;
  }

  static std::string name(unsigned x, unsigned y, unsigned level) {
    std::ostringstream s;
    s << x << "," << y << "@" << level;
    return s.str();
  }
};

} // namespace terrain_test
