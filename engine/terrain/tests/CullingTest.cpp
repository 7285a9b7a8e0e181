// Frustum culling, the screen-space refinement test, plane masks, stereo and
// the leaves' depth range, over the in-memory tree on the plane z = 0.

#include "engine/terrain/lod/FrustumQuadtreeVisitor.h"
#include "engine/terrain/tests/QuadtreeNodeTestFakes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace terrain_test;

namespace {

// Looking straight down at the centre of the root cell from 1000 m.
Camera downCamera(double x = 500, double y = 500, double height = 1000, double fov = 60) {
  Camera camera;
  camera.setResolution(400, 300, 0, 0, 1.0);
  camera.setFoV(fov);
  camera.setLookAt(Vector3<double>(x, y, height), Vector3<double>(x, y, 0),
                   Vector3<double>(0, 1, 0));
  return camera;
}

class Culling : public ::testing::Test {
protected:
  FrustumQuadtreeVisitor visitor{32};
  FakeTree tree;
};

} // namespace

TEST_F(Culling, TheCameraRangeFollowsItsDistanceFromTheOrigin) {
  visitor.setCamera(Camera());
  ASSERT_TRUE(visitor.init_descent());
  float nearDistance = 0, farDistance = 0;
  visitor.camera().getDistanceRange(nearDistance, farDistance);
  EXPECT_FLOAT_EQ(nearDistance, 1.0f);
  EXPECT_FLOAT_EQ(farDistance, 10000.0f);

  Camera far;
  far.setPosition(Vector3<double>(0, 3000, 4000));
  visitor.setCamera(far);
  visitor.init_descent();
  visitor.camera().getDistanceRange(nearDistance, farDistance);
  EXPECT_FLOAT_EQ(farDistance, 20000.0f);
}

TEST_F(Culling, InitResetsCompletenessAndTheDepthRange) {
  visitor.setCamera(downCamera());
  visitor.init_descent();
  EXPECT_TRUE(visitor.isComplete());
  EXPECT_EQ(visitor.nearestViewDistance(), FLT_MAX);
  EXPECT_EQ(visitor.farthestViewDistance(), -FLT_MAX);
}

TEST_F(Culling, PerspectiveRefinementAtTheScreenErrorOfOneSample) {
  visitor.setCamera(downCamera());
  visitor.setPixelError(2.0f);
  visitor.init_descent();
  FakeNode node(tree, 0, 0, 0); // 64 m per sample
  const float unit = visitor.pixelProjection(1.0f);
  // 300 pixels over 2 tan(30 deg) metres at 1 m.
  EXPECT_NEAR(unit, 300.0 / (2 * std::tan(M_PI / 6)), 1e-3);
  const float threshold = unit * 64.0f / 2.0f;
  node.setDistance(threshold * 0.999f);
  EXPECT_TRUE(visitor.needsRefinement(0, 0, 0, &node));
  node.setDistance(threshold * 1.001f);
  EXPECT_FALSE(visitor.needsRefinement(0, 0, 0, &node));
}

TEST_F(Culling, OrthographicRefinementIgnoresDistance) {
  Camera camera = downCamera();
  camera.setOrthogonal(1000); // 300 pixels over 1000 m
  visitor.setCamera(camera);
  visitor.init_descent();
  FakeNode coarse(tree, 0, 0, 0); // 64 m: 19.2 pixels
  FakeNode fine(tree, 0, 0, 6);   // 1 m: 0.3 pixels
  coarse.setDistance(1e9f);
  fine.setDistance(0);
  visitor.setPixelError(2.0f);
  EXPECT_TRUE(visitor.needsRefinement(0, 0, 0, &coarse));
  EXPECT_FALSE(visitor.needsRefinement(0, 0, 6, &fine));
  visitor.setPixelError(0.3f);
  EXPECT_TRUE(visitor.needsRefinement(0, 0, 6, &fine));
}

TEST_F(Culling, TheMinimumResolutionStopsRefinement) {
  visitor.setCamera(downCamera());
  visitor.init_descent();
  FakeNode node(tree, 0, 0, 2); // 16 m per sample
  node.setDistance(0);
  EXPECT_TRUE(visitor.needsRefinement(0, 0, 2, &node));
  visitor.setMinimumResolution(16.0f);
  EXPECT_FALSE(visitor.needsRefinement(0, 0, 2, &node));
  visitor.setMinimumResolution(15.9f);
  EXPECT_TRUE(visitor.needsRefinement(0, 0, 2, &node));
}

TEST_F(Culling, AVisibleNodeGetsItsDistanceAndNearestChild) {
  // Above the middle of the quadrant of child 3 (high x, high y).
  visitor.setCamera(downCamera(750, 750, 1000));
  visitor.init_descent();
  FakeNode root(tree, 0, 0, 0);
  EXPECT_TRUE(visitor.considerNode(0, 0, 0, &root));
  EXPECT_EQ(root.nearestChild(), 3u);
  // The visible part starts at the box top, 990 m below the camera.
  EXPECT_NEAR(root.distance(), 990.0f, 1.0f);
}

TEST_F(Culling, ANodeOutsideTheFrustumIsCulled) {
  visitor.setCamera(downCamera(500, 500, 1000, 30));
  visitor.init_descent();
  FakeNode root(tree, 0, 0, 0);
  root.box() = BVHex::fromBox(Vector3<float>(5000, 5000, 0), Vector3<float>(6000, 6000, 10));
  EXPECT_FALSE(visitor.considerNode(0, 0, 0, &root));
  // Behind the camera.
  root.box() = BVHex::fromBox(Vector3<float>(400, 400, 1100), Vector3<float>(600, 600, 1200));
  EXPECT_FALSE(visitor.considerNode(0, 0, 0, &root));
}

TEST_F(Culling, ANodeInsideAllSidePlanesSparesItsChildrenTheTest) {
  visitor.setCamera(downCamera(500, 500, 1000, 90));
  visitor.init_descent();
  FakeNode parent(tree, 0, 0, 0);
  parent.box() = BVHex::fromBox(Vector3<float>(450, 450, 0), Vector3<float>(550, 550, 10));
  FakeNode outside(tree, 0, 0, 1);
  outside.box() = BVHex::fromBox(Vector3<float>(9000, 9000, 0), Vector3<float>(9100, 9100, 10));

  ASSERT_TRUE(visitor.considerNode(0, 0, 0, &parent));
  visitor.pre_visit(0, 0, 0, &parent, 0);
  EXPECT_TRUE(visitor.considerNode(0, 0, 1, &outside)) << "mask 0 skips the test";

  // A parent that only partly lies in view passes its planes on.
  visitor.init_descent();
  parent.box() = BVHex::fromBox(Vector3<float>(-5000, 450, 0), Vector3<float>(550, 550, 10));
  ASSERT_TRUE(visitor.considerNode(0, 0, 0, &parent));
  visitor.pre_visit(0, 0, 0, &parent, 0);
  EXPECT_FALSE(visitor.considerNode(0, 0, 1, &outside));
}

TEST_F(Culling, InStereoANodeSeenByOneEyeIsVisible) {
  Camera camera = downCamera(500, 500, 1000, 30);
  visitor.setCamera(camera);
  visitor.setEyeSeparation(2000);
  visitor.setFocalLength(1e7f); // nearly parallel eyes
  FakeNode node(tree, 0, 0, 0);
  // Below the right eye (x = 1500), out of reach of the centre and left eye.
  node.box() = BVHex::fromBox(Vector3<float>(1450, 450, 0), Vector3<float>(1550, 550, 10));

  visitor.init_descent();
  EXPECT_FALSE(visitor.considerNode(0, 0, 0, &node)) << "mono";

  visitor.setStereo(true);
  visitor.init_descent();
  EXPECT_TRUE(visitor.considerNode(0, 0, 0, &node));
  // Stereo keeps the box distance of the centre camera.
  unsigned octant = 0;
  EXPECT_FLOAT_EQ(node.distance(),
                  node.getBV().getMinDist(Vector3<float>(500, 500, 1000), octant));

  // Each traversal starts from the four side planes again.
  visitor.init_descent();
  node.box() = BVHex::fromBox(Vector3<float>(-550, 450, 0), Vector3<float>(-450, 550, 10));
  EXPECT_TRUE(visitor.considerNode(0, 0, 0, &node)) << "left eye";
  visitor.init_descent();
  node.box() = BVHex::fromBox(Vector3<float>(450, 5450, 0), Vector3<float>(550, 5550, 10));
  EXPECT_FALSE(visitor.considerNode(0, 0, 0, &node)) << "neither eye";
}

TEST_F(Culling, LeavesWidenTheViewDepthRange) {
  tree.fill(2);
  FakeNode root(tree, 0, 0, 0);
  visitor.setCamera(downCamera(500, 500, 1000, 120));
  visitor.setPixelError(1e9f); // no refinement
  visitor.descendQuadtree(&root);
  EXPECT_EQ(root.visitState(), QuadtreeNode::TakenAsLeaf);
  EXPECT_NEAR(visitor.nearestViewDistance(), 990.0f, 1e-3);
  EXPECT_NEAR(visitor.farthestViewDistance(), 1000.0f, 1e-3);
}

TEST_F(Culling, TheWalkMarksEveryNodesVisitState) {
  tree.fill(3);
  FakeNode root(tree, 0, 0, 0);
  visitor.setCamera(downCamera(100, 100, 300, 40));
  visitor.setPixelError(2.0f);
  visitor.descendQuadtree(&root);
  EXPECT_EQ(root.visitState(), QuadtreeNode::TakenAsInner);
  int leaves = 0, inner = 0, culled = 0;
  for (unsigned c = 0; c < 4; ++c) {
    QuadtreeNode* child = root.child(c);
    ASSERT_NE(child, nullptr);
    switch (child->visitState()) {
    case QuadtreeNode::TakenAsLeaf:
      ++leaves;
      break;
    case QuadtreeNode::TakenAsInner:
      ++inner;
      break;
    default:
      ++culled;
    }
  }
  // The camera over cell (0, 0) at 300 m sees little else: that child is
  // refined, its far neighbours are culled.
  EXPECT_EQ(root.child(0)->visitState(), QuadtreeNode::TakenAsInner);
  EXPECT_GE(culled, 1);
  EXPECT_EQ(leaves + inner + culled, 4);
}
