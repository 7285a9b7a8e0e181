// The node's cached questions to its dataset and the ownership of subtrees.

#include "engine/terrain/tests/QuadtreeNodeTestFakes.h"

#include <gtest/gtest.h>

#include <memory>

using namespace terrain_test;

TEST(QuadtreeNode, StartsWithClearStatusAndNoChildren) {
  FakeTree tree;
  FakeNode node(tree, 3, 4, 5);
  EXPECT_EQ(node.status(), 0u);
  EXPECT_FALSE(node.hasAnyChild());
  EXPECT_EQ(node.visitState(), QuadtreeNode::NotTaken);
  EXPECT_EQ(node.x(), 3u);
  EXPECT_EQ(node.y(), 4u);
  EXPECT_EQ(node.level(), 5u);
}

// Three passes over the same questions must leave the counters as one pass would. Cell (1, 0, 1)
// is the root's child 1 and cell (0, 1, 1) its child 2, so the other two give remembered negative
// answers.
TEST(QuadtreeNode, AsksTheDatasetOncePerQuestion) {
  FakeTree tree;
  tree.cells.insert(Cell{1, 0, 1});
  tree.cells.insert(Cell{0, 1, 1});
  FakeNode root(tree, 0, 0, 0);
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_TRUE(root.providesChildren());
    EXPECT_FALSE(root.providesChild(0));
    EXPECT_TRUE(root.providesChild(1));
    EXPECT_TRUE(root.providesChild(2));
    EXPECT_FALSE(root.providesChild(3));
  }
  EXPECT_EQ(tree.childrenQuestions[Cell(0, 0, 0)], 1);
  EXPECT_EQ(tree.childQuestions[Cell(0, 0, 0)], 4);
  EXPECT_EQ(tree.metaQuestions[Cell(0, 0, 0)], 1);
  // Bits: meta data checked, the four children asked, children asked,
  // children 1 and 2 provided.
  EXPECT_EQ(root.status(), (1u << 4) | (0xFu << 5) | (1u << 9) | (1u << 11) | (1u << 12));
}

// A "no" is remembered as well: the asked bit is set while no provided bit is, and the second call
// needs no question.
TEST(QuadtreeNode, AChildlessNodeIsAnsweredFromItsBits) {
  FakeTree tree;
  FakeNode root(tree, 0, 0, 0);
  EXPECT_FALSE(root.providesChildren());
  EXPECT_FALSE(root.providesChildren());
  EXPECT_EQ(tree.childrenQuestions[Cell(0, 0, 0)], 1);
}

TEST(QuadtreeNode, MissingMetaDataIsAskedAgainNextTime) {
  FakeTree tree;
  tree.fill(2);
  tree.metaDataReady = false;
  FakeNode root(tree, 0, 0, 0);
  EXPECT_FALSE(root.providesChildren());
  EXPECT_FALSE(root.providesChildren());
  // While the meta data is missing nothing is cached: each call asks for it again and stops before
  // the question about children. Once it is ready, the third meta question is the last one and the
  // children are asked about once.
  EXPECT_EQ(tree.metaQuestions[Cell(0, 0, 0)], 2);
  EXPECT_EQ(tree.childrenQuestions[Cell(0, 0, 0)], 0);
  tree.metaDataReady = true;
  EXPECT_TRUE(root.providesChildren());
  EXPECT_TRUE(root.providesChildren());
  EXPECT_EQ(tree.metaQuestions[Cell(0, 0, 0)], 3);
  EXPECT_EQ(tree.childrenQuestions[Cell(0, 0, 0)], 1);
}

TEST(QuadtreeNode, AFailedAllocationWithdrawsTheChild) {
  FakeTree tree;
  tree.fill(2);
  // Cell (1, 1, 1) is the root's child 3. The dataset provides it, but creating its node fails.
  tree.refuseAllocation.insert(Cell{1, 1, 1});
  FakeNode root(tree, 0, 0, 0);
  ASSERT_TRUE(root.providesChildren());
  ASSERT_TRUE(root.providesChild(3));
  EXPECT_FALSE(root.allocateChild(3));
  EXPECT_EQ(root.child(3), nullptr);
  EXPECT_FALSE(root.providesChild(3)); // asked already: the cleared bit answers
  EXPECT_EQ(tree.childQuestions[Cell(0, 0, 0)], 1);
  EXPECT_TRUE(root.allocateChild(0));
  ASSERT_NE(root.child(0), nullptr);
  EXPECT_EQ(root.child(0)->level(), 1u);
}

TEST(QuadtreeNode, DeletingANodeDeletesItsSubtree) {
  FakeTree tree;
  tree.fill(3);
  auto root = std::make_unique<FakeNode>(tree, 0, 0, 0);
  for (unsigned c = 0; c < 4; ++c) {
    ASSERT_TRUE(root->allocateChild(c));
    auto* child = static_cast<FakeNode*>(root->child(c));
    for (unsigned d = 0; d < 4; ++d)
      ASSERT_TRUE(child->allocateChild(d));
  }
  // One root, 4 children and 16 grandchildren make 21. Deleting the children of child 2 takes 4
  // away but keeps child 2 itself, which leaves 17.
  EXPECT_EQ(tree.alive, 21);
  root->child(2)->deleteChildren();
  EXPECT_EQ(tree.alive, 17);
  root.reset();
  EXPECT_EQ(tree.alive, 0);
}

TEST(QuadtreeNode, ChildAddresses) {
  // Bit 0 of the child index is the x offset, bit 1 the y offset.
  EXPECT_EQ(QuadtreeNode::childX(3, 0), 6u);
  // An address doubles from level to level before the offset is added: y = 5 becomes 10 for
  // children 0 and 1, and 11 for children 2 and 3.
  EXPECT_EQ(QuadtreeNode::childY(5, 0), 10u);
  EXPECT_EQ(QuadtreeNode::childX(3, 1), 7u);
  EXPECT_EQ(QuadtreeNode::childY(5, 1), 10u);
  EXPECT_EQ(QuadtreeNode::childX(3, 2), 6u);
  EXPECT_EQ(QuadtreeNode::childY(5, 2), 11u);
  EXPECT_EQ(QuadtreeNode::childX(3, 3), 7u);
  EXPECT_EQ(QuadtreeNode::childY(5, 3), 11u);
}

TEST(QuadtreeNode, StatusFieldsKeepTheirBits) {
  FakeTree tree;
  FakeNode node(tree, 0, 0, 0);
  node.setNearestChild(3);
  node.setVisitState(QuadtreeNode::TakenAsInner);
  EXPECT_EQ(node.status(), 3u | (2u << 2));
  // The nearest child lies in bits 0 and 1, the visit state in bits 2 and 3. Going from 3 to 1
  // shows that a setter clears its field first, since or-ing 1 onto 3 would leave 3.
  node.setNearestChild(1);
  EXPECT_EQ(node.visitState(), QuadtreeNode::TakenAsInner);
  node.setVisitState(QuadtreeNode::TakenAsLeaf);
  EXPECT_EQ(node.nearestChild(), 1u);
  EXPECT_EQ(node.status(), 1u | (1u << 2));
}
