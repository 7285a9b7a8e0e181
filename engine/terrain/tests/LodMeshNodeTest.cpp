// LOD-mesh nodes: the shared dataset information, bounding volumes, node
// transforms (flat nodes included), resolution, child questions and the
// request and release of meshes.

#include "engine/geodata/geo/NodeTransform.h"
#include "engine/terrain/lodmesh/LODMesh.h"
#include "engine/terrain/lodmesh/LODMeshNode.h"

#include "LodMeshTestFakes.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using lodmeshtest::FakeLodDataset;
using testsupport::LogCapture;

namespace {

// The info keeps a plain pointer to the dataset, so the dataset must be declared before the nodes
// that use it.
LODMeshNode::DatasetInfo infoFor(FakeLodDataset& dataset) {
  return std::make_shared<LODMeshNode::dataset_info_t>(&dataset);
}

// Where the projected point (relative to the origin) lies, relative to the
// info's Cartesian origin.
Vector3<double> expected(const FakeLodDataset& dataset, const LODMeshNode::dataset_info_t& info,
                         double x, double height, double y) {
  // The arguments follow the local axis order x, height, y. The subtraction is done in double,
  // because at Earth-centred distances of several million metres neighbouring floats are up to
  // half a metre apart.
  Vector3<double> c;
  EXPECT_TRUE(dataset.transform().transformProjectedToCartesian(
      Vector2<double>(info.originX + x, info.originY + y), height, c, false));
  return c - Vector3<double>(info.cartesianOriginX, info.cartesianOriginY, info.cartesianOriginZ);
}

bool finite(const Matrix4x4T<float>& m) {
  // One NaN or infinity is enough to fail, as a degenerate axis may spoil a single column.
  for (float v : m.m)
    if (!std::isfinite(v))
      return false;
  return true;
}

} // namespace

TEST(LodMeshNode, DatasetInfoTakesTheGeoreference) {
  FakeLodDataset dataset;
  const LODMeshNode::dataset_info_t info(&dataset);
  EXPECT_EQ(info.dataset, &dataset);
  EXPECT_EQ(info.originX, lodmeshtest::kOriginX);
  EXPECT_EQ(info.originY, lodmeshtest::kOriginY);
  EXPECT_EQ(info.unitScaleX, 1.0);
  EXPECT_EQ(info.unitScaleY, -1.0);
  GeodCoordT<double> g;
  ASSERT_TRUE(dataset.transform().transformProjectedToGeodetic(
      Vector2<double>(info.originX, info.originY), g));
  const Vector3<double> c = dataset.datum().toCartesian(g, 0.0);
  const Vector3<double> origin(info.cartesianOriginX, info.cartesianOriginY,
                               info.cartesianOriginZ);
  // Not equal, because the origin is rounded to float on each axis; the rounding stays well under
  // a metre.
  EXPECT_LT((origin - c).length(), 1.0);
  // Exactly what a float origin holds.
  EXPECT_EQ(double(float(info.cartesianOriginX)), info.cartesianOriginX);
  EXPECT_EQ(double(float(info.cartesianOriginZ)), info.cartesianOriginZ);
}

TEST(LodMeshNode, TransformPlacesLocalCoordinates) {
  FakeLodDataset dataset;
  // The minimum corner first, then the maximum, each as x, y, height.
  dataset.setBB(5, 3, 3, lod_mesh_bb_t{320, -250, 400, 380, -200, 436});
  LODMeshNode node(5, 3, 3, infoFor(dataset));
  // The constructor does not build the transform; create_transform() has to be called first.
  EXPECT_EQ(node.getTransform(), nullptr);
  node.create_transform();
  const RelativeMatrixTransform* transform = node.getTransform();
  ASSERT_NE(transform, nullptr);
  // The large origin is held apart from the matrix, so the matrix needs only small offsets and
  // keeps its float precision.
  EXPECT_TRUE(transform->isRelative());
  const LODMeshNode::dataset_info_t& info = *node.info();
  EXPECT_EQ(transform->getOrigin(),
            Vector3<float>(float(info.cartesianOriginX), float(info.cartesianOriginY),
                           float(info.cartesianOriginZ)));
  // Local (x, height, y) lands where the projection puts it, within a few
  // centimetres over the node (the map is affine, the earth is not).
  for (const Vector3<float>& local :
       {Vector3<float>(320, 400, -250), Vector3<float>(380, 436, -200),
        Vector3<float>(350, 418, -225), Vector3<float>(330, 436, -210)}) {
    // local.y is the height and local.z the projected y, which matches the parameter order of
    // expected().
    const Vector3<double> want = expected(dataset, info, local.x, local.y, local.z);
    const Vector3<float> got = transform->applyTo(local);
    EXPECT_LT((Vector3<double>(got) - want).length(), 0.05) << local.x << " " << local.y;
  }
  // Built once.
  node.create_transform();
  // The same pointer as before, so pointers handed out earlier stay valid.
  EXPECT_EQ(node.getTransform(), transform);
}

TEST(LodMeshNode, FlatAndMissingNodesGetAFiniteTransform) {
  FakeLodDataset dataset;
  // Minimum and maximum height are equal, so dividing by the height extent would give infinities
  // or NaN. The point below has no extent on any axis, and cell (3, 3) has no stored box at all.
  dataset.setBB(1, 1, 2, lod_mesh_bb_t{200, -200, 512.5f, 240, -180, 512.5f}); // flat roof
  dataset.setBB(0, 0, 2, lod_mesh_bb_t{10, -10, 0, 10, -10, 0});               // a point
  struct Case {
    unsigned x, y, level;
    Vector3<float> local;
  } cases[] = {{1, 1, 2, {220, 512.5f, -190}}, {0, 0, 2, {10, 0, -10}}, {3, 3, 2, {0, 0, 0}}};
  for (const Case& c : cases) {
    LODMeshNode node(c.x, c.y, c.level, infoFor(dataset));
    node.create_transform();
    ASSERT_NE(node.getTransform(), nullptr);
    const Matrix4x4T<float>& m = node.getTransform()->getMatrix();
    ASSERT_TRUE(finite(m)) << c.x << "," << c.y;
    // The height axis still points up, one metre per metre.
    const Vector3<double> up(m.m[4], m.m[5], m.m[6]);
    // Elements 4 to 6 are the matrix's second column, the image of the local height axis. Its
    // length must be 1 even where the box gives no height to measure.
    EXPECT_NEAR(up.length(), 1.0, 1e-3);
    const Vector3<double> want = expected(dataset, *node.info(), c.local.x, c.local.y, c.local.z);
    EXPECT_LT((Vector3<double>(node.getTransform()->applyTo(c.local)) - want).length(), 0.05);
  }
}

TEST(LodMeshNode, FailedConversionIsReportedWithoutTimeStamp) {
  FakeLodDataset dataset;
  dataset.setBB(1, 2, 3, lod_mesh_bb_t{0, -100, 0, 50, -50, 10});
  LODMeshNode node(1, 2, 3, infoFor(dataset));
  // Switched only after infoFor(), whose constructor needs working conversions to find the
  // Cartesian origin.
  dataset.useFailingTransform();
  LogCapture log;
  node.create_transform();
  ASSERT_NE(node.getTransform(), nullptr);
  const std::vector<std::string> lines = log.errLines();
  ASSERT_EQ(lines.size(), 4u); // one per point
  // Compared as a whole line, so a time stamp in front would fail here.
  EXPECT_EQ(lines[0], "Error determining LODMeshNode transform in cell 1,2@3");
  // Even with all four points failed, the node gets a usable matrix instead of NaN.
  EXPECT_TRUE(finite(node.getTransform()->getMatrix()));
}

TEST(LodMeshNode, BoundingVolumeWidensTheStoredBox) {
  FakeLodDataset dataset;
  dataset.setBB(2, 1, 2, lod_mesh_bb_t{256, -200, 100, 300, -150, 130});
  LODMeshNode node(2, 1, 2, infoFor(dataset));
  // The volume is not computed until getBV() asks for it.
  EXPECT_FALSE(node.hasBV());
  const BVHex& bv = node.getBV();
  EXPECT_TRUE(node.hasBV());
  const LODMeshNode::dataset_info_t& info = *node.info();
  // Goes by way of latitude and longitude and the datum, without the node's own transform, so the
  // expectation is independent of it.
  auto corner = [&](double x, double y, double h) {
    GeodCoordT<double> g;
    dataset.transform().transformProjectedToGeodetic(
        Vector2<double>(info.originX + x, info.originY + y), g);
    return dataset.datum().toCartesian(g, h);
  };
  // The stored box grows by 0.25 m on every side, heights included: 130 becomes 130.25 and 100
  // becomes 99.75.
  const double x0 = 256 - 0.25, x1 = 300 + 0.25, y0 = -200 - 0.25, y1 = -150 + 0.25;
  // The order of the corners: the top four before the bottom four, within these north before
  // south, and then west before east.
  const Vector3<double> want[8] = {corner(x0, y1, 130.25), corner(x1, y1, 130.25),
                                   corner(x0, y0, 130.25), corner(x1, y0, 130.25),
                                   corner(x0, y1, 99.75),  corner(x1, y1, 99.75),
                                   corner(x0, y0, 99.75),  corner(x1, y0, 99.75)};
  for (int j = 0; j < 8; ++j)
    EXPECT_LT((Vector3<double>(bv[j]) - want[j]).length(), 1.0) << "corner " << j;
  // 300 - 256 = 44 plus a quarter metre at both ends. The vertical edge below is 30 plus the same,
  // 30.5.
  EXPECT_NEAR((Vector3<double>(bv[1]) - Vector3<double>(bv[0])).length(), 44.5, 0.5);
  EXPECT_NEAR((Vector3<double>(bv[0]) - Vector3<double>(bv[4])).length(), 30.5, 0.5);
  // Computed once: a later change of the store is not seen.
  dataset.setBB(2, 1, 2, lod_mesh_bb_t{0, 0, 0, 1, 1, 1});
  EXPECT_EQ(node.getBV()[0], bv[0]);
}

TEST(LodMeshNode, ResolutionAndChildren) {
  FakeLodDataset dataset; // 4 trunk levels, one-metre samples
  dataset.nodes = {{2, 2, 2}, {5, 4, 3}};
  auto info = infoFor(dataset);
  // The resolution doubles with each level above the last trunk level, 3: level 0 gives 1 * 2^3 =
  // 8. Only that last level makes a viable leaf.
  struct Case {
    unsigned level;
    float resolution;
    bool viable;
  } cases[] = {{0, 8, false}, {1, 4, false}, {2, 2, false}, {3, 1, true}};
  for (const Case& c : cases) {
    LODMeshNode node(0, 0, c.level, info);
    EXPECT_EQ(node.getResolution(), c.resolution) << c.level;
    EXPECT_EQ(node.is_viable_leaf(), c.viable) << c.level;
  }
  // Levels 0 and 1 claim all four children without asking.
  LODMeshNode root(0, 0, 0, info);
  EXPECT_TRUE(root.provides_children());
  LODMeshNode one(1, 1, 1, info);
  for (unsigned c = 0; c < 4; ++c)
    EXPECT_TRUE(one.provides_child(c));
  // Neither kind of question reached the dataset, although it holds no nodes at these levels.
  EXPECT_EQ(dataset.nodeQuestions + dataset.childQuestions, 0);
  // From level 2 on the dataset decides.
  LODMeshNode two(2, 2, 2, info);
  EXPECT_TRUE(two.provides_children());
  // Child c is at (2x + (c & 1), 2y + (c >> 1)), so child 1 of (2, 2) is (5, 4).
  EXPECT_TRUE(two.provides_child(1));  // (5, 4, 3)
  EXPECT_FALSE(two.provides_child(0)); // (4, 4, 3)
  LODMeshNode other(3, 3, 2, info);
  EXPECT_FALSE(other.provides_children());
  // One for each provides_children() call on level 2; provides_child() asks about nodes instead.
  EXPECT_EQ(dataset.childQuestions, 2);

  // Allocation does not ask the dataset: (5, 5, 3) is not among its nodes and the child is still
  // made.
  ASSERT_TRUE(two.allocate_child(3));
  auto* child = dynamic_cast<LODMeshNode*>(two.child(3));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->x(), 5u);
  EXPECT_EQ(child->y(), 5u);
  EXPECT_EQ(child->level(), 3u);
  EXPECT_EQ(child->info(), info);
  EXPECT_EQ(child->channel(), 1);
}

TEST(LodMeshNode, InfoLivesAsLongAsItsNodes) {
  FakeLodDataset dataset;
  // A weak pointer watches the info without counting as an owner itself.
  std::weak_ptr<LODMeshNode::dataset_info_t> watch;
  {
    std::unique_ptr<LODMeshNode> root(new LODMeshNode(0, 0, 0, infoFor(dataset)));
    watch = root->info();
    root->allocate_child(0);
    root->allocate_child(2);
    // The root and its two children each hold a share.
    EXPECT_EQ(watch.use_count(), 3);
    root->deleteChildren();
    EXPECT_EQ(watch.use_count(), 1);
    // Leaves a child in place, so the root's destructor has to free it for the info to expire.
    root->allocate_child(1);
  }
  EXPECT_TRUE(watch.expired());
}

TEST(LodMeshNode, RequestsUntilTheMeshArrivesAndReleasesIt) {
  FakeLodDataset dataset;
  {
    LODMeshNode node(3, 4, 5, infoFor(dataset));
    node.requestMesh(1.5f, true);
    // No mesh has arrived yet, so asking again reaches the dataset a second time.
    node.requestMesh(1.25f, false);
    ASSERT_EQ(dataset.requests.size(), 2u);
    const FakeLodDataset::Request& r = dataset.requests[0];
    EXPECT_EQ(r.channel, 1u);
    EXPECT_EQ(r.x, 3u);
    EXPECT_EQ(r.y, 4u);
    EXPECT_EQ(r.level, 5u);
    EXPECT_EQ(r.crown, 0u);
    EXPECT_EQ(r.priority, 1.5f);
    EXPECT_TRUE(r.async);
    EXPECT_FALSE(dataset.requests[1].async);
    // The cache delivers into the slot.
    *r.slot = new LODMesh(3, 4, 5);
    // The node lent its own slot with the request, so what is stored there becomes its mesh
    // without a further call.
    ASSERT_NE(node.getMesh(), nullptr);
    node.requestMesh(1.5f, true);
    // Once the mesh is there, further requests stop at the node.
    EXPECT_EQ(dataset.requests.size(), 2u);
    EXPECT_TRUE(dataset.releases.empty());
  }
  // The node's destructor gave the mesh back, under the channel and cell it was requested with.
  ASSERT_EQ(dataset.releases.size(), 1u);
  EXPECT_EQ(dataset.releases[0].channel, 1u);
  EXPECT_EQ(dataset.releases[0].level, 5u);
  // The fake only records releases, so the test has to delete the mesh itself.
  delete static_cast<LODMesh*>(dataset.releases[0].instance);
  EXPECT_EQ(LODMesh::liveCount(), 0);

  // A dataset without the channel is never asked.
  dataset.channel = -1;
  LODMeshNode orphan(0, 0, 0, infoFor(dataset));
  orphan.requestMesh(1.0f, true);
  // Still the two requests from above: a channel of -1 stops the node before it asks.
  EXPECT_EQ(dataset.requests.size(), 2u);
}
