// The terrain's level-of-detail walk over the in-memory dataset: minimum
// levels, progressive refinement as data arrives, request priorities and
// crown levels, texture switches and the discard function.

#include "engine/terrain/stage/LODVisitor.h"
#include "engine/terrain/stage/TerrainQuadtreeNode.h"
#include "engine/terrain/stage/TerrainQuadtreeResource.h"
#include "engine/terrain/stage/TerrainSurface.h"
#include "engine/terrain/tests/TerrainNodeTestFakes.h"
#include "engine/terrain/tests/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace terrain_test;
using terraintest::forEachNode;

namespace {

// Texture mapping is on unless a test turns it off, so a walk normally asks for channel 1 as well
// as channel 0. A test that counts texture requests depends on this default.
RenderingOptions optionsWith(bool progressive, bool textures = true) {
  RenderingOptions options;
  options.setFlag(RenderingOptions::FlagProgressiveRendering, progressive);
  options.setFlag(RenderingOptions::FlagTextureMapping, textures);
  return options;
}

// Drives one visitor over one quadtree and reads the results back from the node states and the
// dataset's request log. gtest builds a new fixture for each test, so trees and logs do not carry
// over. The static minimum traversal level would, which is why TearDown resets it.
class LodVisitor : public ::testing::Test {
protected:
  // gtest constructs fixtures without arguments. Another domain minimum level therefore needs a
  // derived fixture that passes it on, as LodVisitorMinLevel1 does.
  explicit LodVisitor(unsigned minLevel = 0) : dataset(minLevel) {}

  void SetUp() override {
    resource.reset(TerrainQuadtreeResource::create(&dataset, &surface, "geometry"));
    ASSERT_NE(resource, nullptr);
    root = std::make_unique<TerrainQuadtreeNode>(0, 0, 0, resource.get());
    visitor.setDataset(&dataset);
    // The distances in the tests rest on this tolerance of 2 pixels. With the usual camera a
    // sample of s metres meets it from about s * 130 m: 20 m samples from 2598 m, 10 m samples
    // from 1299 m.
    visitor.setPixelError(2.0f);
  }
  // The level is static and outlives the visitor, so a test that raised it to 2 would otherwise
  // force level-2 leaves in the tests after it.
  void TearDown() override { LODVisitor::setMinTraversalLevel(0); }

  // One update: a new request frame, then the walk.
  void frame(const Camera& camera, const RenderingOptions& options) {
    // The request frame has to open before the descent, because the descent is what issues the
    // requests. Camera and options are likewise set first, since the walk reads them.
    dataset.beginNextRequestFrame();
    visitor.setCamera(camera);
    visitor.setOptions(options);
    visitor.descendQuadtree(root.get());
  }
  // Collects the nodes the last walk ended on. The state is stored in the nodes, so the answer
  // changes with every call of frame(), and the pointers stay good only while the tree keeps those
  // nodes.
  std::vector<TerrainQuadtreeNode*> leaves() {
    std::vector<TerrainQuadtreeNode*> out;
    forEachNode<TerrainQuadtreeNode>(root.get(), [&](TerrainQuadtreeNode& n) {
      if (n.visitState() == QuadtreeNode::TakenAsLeaf)
        out.push_back(&n);
    });
    return out;
  }
  // Duplicates collapse in the set, so comparing with a set of one level states that every leaf
  // lies on that level and that there is at least one leaf.
  std::set<unsigned> leafLevels() {
    std::set<unsigned> levels;
    for (auto* n : leaves())
      levels.insert(n->level());
    return levels;
  }

  // The order of these members matters: they are destroyed from the bottom up, so the visitor and
  // the nodes go before the resource, and the resource before the surface and dataset it was
  // created with.
  FakeTerrainDataset dataset;
  SingleTexturedTerrainSurface surface{"texturemap"};
  std::unique_ptr<TerrainQuadtreeResource> resource;
  std::unique_ptr<TerrainQuadtreeNode> root;
  LODVisitor visitor;
};

class LodVisitorMinLevel1 : public LodVisitor {
protected:
  LodVisitorMinLevel1() : LodVisitor(1) {}
};

} // namespace

// The root's samples are 160 m apart, eight times those of level 3, so it would be refined only
// closer than about 8 * 2598 m = 20.8 km. From 1000 km it is far inside the tolerance.
TEST_F(LodVisitor, ADistantCameraTakesTheRootAlone) {
  frame(cameraAbove(dataset, 1e6), optionsWith(false));
  EXPECT_EQ(leafLevels(), std::set<unsigned>{0});
  EXPECT_FLOAT_EQ(visitor.requestedLeaves(), 1.0f);
  EXPECT_TRUE(visitor.isComplete());
}

// The distance alone would stop at the root, as in the test before. The minimum of 2 forces two
// subdivisions, and 4 * 4 = 16 leaves.
TEST_F(LodVisitor, TheMinimumTraversalLevelIsAlwaysRefined) {
  LODVisitor::setMinTraversalLevel(2);
  frame(cameraAbove(dataset, 1e6), optionsWith(false));
  EXPECT_EQ(leafLevels(), std::set<unsigned>{2});
  EXPECT_FLOAT_EQ(visitor.requestedLeaves(), 16.0f);
  EXPECT_EQ(root->visitState(), QuadtreeNode::TakenAsInner);
}

TEST_F(LodVisitor, WithoutProgressiveRenderingTheScreenErrorAloneDecides) {
  dataset.deliverAtOnce = false; // nothing ever arrives
  frame(cameraAbove(dataset, 1500), optionsWith(false));
  // From 1.5 km level 3 (20 m samples: refined closer than 2598 m) gives
  // way to the finest level, which would need to be closer than 1299 m.
  EXPECT_EQ(leafLevels(), std::set<unsigned>{4});
  EXPECT_FALSE(leafLevels().count(0));
  EXPECT_TRUE(visitor.isComplete());
  // Only leaves and culled nodes at the cut are requested, not inner nodes.
  for (const auto& request : dataset.requestsOf(0))
    EXPECT_GE(request.level, 1u);
}

// The minimum level forces the walk down to level 2 even without data. Below that a node may only
// be split once its data is there, so the walk stops short of the level 4 that the screen error
// asks for and reports itself incomplete.
TEST_F(LodVisitor, ProgressivelyANodeStaysALeafUntilItsDataArrives) {
  dataset.deliverAtOnce = false;
  LODVisitor::setMinTraversalLevel(2);
  frame(cameraAbove(dataset, 1500), optionsWith(true));
  EXPECT_EQ(leafLevels(), std::set<unsigned>{2});
  EXPECT_FALSE(visitor.isComplete());
  // The 4 level-2 leaves in view, the 12 culled ones beside them and, as
  // fallbacks, the 5 inner nodes above them asked for patch and texture.
  EXPECT_FLOAT_EQ(visitor.requestedLeaves(), 4.0f);
  // 4 + 12 + 5 = 21, where the 5 inner nodes are the root and its 4 children. Both channels show
  // the same count because each of these nodes asks for a patch and a texture.
  EXPECT_EQ(dataset.requestsOf(0).size(), 21u);
  EXPECT_EQ(dataset.requestsOf(1).size(), 21u);
}

// The same walk as in the test before, but the domain has no data above level 1. The root
// therefore drops out of the fallback requests, while the 4 level-1 nodes stay in.
TEST_F(LodVisitorMinLevel1, InnerNodesAtOrBelowTheDomainMinimumKeepTheirData) {
  dataset.deliverAtOnce = false;
  LODVisitor::setMinTraversalLevel(2);
  frame(cameraAbove(dataset, 1500), optionsWith(true));
  EXPECT_EQ(leafLevels(), std::set<unsigned>{2});
  int level0 = 0, level1 = 0;
  for (const auto& request : dataset.requestsOf(0)) {
    level0 += request.level == 0;
    level1 += request.level == 1;
  }
  EXPECT_EQ(level0, 0) << "above the domain's minimum level";
  EXPECT_EQ(level1, 4);
}

TEST_F(LodVisitor, ProgressiveRefinementCompletesWithinAFewFrames) {
  dataset.deliverAtOnce = false;
  const Camera camera = cameraAbove(dataset, 1500);
  int frames = 0;
  do {
    frame(camera, optionsWith(true));
    // Data is delivered after the walk, so only the next frame can use it. isComplete() in the
    // loop condition still speaks of the walk that ran before this delivery.
    dataset.deliverPending();
    // The bound ends the test instead of looping for ever if the walk never completes. The tighter
    // limit of 6 is checked after the loop.
    ASSERT_LT(++frames, 12) << "the walk must complete once data stops missing";
  } while (!visitor.isComplete());
  const std::set<unsigned> progressive = leafLevels();

  // The screen error alone decides here, which gives the cut that the progressive walk has to
  // converge to from the same camera.
  frame(camera, optionsWith(false));
  EXPECT_EQ(leafLevels(), progressive) << "the same cut as without progressive rendering";
  EXPECT_LE(frames, 6); // one frame per level, plus the last
}

TEST_F(LodVisitor, NearestChildrenAreRequestedFirst) {
  // Low over the cell of child 0 of child 0 of the root.
  const FakeTerrainDataset& d = dataset;
  Camera camera;
  camera.setResolution(400, 300, 0, 0, 1.0);
  camera.setFoV(90);
  const GeoRefFactory& f = *dataset.getGeoRefFactory();
  // This is the middle of cell (0, 0) on level 2, a grandchild of the root. The normalized ground
  // position serves as the up direction, so the eye sits 3000 m above that cell and looks towards
  // the dataset's centre.
  const Vector2<double> corner = f.getProjectedCoordinate(0, 0, 2, 0.5f, 0.5f);
  const Vector3<double> ground =
      f.getRenderSpace().transformProjectedToRenderSpace<double>(corner, 0.0);
  const Vector3<double> target = d.centre();
  camera.setLookAt(ground + ground.normalized() * 3000.0, target, ground.normalized());
  frame(camera, optionsWith(false));
  ASSERT_FALSE(dataset.requestsOf(0).empty());
  const auto first = dataset.requestsOf(0).front();
  // The first request lies in the north-west quarter where the camera is.
  EXPECT_LT(first.x << (4 - first.level), 8u);
  EXPECT_LT(first.y << (4 - first.level), 8u);
  // Priorities fall off with distance: the first is among the highest.
  float highest = 0;
  for (const auto& r : dataset.requestsOf(0))
    highest = std::max(highest, r.priority);
  EXPECT_GE(first.priority, highest - 0.2f);
}

// Calls priority() directly, without a walk, so init_descent() has to prepare the visitor after
// the camera is set. The value is 1 when a sample just covers the pixel error and grows with the
// excess up to 2.
TEST_F(LodVisitor, PriorityRunsFromOneToTwo) {
  visitor.setCamera(cameraAbove(dataset, 1000));
  visitor.init_descent();
  TerrainQuadtreeNode node(0, 0, 0, resource.get()); // 160 m per sample
  const float unit = visitor.pixelProjection(1.0f);
  // A sample of s metres covers s * unit / distance pixels. Setting that to the tolerance of 2 and
  // solving for the distance gives 160 * unit / 2.
  node.setDistance(160.0f * unit / 2.0f); // one sample covers the pixel error
  EXPECT_FLOAT_EQ(visitor.priority(&node), 1.0f);
  node.setDistance(1e9f);
  EXPECT_FLOAT_EQ(visitor.priority(&node), 1.0f);
  // A sample covering 2^8 times the pixel error: half way.
  node.setDistance(160.0f * unit / 2.0f / 256.0f);
  EXPECT_NEAR(visitor.priority(&node), 1.5f, 1e-4);

  // At 10 m a 160 m sample exceeds this tiny tolerance by far more than the factor 256 that gave
  // 1.5, so the priority reaches its upper bound of 2.
  visitor.setPixelError(0.01f);
  node.setDistance(10.0f);
  EXPECT_FLOAT_EQ(visitor.priority(&node), 2.0f);
  const float atTen = visitor.priority(&node);
  node.setDistance(3.0f);
  EXPECT_FLOAT_EQ(visitor.priority(&node), atTen) << "closer than 10 m counts as 10 m";
  // The value of 2 above could hide the distance limit, as it is capped anyway. With a tolerance
  // of 100 pixels the excess at 10 m is only about 42, which lies inside the range, so equal
  // values at 3 m and 10 m show the limit itself.
  visitor.setPixelError(100.0f);
  node.setDistance(3.0f);
  const float p3 = visitor.priority(&node);
  node.setDistance(10.0f);
  EXPECT_FLOAT_EQ(visitor.priority(&node), p3);
}

// Each crown level halves the sample spacing, so offset k is enough from meets / 2^k outwards. The
// result is the smallest such k.
TEST_F(LodVisitor, CrownLevelsFollowTheScreenNeed) {
  visitor.setCamera(cameraAbove(dataset, 1000));
  visitor.init_descent();
  const float unit = visitor.pixelProjection(1.0f);
  // Level 4: 10 m samples meet a 2-pixel error beyond 10 * unit / 2.
  const float meets = 10.0f * unit / 2.0f;
  EXPECT_EQ(visitor.select_crown_level(0, 0, 4, meets * 1.01f), 0u);
  EXPECT_EQ(visitor.select_crown_level(0, 0, 4, meets * 0.99f), 1u);
  // The distance is 4.5 times too short. Two halvings give a factor of 4, which is not enough;
  // three give 8, hence 3.
  EXPECT_EQ(visitor.select_crown_level(0, 0, 4, meets / 4.5f), 3u);
  // A zero or negative distance has no finite answer and yields the largest unsigned value. A tiny
  // positive distance is capped at 32 instead, so a caller must expect both.
  EXPECT_EQ(visitor.select_crown_level(0, 0, 4, 0.0f), 0xFFFFFFFFu);
  EXPECT_EQ(visitor.select_crown_level(0, 0, 4, -1.0f), 0xFFFFFFFFu);
  EXPECT_EQ(visitor.select_crown_level(0, 0, 4, 1e-30f), 32u);
}

TEST_F(LodVisitor, CloseLeavesAskForCrownLevels) {
  // The resource from SetUp was created before this entry existed, so resource and root are both
  // built again below.
  dataset.crownLevels["geometry"] = 2;
  root.reset(); // its nodes use the resource that is replaced
  resource.reset(TerrainQuadtreeResource::create(&dataset, &surface, "geometry"));
  root = std::make_unique<TerrainQuadtreeNode>(0, 0, 0, resource.get());
  const Camera camera = cameraAbove(dataset, 200);
  for (int i = 0; i < 4; ++i)
    frame(camera, optionsWith(false));
  unsigned crowned = 0;
  for (auto* leaf : leaves())
    if (leaf->level() == 4 && leaf->requestedCrownOffset() > 0)
      ++crowned;
  EXPECT_GT(crowned, 0u);
  unsigned deepest = 0;
  for (const auto& request : dataset.requestsOf(0))
    deepest = std::max(deepest, request.crown);
  // At 200 m a 10 m sample is about 6.5 times too coarse, which would call for offset 3. The
  // dataset offers 2 crown levels, so the requests stop there.
  EXPECT_EQ(deepest, 2u);
}

// The root is the only node, so the first frame logs one texture request. The second frame must
// add none and must give the loaded texture back exactly once, on channel 1.
TEST_F(LodVisitor, WithoutTextureMappingTexturesAreReleased) {
  const Camera camera = cameraAbove(dataset, 1e6);
  frame(camera, optionsWith(false, true));
  ASSERT_EQ(dataset.requestsOf(1).size(), 1u);
  frame(camera, optionsWith(false, false));
  EXPECT_EQ(dataset.requestsOf(1).size(), 1u);
  ASSERT_EQ(dataset.releases.size(), 1u);
  EXPECT_EQ(dataset.releases[0].channel, 1u);
  EXPECT_FALSE(root->hasTextureMaps());
}

TEST_F(LodVisitor, ADiscardedNodeIsNeitherTakenNorRequested) {
  const Camera camera = cameraAbove(dataset, 1500);
  frame(camera, optionsWith(false));
  ASSERT_NE(root->child(0), nullptr);
  ASSERT_NE(root->child(0)->child(0), nullptr);
  auto* discarded = static_cast<TerrainQuadtreeNode*>(root->child(0));
  // The lambda holds a reference to a local variable, so it may only be called while this test
  // runs. It is taken out again below, before the last walk.
  visitor.setDiscardFunction([&](TerrainQuadtreeNode* n) { return n == discarded; });
  // Emptying the log leaves only the second frame's requests, since the first frame had good
  // reason to ask for this node.
  dataset.requests.clear();
  frame(camera, optionsWith(false));
  EXPECT_TRUE(discarded->isDiscarded());
  // Discarding deletes the node's children but keeps the node, so `discarded` stays usable while
  // pointers to its descendants do not.
  EXPECT_EQ(discarded->child(0), nullptr) << "its subtree is gone";
  EXPECT_EQ(discarded->visitState(), QuadtreeNode::NotTaken);
  for (const auto& request : dataset.requests)
    EXPECT_FALSE(request.level == 1 && request.x == 0 && request.y == 0);
  // One discarded child does not turn the parent back into a leaf.
  EXPECT_EQ(root->visitState(), QuadtreeNode::TakenAsInner);

  visitor.resetDiscardFunction();
  frame(camera, optionsWith(false));
  EXPECT_FALSE(discarded->isDiscarded());
  EXPECT_NE(discarded->child(0), nullptr);
}

TEST_F(LodVisitor, CulledNodesAtTheCutStayRequested) {
  // A narrow view of one corner leaves most of the dataset outside.
  const GeoRefFactory& f = *dataset.getGeoRefFactory();
  const Vector3<double> ground = f.getRenderSpace().transformProjectedToRenderSpace<double>(
      f.getProjectedCoordinate(0, 0, 4, 0.5f, 0.5f), 0.0);
  Camera camera;
  camera.setResolution(400, 300, 0, 0, 1.0);
  camera.setFoV(20);
  // The eye looks straight down along the ground normal, so the normal cannot also serve as the up
  // vector; the z axis takes its place.
  camera.setLookAt(ground + ground.normalized() * 2000.0, ground, Vector3<double>(0, 0, 1));
  frame(camera, optionsWith(false));
  int culled = 0, culledRequested = 0;
  forEachNode<TerrainQuadtreeNode>(root.get(), [&](TerrainQuadtreeNode& n) {
    // No discard function is set here, so a node that was not taken is one that was culled.
    if (n.visitState() != QuadtreeNode::NotTaken)
      return;
    ++culled;
    for (const auto& r : dataset.requestsOf(0))
      if (r.x == n.x() && r.y == n.y() && r.level == n.level()) {
        ++culledRequested;
        // Stopping at the first match counts a node once even if it was asked for repeatedly,
        // which keeps the two counters comparable.
        break;
      }
  });
  // Without a culled node the comparison below would hold as 0 == 0 and prove nothing.
  EXPECT_GT(culled, 0);
  EXPECT_EQ(culledRequested, culled);
}
