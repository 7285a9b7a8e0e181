// The LOD-mesh traversals without drawing: request priorities, the minimum
// level rule, the screen-size threshold, and the render pass's choice of
// nodes.

#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/terrain/lodmesh/LODMesh.h"
#include "engine/terrain/lodmesh/LODMeshDataset.h"
#include "engine/terrain/lodmesh/LODMeshNode.h"
#include "engine/terrain/lodmesh/LODMeshRenderVisitor.h"
#include "engine/terrain/lodmesh/LODMeshRenderer.h"
#include "engine/terrain/lodmesh/LODMeshVisitor.h"

#include "LodMeshTestFakes.h"
#include "engine/terrain/tests/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using lodmeshtest::FakeLodDataset;
using lodmeshtest::makeHeader;
using terraintest::forEachNode;

namespace {

// Looking from `distance` metres south of a local point, `rise` metres up.
Camera cameraSouthOf(const FakeLodDataset& dataset, double x, double y, double height,
                     double distance, double rise) {
  const Vector3<double> target = dataset.cartesian(x, height, y);
  const Vector3<double> eye = dataset.cartesian(x, height + rise, y - distance);
  Camera camera;
  camera.setResolution(256, 256, 0, 0, 1.0);
  camera.setFoV(60);
  camera.setLookAt(eye, target, target.normalized());
  return camera;
}

// Looking straight down at a local point from `altitude` metres above it.
Camera cameraAbove(const FakeLodDataset& dataset, double x, double y, double altitude) {
  const Vector3<double> target = dataset.cartesian(x, 0, y);
  const Vector3<double> up = target.normalized();
  const Vector3<double> north = (dataset.cartesian(x, 0, y + 100) - target).normalized();
  Camera camera;
  camera.setResolution(256, 256, 0, 0, 1.0);
  camera.setFoV(60);
  camera.setLookAt(target + up * altitude, target, north);
  camera.setDistanceRange(1, 100000);
  return camera;
}

} // namespace

TEST(LodMeshVisitor, PriorityFallsWithDistanceAndStopsRisingAtTheReference) {
  FakeLodDataset dataset; // 4 levels: projected scale 2^(3 - level) metres
  LODMeshVisitor visitor;
  visitor.setDataset(&dataset);
  visitor.setCamera(cameraAbove(dataset, 256, -256, 1000));
  visitor.setPixelError(1.0f);
  auto info = std::make_shared<LODMeshNode::dataset_info_t>(&dataset);
  LODMeshNode node(0, 0, 1, info);

  float px = 0, py = 0;
  visitor.camera().getPixelProjection(px, py, 1.0f);
  const double r = std::max(px, py) * 1.0 / 1.0; // finest scale 1 m, pixel error 1

  node.setDistance(1e30f);
  EXPECT_NEAR(visitor.computePriority(0, 0, 1, &node), 1.0f, 1e-6);
  // At or inside the reference distance: s = scale(1) / scale(3) = 4.
  for (float d : {0.0f, float(r / 2), float(r)}) {
    node.setDistance(d);
    EXPECT_NEAR(visitor.computePriority(0, 0, 1, &node), 2.0 - 1.0 / 5.0, 1e-5) << d;
  }
  float previous = 2;
  for (float d : {float(r * 2), float(r * 10), float(r * 1000)}) {
    node.setDistance(d);
    const float p = visitor.computePriority(0, 0, 1, &node);
    EXPECT_LT(p, previous);
    EXPECT_GE(p, 1.0f);
    previous = p;
  }
  // A coarser node looks larger at the same distance.
  node.setDistance(float(r * 4));
  EXPECT_GT(visitor.computePriority(0, 0, 0, &node), visitor.computePriority(0, 0, 3, &node));
  // Every priority stays below 2, even for a vanishing pixel error.
  visitor.setPixelError(1e-30f);
  node.setDistance(0);
  EXPECT_LT(visitor.computePriority(0, 0, 0, &node), 2.0f);
  visitor.setDataset(nullptr);
  EXPECT_EQ(visitor.computePriority(0, 0, 0, &node), 1.0f);
}

TEST(LodMeshVisitor, BelowTheMinimumLevelOnlyLeavesRequest) {
  // 6 levels (32 tiles of 64 m); data below the cell (1, 1) of level 2.
  FakeLodDataset dataset(makeHeader(1.0, 32));
  ASSERT_EQ(dataset.store.trunkLevels(), 6u);
  for (unsigned y = 8; y < 16; ++y)
    for (unsigned x = 8; x < 16; ++x)
      dataset.setCellWithAncestors(x, y, 5, 20);
  dataset.setCellWithAncestors(0, 0, 3, 20); // a leaf below the minimum level

  LODMeshVisitor visitor;
  ASSERT_EQ(visitor.minLevel(), 4u); // LODMESH_MIN_LEVEL's default
  visitor.setDataset(&dataset);
  visitor.setPixelError(1.0f);
  // Close above the corner of the data: some nodes are refined, some culled.
  visitor.setCamera(cameraAbove(dataset, 560, -560, 150));
  LODMeshNode root(0, 0, 0, std::make_shared<LODMeshNode::dataset_info_t>(&dataset));
  visitor.descendQuadtree(&root);

  std::set<FakeLodDataset::Cell> requested;
  for (const FakeLodDataset::Request& r : dataset.requests)
    requested.insert(FakeLodDataset::Cell(r.x, r.y, r.level));
  unsigned leaves = 0, inner = 0, unconsidered = 0; // the last two at level 4 and deeper
  forEachNode<LODMeshNode>(&root, [&](LODMeshNode& node) {
    const bool requested_ = requested.count(FakeLodDataset::Cell(node.x(), node.y(), node.level())) != 0;
    switch (node.visitState()) {
    case QuadtreeNode::TakenAsLeaf:
      ++leaves;
      EXPECT_TRUE(requested_) << "leaf at level " << node.level();
      break;
    case QuadtreeNode::TakenAsInner:
      inner += node.level() >= 4;
      EXPECT_EQ(requested_, node.level() >= 4) << "inner node at level " << node.level();
      break;
    default:
      unconsidered += node.level() >= 4;
      EXPECT_EQ(requested_, node.level() >= 4) << "unconsidered node at level " << node.level();
    }
  });
  EXPECT_GT(leaves, 0u);
  EXPECT_GT(inner, 0u);
  EXPECT_GT(unconsidered, 0u);
  for (const FakeLodDataset::Request& r : dataset.requests) {
    EXPECT_GE(r.priority, 1.0f);
    EXPECT_LT(r.priority, 2.0f);
    EXPECT_TRUE(r.async);
    EXPECT_EQ(r.crown, 0u);
  }
  // The lone level-3 leaf was taken and asked for its mesh.
  bool sawLoneLeaf = false;
  for (const FakeLodDataset::Request& r : dataset.requests)
    sawLoneLeaf = sawLoneLeaf || (r.level == 3 && r.x == 0 && r.y == 0);
  EXPECT_TRUE(sawLoneLeaf);
}

TEST(LodMeshVisitor, SmallNodesAreSkippedOnlyWhenViewDependent) {
  FakeLodDataset dataset(makeHeader(1.0, 32));
  dataset.setBB(9, 9, 5, lod_mesh_bb_t{600, -610, 0, 602, -608, 2}); // a 2 m box
  auto info = std::make_shared<LODMeshNode::dataset_info_t>(&dataset);
  for (double altitude : {20000.0, 100.0}) {
    for (bool viewDependent : {false, true}) {
      LODMeshNode node(9, 9, 5, info);
      node.getBV();
      LODMeshVisitor visitor;
      visitor.setDataset(&dataset);
      visitor.setCamera(cameraSouthOf(dataset, 601, -609, 1, altitude, altitude / 10));
      visitor.setViewDependent(viewDependent);
      visitor.setSizeThreshold(1.0f);
      ASSERT_TRUE(visitor.init_descent());
      const float pixels = visitor.getProjectedBBoxHeight(&node);
      const bool tiny = pixels < 1.0f;
      EXPECT_EQ(tiny, altitude > 1000) << pixels;
      EXPECT_EQ(visitor.considerNode(9, 9, 5, &node), !(viewDependent && tiny))
          << altitude << " " << viewDependent;
    }
  }
}

TEST(LodMeshVisitor, ProjectedHeightOfAVerticalEdge) {
  FakeLodDataset dataset;
  // 40 m tall, seen from the side at 500 m with a 60 degree field of view
  // over 256 pixels: about 40 * 256 / (2 tan 30 * 500) = 17.7 pixels.
  dataset.setBB(0, 0, 3, lod_mesh_bb_t{10, -20, 0, 20, -10, 40});
  LODMeshNode node(0, 0, 3, std::make_shared<LODMeshNode::dataset_info_t>(&dataset));
  LODMeshVisitor visitor;
  EXPECT_EQ(visitor.getProjectedBBoxHeight(&node), 0.0f); // no volume yet
  EXPECT_EQ(visitor.getProjectedBBoxHeight(nullptr), 0.0f);
  node.getBV();
  const Camera camera = cameraSouthOf(dataset, 15, -15, 20, 500, 0);
  visitor.setCamera(camera);
  EXPECT_NEAR(visitor.getProjectedBBoxHeight(&node), 40.5 * 256 / (2 * std::tan(M_PI / 6) * 500),
              1.0);
  LODMeshRenderVisitor renderVisitor;
  renderVisitor.setFrameCamera(camera);
  EXPECT_EQ(renderVisitor.getMaxProjectedBBoxHeight(&node), visitor.getProjectedBBoxHeight(&node));
}

TEST(LodMeshRenderVisitor, DrawsWhatTheUpdateTook) {
  FakeLodDataset dataset;
  auto info = std::make_shared<LODMeshNode::dataset_info_t>(&dataset);
  LODMeshRenderVisitor visitor;
  ASSERT_EQ(visitor.minLevel(), 4u);
  visitor.setMinLevel(2);
  LODMeshNode parent(0, 0, 2, info);
  for (unsigned c = 0; c < 4; ++c)
    parent.allocate_child(c);

  struct Case {
    QuadtreeNode::VisitState state;
    bool considered;
  } states[] = {{QuadtreeNode::NotTaken, false},
                {QuadtreeNode::TakenAsLeaf, true},
                {QuadtreeNode::TakenAsInner, true}};
  for (const Case& c : states) {
    parent.setVisitState(c.state);
    EXPECT_EQ(visitor.considerNode(0, 0, 2, &parent), c.considered);
  }

  RenderingOptions options;
  parent.setVisitState(QuadtreeNode::TakenAsLeaf);
  EXPECT_FALSE(visitor.needsRefinement(0, 0, 2, &parent));
  parent.setVisitState(QuadtreeNode::TakenAsInner);
  parent.child(1)->setVisitState(QuadtreeNode::TakenAsLeaf); // its mesh has not arrived
  options.setFlag(RenderingOptions::FlagProgressiveRendering, false);
  visitor.setOptions(options);
  EXPECT_TRUE(visitor.needsRefinement(0, 0, 2, &parent));
  options.setFlag(RenderingOptions::FlagProgressiveRendering, true);
  visitor.setOptions(options);
  EXPECT_FALSE(visitor.needsRefinement(0, 0, 2, &parent)); // draw the parent meanwhile
  EXPECT_TRUE(visitor.needsRefinement(0, 0, 1, &parent));  // below the minimum level
  // Once the taken child's mesh is there, the children are drawn.
  static_cast<LODMeshNode*>(parent.child(1))->requestMesh(1.5f, true);
  *dataset.requests.back().slot = new LODMesh(1, 0, 3);
  EXPECT_TRUE(visitor.needsRefinement(0, 0, 2, &parent));
  // A child that was not taken does not hold the parent back.
  parent.child(2)->setVisitState(QuadtreeNode::NotTaken);
  EXPECT_TRUE(visitor.needsRefinement(0, 0, 2, &parent));

  // A node without mesh draws nothing, and one drawn in place of its
  // children makes the pass incomplete.
  EXPECT_TRUE(visitor.isComplete());
  EXPECT_FALSE(visitor.visitLeafNode(0, 0, 2, &parent));
  EXPECT_FALSE(visitor.isComplete());
  parent.deleteChildren();
  ASSERT_EQ(dataset.releases.size(), 1u);
  delete static_cast<LODMesh*>(dataset.releases[0].instance);
}

TEST(LodMeshRenderer, BothPassesTakeTheMinimumLevelFromTheDatasetsSettings) {
  INIFile settings;
  settings.setString("LODMESH_MIN_LEVEL", "2");
  PipelineContext context(settings);
  LODMeshRenderer renderer;
  EXPECT_EQ(renderer.lodVisitor().minLevel(), 4u); // the default until a dataset comes
  ASSERT_TRUE(renderer.initLODMesh(new LODMeshDataset(&context)));
  EXPECT_EQ(renderer.lodVisitor().minLevel(), 2u);
  EXPECT_EQ(renderer.renderVisitor().minLevel(), 2u);
  settings.setString("LODMESH_MIN_LEVEL", "-3");
  ASSERT_TRUE(renderer.initLODMesh(new LODMeshDataset(&context)));
  EXPECT_EQ(renderer.renderVisitor().minLevel(), 0u);
}
