// The building and visiting traversals over small in-memory trees: child
// order, pruning, leaves and unconsidered nodes, and the hooks' order.

#include "engine/terrain/tests/QuadtreeNodeTestFakes.h"

#include <gtest/gtest.h>

using namespace terrain_test;
using Events = std::vector<std::string>;

// Each row is the nearest index XORed with 0, 2, 1 and 3 in turn: bit 0 of a child index is its x
// half and bit 1 its y half. For nearest 1 that gives 1, 3, 0, 2, so the y neighbour comes second
// and the diagonal last.
TEST(Visitor, ChildOrderStartsNearestThenYThenXThenDiagonal) {
  const unsigned expected[4][4] = {{0, 2, 1, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 1, 2, 0}};
  for (unsigned nearest = 0; nearest < 4; ++nearest)
    for (unsigned i = 0; i < 4; ++i)
      EXPECT_EQ(QuadtreeVisitor::childInOrder(nearest, i), expected[nearest][i])
          << "nearest " << nearest << " position " << i;
}

// Events read "x,y@level". Filling two levels gives the root and four level 1 cells, so even with
// refineAll the walk ends in four leaves whose order is the child order.
TEST(Visitor, BothWalksFollowTheNearestChild) {
  FakeTree tree;
  tree.fill(2);
  FakeNode root(tree, 0, 0, 0);
  RecordingVisitor visitor;
  visitor.refineAll = true;
  root.setNearestChild(3);
  visitor.descendQuadtree(&root);
  EXPECT_EQ(visitor.only("leaf"), (Events{"leaf 1,1@1", "leaf 1,0@1", "leaf 0,1@1", "leaf 0,0@1"}));

  // The second walk reuses the children built by the first; changing the nearest child reorders
  // them without a rebuild.
  visitor.events.clear();
  root.setNearestChild(0);
  visitor.visitQuadtree(&root);
  EXPECT_EQ(visitor.only("leaf"), (Events{"leaf 0,0@1", "leaf 0,1@1", "leaf 1,0@1", "leaf 1,1@1"}));
}

// Only children 0 and 1 have cells, so the missing children 2 and 3 must produce no pre or post
// event. The last number in those events is the child index.
TEST(Visitor, BuildingWalkHooksInOrder) {
  FakeTree tree;
  tree.cells.insert(Cell{0, 0, 1});
  tree.cells.insert(Cell{1, 0, 1});
  FakeNode root(tree, 0, 0, 0);
  RecordingVisitor visitor;
  visitor.refined.insert(Cell{0, 0, 0});
  visitor.descendQuadtree(&root);
  // The building walk reports a node as inner only after its children, because whether it counts
  // as inner depends on what they return.
  EXPECT_EQ(visitor.events, (Events{"init", "pre 0,0@0 0", "leaf 0,0@1", "post 0,0@0 0",
                                    "pre 0,0@0 1", "leaf 1,0@1", "post 0,0@0 1", "inner 0,0@0",
                                    "close"}));
  // The root and its two existing children.
  EXPECT_EQ(tree.alive, 3);
}

TEST(Visitor, VisitingWalkDrawsInnerNodesBeforeTheirChildren) {
  FakeTree tree;
  tree.fill(2);
  FakeNode root(tree, 0, 0, 0);
  RecordingVisitor visitor;
  visitor.refined.insert(Cell{0, 0, 0});
  // The visiting walk creates no nodes, so the tree has to be built first.
  visitor.descendQuadtree(&root);
  visitor.events.clear();
  visitor.visitQuadtree(&root);
  ASSERT_GE(visitor.events.size(), 3u);
  // Index 0 holds "init".
  EXPECT_EQ(visitor.events[1], "inner 0,0@0");
  EXPECT_EQ(visitor.events[2], "pre 0,0@0 0");
  EXPECT_EQ(visitor.events.back(), "close");
}

TEST(Visitor, ARootWithoutChildrenIsALeaf) {
  FakeTree tree;
  FakeNode root(tree, 0, 0, 0);
  RecordingVisitor visitor;
  visitor.refineAll = true;
  visitor.descendQuadtree(&root);
  EXPECT_EQ(visitor.events, (Events{"init", "leaf 0,0@0", "close"}));
}

TEST(Visitor, RefinementIsAskedOnlyWhenChildrenExist) {
  FakeTree tree;
  tree.metaDataReady = false; // no children known yet
  tree.fill(2);
  FakeNode root(tree, 0, 0, 0);
  RecordingVisitor visitor;
  visitor.refineAll = true;
  visitor.descendQuadtree(&root);
  EXPECT_EQ(visitor.only("leaf"), Events{"leaf 0,0@0"});
  // The unknown answer from the first walk must not stick: the same root object asks again and now
  // gets its four children.
  tree.metaDataReady = true;
  visitor.events.clear();
  visitor.descendQuadtree(&root);
  EXPECT_EQ(visitor.only("leaf").size(), 4u);
}

TEST(Visitor, ANodeWhoseChildrenAreAllRejectedKeepsThemAndReportsFalse) {
  FakeTree tree;
  tree.fill(3);
  FakeNode root(tree, 0, 0, 0);
  RecordingVisitor visitor;
  // Refining 0,0@1 as well takes the walk down to level 2, where the loop below rejects all four
  // of its children. Its three siblings are not refined and end as leaves.
  visitor.refined = {Cell{0, 0, 0}, Cell{0, 0, 1}};
  for (unsigned c = 0; c < 4; ++c)
    visitor.rejected.insert(Cell{QuadtreeNode::childX(0, c), QuadtreeNode::childY(0, c), 2});
  root.setNearestChild(0);
  visitor.descendQuadtree(&root);
  // 0,0@1 saw only rejected children: unconsidered, children kept, and the
  // root still counts as inner thanks to its other children.
  EXPECT_EQ(visitor.only("unconsidered 0,0@1"), Events{"unconsidered 0,0@1"});
  EXPECT_NE(root.child(0)->child(0), nullptr);
  EXPECT_EQ(visitor.only("inner"), Events{"inner 0,0@0"});
  EXPECT_EQ(root.child(0)->visitState(), QuadtreeNode::NotTaken);
}

TEST(Visitor, ACulledNodeLosesItsSubtreeAndAsksAgainLater) {
  FakeTree tree;
  tree.fill(3);
  FakeNode root(tree, 0, 0, 0);
  RecordingVisitor visitor;
  visitor.refineAll = true;
  visitor.descendQuadtree(&root);
  // Three full levels: 1 + 4 + 16 nodes, the root included.
  EXPECT_EQ(tree.alive, 21);
  EXPECT_EQ(tree.childrenQuestions[Cell(1, 0, 1)], 1);

  visitor.rejected.insert(Cell{1, 0, 1});
  visitor.descendQuadtree(&root);
  // The four children of 1,0@1 are gone, but the culled node itself stays allocated under the
  // root: 21 - 4 = 17.
  EXPECT_EQ(tree.alive, 17);
  EXPECT_EQ(root.child(1)->child(0), nullptr);

  visitor.rejected.clear();
  visitor.descendQuadtree(&root);
  EXPECT_EQ(tree.alive, 21);
  // The node itself kept its answers; its new children are new nodes.
  EXPECT_EQ(tree.childrenQuestions[Cell(1, 0, 1)], 1);
  // Cell 2,0@2 is child 0 of 1,0@1. It was allocated once per build, and each of the two node
  // objects asked its own question.
  EXPECT_EQ(tree.allocations[Cell(2, 0, 2)], 2);
  EXPECT_EQ(tree.childrenQuestions[Cell(2, 0, 2)], 2);
}

TEST(Visitor, ALeafPrunesItsSubtree) {
  FakeTree tree;
  tree.fill(3);
  FakeNode root(tree, 0, 0, 0);
  RecordingVisitor visitor;
  visitor.refineAll = true;
  visitor.descendQuadtree(&root);
  visitor.refineAll = false;
  visitor.refined.insert(Cell{0, 0, 0});
  visitor.descendQuadtree(&root);
  // With only the root refined, the four level 1 nodes become leaves and drop their 16 children,
  // leaving 1 + 4.
  EXPECT_EQ(tree.alive, 5);
}

// One child that cannot be drawn does not take its parent down: the other three are leaves, so the
// root still counts as inner.
TEST(Visitor, ANonViableLeafIsUnconsidered) {
  FakeTree tree;
  tree.fill(2);
  tree.notViable.insert(Cell{1, 1, 1});
  FakeNode root(tree, 0, 0, 0);
  RecordingVisitor visitor;
  visitor.refineAll = true;
  visitor.descendQuadtree(&root);
  EXPECT_EQ(visitor.only("unconsidered"), Events{"unconsidered 1,1@1"});
  EXPECT_EQ(visitor.only("leaf").size(), 3u);
  EXPECT_EQ(visitor.only("inner"), Events{"inner 0,0@0"});
}

TEST(Visitor, AllChildrenNotViableMakeTheParentUnconsidered) {
  FakeTree tree;
  tree.fill(2);
  for (unsigned c = 0; c < 4; ++c)
    tree.notViable.insert(Cell{QuadtreeNode::childX(0, c), QuadtreeNode::childY(0, c), 1});
  FakeNode root(tree, 0, 0, 0);
  RecordingVisitor visitor;
  visitor.refineAll = true;
  visitor.descendQuadtree(&root);
  EXPECT_TRUE(visitor.only("leaf").empty());
  // Children report before their parent, so the root's event is the last of the five.
  EXPECT_EQ(visitor.only("unconsidered").back(), "unconsidered 0,0@0");
  EXPECT_EQ(tree.alive, 5); // the children stay
}

// The visiting walk asks the visitor about refinement afresh: the root has children from the
// building walk, yet ends as a leaf once refineAll is off.
TEST(Visitor, VisitingALeafOnlyTreeNeverCallsInner) {
  FakeTree tree;
  tree.fill(3);
  FakeNode root(tree, 0, 0, 0);
  RecordingVisitor visitor;
  visitor.refineAll = true;
  visitor.descendQuadtree(&root);
  visitor.events.clear();
  visitor.refineAll = false; // every node answers "no refinement"
  visitor.visitQuadtree(&root);
  EXPECT_EQ(visitor.only("leaf"), Events{"leaf 0,0@0"});
  EXPECT_TRUE(visitor.only("inner").empty());

  // A childless root is a leaf whatever the visitor wants.
  FakeTree single;
  FakeNode lone(single, 0, 0, 0);
  visitor.events.clear();
  visitor.refineAll = true;
  visitor.visitQuadtree(&lone);
  EXPECT_EQ(visitor.only("leaf"), Events{"leaf 0,0@0"});
  EXPECT_TRUE(visitor.only("inner").empty());
}

TEST(Visitor, VisitingNeverCreatesNodesOrAsksTheDataset) {
  FakeTree tree;
  tree.fill(3);
  FakeNode root(tree, 0, 0, 0);
  RecordingVisitor visitor;
  visitor.refineAll = true;
  // No building walk came first, so the root has no child nodes although the tree has cells for
  // them, and it is drawn as a leaf.
  visitor.visitQuadtree(&root);
  EXPECT_EQ(tree.alive, 1);
  EXPECT_TRUE(tree.childrenQuestions.empty());
  EXPECT_EQ(visitor.only("leaf"), Events{"leaf 0,0@0"});
}

TEST(Visitor, ARefusedInitSkipsTheWalk) {
  FakeTree tree;
  tree.fill(2);
  FakeNode root(tree, 0, 0, 0);
  RecordingVisitor visitor;
  visitor.initResult = false;
  visitor.descendQuadtree(&root);
  visitor.visitQuadtree(&root);
  // One "init" per walk and no "close": closing is paired with an init that succeeded.
  EXPECT_EQ(visitor.events, (Events{"init", "init"}));
  visitor.initResult = true;
  visitor.events.clear();
  visitor.visitQuadtree(nullptr);
  // A null root is an empty walk, still opened and closed.
  EXPECT_EQ(visitor.events, (Events{"init", "close"}));
}

TEST(Visitor, TheDeepestLevelIsNeverRefinedPastTheBound) {
  FakeTree tree;
  // A chain of cells (0, 0, l) down to level 40.
  for (unsigned l = 0; l <= 40; ++l)
    tree.cells.insert(Cell{0, 0, l});
  FakeNode root(tree, 0, 0, 0);
  RecordingVisitor visitor;
  visitor.refineAll = true;
  visitor.descendQuadtree(&root);
  // Cells exist down to level 40 and refineAll accepts them all, so it is the level bound that
  // ends the walk at 31, not a lack of children.
  EXPECT_EQ(visitor.only("leaf"), Events{"leaf 0,0@31"});
}
