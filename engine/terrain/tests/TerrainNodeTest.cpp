// Terrain nodes and their shared resource over the in-memory dataset: slot
// counts, one crown level per request, releases finest first, texture
// channels, 2D map mode, children and leaves.

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/terrain/stage/TerrainQuadtreeNode.h"
#include "engine/terrain/stage/TerrainQuadtreeResource.h"
#include "engine/terrain/stage/TerrainSurface.h"
#include "engine/terrain/tests/TerrainNodeTestFakes.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace terrain_test;

namespace {

// Fixture with a fresh dataset holding the channels geometry (index 0) and texturemap (index 1), a
// surface that draws texturemap, and the resource that joins them. Each test builds its own nodes
// on that resource, sets crown levels and delivery on the dataset, and then reads the request and
// release logs.
class TerrainNode : public ::testing::Test {
protected:
  void SetUp() override { makeResource(); }
  // create() hands back a raw pointer that the unique_ptr takes over. The function has to return
  // void because ASSERT_NE leaves it with a plain return on failure.
  void makeResource() {
    resource.reset(TerrainQuadtreeResource::create(&dataset, &surface, "geometry"));
    ASSERT_NE(resource, nullptr);
  }

  // The member order matters: members are destroyed in reverse, so the resource goes before the
  // dataset that its requests and releases are sent to.
  FakeTerrainDataset dataset;
  SingleTexturedTerrainSurface surface{"texturemap"};
  std::unique_ptr<TerrainQuadtreeResource> resource;
};

} // namespace

// requestPatch() tells whether everything wanted was there before the call. The first call
// therefore returns false although the dataset fills the slot during it, and the later calls
// return true without asking again.
TEST_F(TerrainNode, WithoutCrownLevelsOneRequestFillsTheOnlySlot) {
  TerrainQuadtreeNode node(0, 0, 0, resource.get());
  EXPECT_EQ(node.geometryLevels(), 1u);
  EXPECT_EQ(node.textureLevels(0), 1u);
  EXPECT_FALSE(node.hasPatch());
  EXPECT_FALSE(node.requestPatch(1.5f, true));
  ASSERT_EQ(dataset.requestsOf(0).size(), 1u);
  // Copied by value because requestsOf() returns a temporary vector; a reference to its element
  // would dangle after this line.
  const auto request = dataset.requestsOf(0)[0];
  EXPECT_EQ(request.crown, 0u);
  EXPECT_FLOAT_EQ(request.priority, 1.5f);
  EXPECT_TRUE(request.asynchronous);
  EXPECT_TRUE(node.hasPatch());
  EXPECT_TRUE(node.requestPatch(1.5f, true));
  EXPECT_TRUE(node.requestPatch(1.5f, true));
  EXPECT_EQ(dataset.requestsOf(0).size(), 1u);
}

// Two crown levels give three slots, and a finer slot is asked for only once the coarser one has
// arrived. The crown numbers requested here run 0, 0, 1, 2.
TEST_F(TerrainNode, CrownLevelsArriveOneAtATime) {
  dataset.crownLevels["geometry"] = 2;
  TerrainQuadtreeNode node(1, 2, 3, resource.get());
  EXPECT_EQ(node.geometryLevels(), 3u);
  node.requestCrownOffset(2);
  // Holding deliveries back makes the waiting state visible; with delivery at once the second call
  // would already move on to crown 1.
  dataset.deliverAtOnce = false;
  EXPECT_FALSE(node.requestPatch(1, true));
  EXPECT_FALSE(node.requestPatch(1, true)); // the same slot again, not the next one
  ASSERT_EQ(dataset.requestsOf(0).size(), 2u);
  EXPECT_EQ(dataset.requestsOf(0)[1].crown, 0u);
  dataset.deliverPending();
  EXPECT_FALSE(node.requestPatch(1, true));
  EXPECT_EQ(dataset.requestsOf(0).back().crown, 1u);
  dataset.deliverPending();
  EXPECT_FALSE(node.requestPatch(1, true));
  EXPECT_EQ(dataset.requestsOf(0).back().crown, 2u);
  dataset.deliverPending();
  EXPECT_TRUE(node.requestPatch(1, true));
  EXPECT_EQ(node.filledPatchSlots(), 3u);
  // The address stays that of the node, x 1 at level 3, for finer requests too; only the crown
  // number changes.
  EXPECT_EQ(dataset.requestsOf(0).back().x, 1u);
  EXPECT_EQ(dataset.requestsOf(0).back().level, 3u);
}

// Lowering the offset from 2 to 0 must give back slots 2 and 1 and keep slot 0, so that there is
// still a patch to draw.
TEST_F(TerrainNode, ALowerCrownOffsetReleasesTheFinestSlotsFirst) {
  dataset.crownLevels["geometry"] = 2;
  TerrainQuadtreeNode node(0, 0, 0, resource.get());
  node.requestCrownOffset(2);
  // With delivery at once the first three calls fill crowns 0, 1 and 2 and return false, and the
  // fourth finds all slots filled and ends the loop.
  while (!node.requestPatch(1, true)) {
  }
  EXPECT_EQ(node.getPatch(), node.getPatch());
  EXPECT_EQ(node.drawnCrownOffset(), 2u);
  std::vector<void*> slots;
  for (const auto& release : dataset.releases)
    slots.push_back(release.instance);
  // Refining releases nothing, so the two releases counted further down come from the lower offset
  // alone.
  ASSERT_TRUE(slots.empty());

  node.requestCrownOffset(0);
  EXPECT_EQ(node.drawnCrownOffset(), 0u);
  EXPECT_TRUE(node.requestPatch(1, true));
  ASSERT_EQ(dataset.releases.size(), 2u);
  // Slot 2 (crown 2) before slot 1; the instances are the ones delivered for
  // the finer requests.
  EXPECT_EQ(node.filledPatchSlots(), 1u);
  EXPECT_EQ(dataset.n_instances(), 1u); // patch 0 stays
  EXPECT_NE(dataset.releases[0].instance, dataset.releases[1].instance);
}

// Uses the instance pointers to prove the order, which the counts alone can't show: the patch of
// crown 2 goes first, then that of crown 1.
TEST_F(TerrainNode, TheReleaseOrderFollowsTheCrownLevels) {
  dataset.crownLevels["geometry"] = 2;
  TerrainQuadtreeNode node(0, 0, 0, resource.get());
  node.requestCrownOffset(2);
  std::vector<void*> delivered;
  dataset.deliverAtOnce = false;
  // Each turn requests and delivers one slot. getPatch() then returns the finest arrived, so
  // delivered[i] is the instance of crown i.
  for (int i = 0; i < 3; ++i) {
    node.requestPatch(1, true);
    dataset.deliverPending();
    node.requestCrownOffset(2);
    delivered.push_back(node.getPatch());
  }
  node.requestCrownOffset(0);
  node.requestPatch(1, true);
  ASSERT_EQ(dataset.releases.size(), 2u);
  EXPECT_EQ(dataset.releases[0].instance, delivered[2]);
  EXPECT_EQ(dataset.releases[1].instance, delivered[1]);
  EXPECT_EQ(node.getPatch(), delivered[0]);
}

// The level drawn is the smaller of the offset asked for and the finest one that has arrived. With
// offset 3 and crowns 0 and 1 filled it is 1; with offset 0 it drops to 0, although crown 1
// arrived earlier.
TEST_F(TerrainNode, GetPatchTakesTheFinestArrivedUpToTheRequest) {
  dataset.crownLevels["geometry"] = 3;
  TerrainQuadtreeNode node(0, 0, 0, resource.get());
  node.requestCrownOffset(3);
  node.requestPatch(1, true);
  node.requestPatch(1, true);
  EXPECT_EQ(node.filledPatchSlots(), 2u);
  // Called for its effect: drawnCrownOffset() is read after it to see which slot was picked.
  node.getPatch();
  EXPECT_EQ(node.drawnCrownOffset(), 1u);
  node.requestCrownOffset(0);
  node.getPatch();
  EXPECT_EQ(node.drawnCrownOffset(), 0u);
}

// One crown level on texturemap gives two slots for handle 0. The coarsest texture is enough for
// hasTextureMaps(), while requestTextureMaps() stays false until a call finds both slots filled.
TEST_F(TerrainNode, TexturesFollowTheSameRules) {
  dataset.crownLevels["texturemap"] = 1;
  TerrainQuadtreeNode node(0, 0, 1, resource.get());
  EXPECT_EQ(node.textureLevels(0), 2u);
  EXPECT_EQ(node.textureLevels(1), 0u); // a handle without a channel
  EXPECT_FALSE(node.hasTextureMaps());
  node.requestCrownOffset(1);
  EXPECT_FALSE(node.requestTextureMaps(1.25f, true));
  EXPECT_TRUE(node.hasTextureMaps());
  EXPECT_FALSE(node.requestTextureMaps(1.25f, true));
  EXPECT_TRUE(node.requestTextureMaps(1.25f, true));
  ASSERT_EQ(dataset.requestsOf(1).size(), 2u);
  EXPECT_EQ(dataset.requestsOf(1)[1].crown, 1u);

  // Both slots go back in one call, under dataset channel 1, which is texturemap; the surface
  // knows the same channel as handle 0.
  node.releaseTextureMaps();
  EXPECT_FALSE(node.hasTextureMaps());
  EXPECT_EQ(dataset.releases.size(), 2u);
  EXPECT_EQ(dataset.releases[0].channel, 1u);
}

// A node waiting for a texture that can never come would never be complete. A handle without a
// dataset channel therefore counts as satisfied: the request returns true at once and nothing
// reaches the dataset.
TEST_F(TerrainNode, ATextureChannelTheDatasetLacksNeverBlocks) {
  FakeTerrainDataset geometryOnly(0, {"geometry"});
  testsupport::LogCapture log;
  std::unique_ptr<TerrainQuadtreeResource> r(
      TerrainQuadtreeResource::create(&geometryOnly, &surface, "geometry"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(log.count("Channel texturemap not found!"), 1u);
  TerrainQuadtreeNode node(0, 0, 0, r.get());
  EXPECT_TRUE(node.requestTextureMaps(1, true));
  EXPECT_TRUE(node.hasTextureMaps());
  EXPECT_TRUE(geometryOnly.requests.empty());
  node.requestPatch(1, true);
  EXPECT_TRUE(node.isComplete());
}

// The mode is switched on before the node asks for anything. The node then takes the resource's
// shared patch, so even the first requestPatch() returns true and the geometry channel gets no
// request.
TEST_F(TerrainNode, In2DMapModeTheSharedPatchIsThereAtOnce) {
  resource->enable2DMapMode(true);
  TerrainQuadtreeNode node(0, 0, 2, resource.get());
  EXPECT_FALSE(node.hasPatch());
  EXPECT_TRUE(node.requestPatch(1, true));
  EXPECT_TRUE(node.hasPatch());
  EXPECT_EQ(node.getPatch(), resource->get2DPatch());
  EXPECT_TRUE(dataset.requestsOf(0).empty());

  // The box is a 20 m shell around the sphere.
  const BVHex& box = node.getBV();
  const double radius = trDatum::wgs84().getRadius();
  // Corners 0 to 3 are the outer ones and 4 to 7 the inner ones. The dataset's own boxes span
  // heights 0 to 100, so a shell of 10 m either way can't come from them.
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(box[i].length(), i < 4 ? radius + 10 : radius - 10, 1.0) << "corner " << i;
}

// Box and transform come from a single call to the factory, and the node keeps them until
// releaseAll(). The counter stays at 1 over two getBV() calls and one getTransform(), and the next
// getBV() after the release raises it to 2.
TEST_F(TerrainNode, BoxAndTransformAreMadeOnce) {
  TerrainQuadtreeNode node(3, 3, 2, resource.get());
  EXPECT_FALSE(node.hasBV());
  const BVHex& box = node.getBV();
  EXPECT_TRUE(node.hasBV());
  EXPECT_NE(node.getTransform(), nullptr);
  node.getBV();
  EXPECT_EQ(dataset.bb->boxes, 1);
  // Top corners 100 m above the bottom ones.
  EXPECT_NEAR((box[0] - box[4]).length(), 100.0f, 0.5f);
  node.releaseAll();
  EXPECT_FALSE(node.hasBV());
  node.getBV();
  EXPECT_EQ(dataset.bb->boxes, 2);
}

// The dataset has levels 0 to 4 and here a minimum leaf level of 2. A node is a viable leaf only
// from that level on, inside the domain and not discarded.
TEST_F(TerrainNode, ChildrenAndLeavesFollowTheDomain) {
  FakeTerrainDataset minLevel2(2);
  std::unique_ptr<TerrainQuadtreeResource> r(
      TerrainQuadtreeResource::create(&minLevel2, &surface, "geometry"));
  TerrainQuadtreeNode root(0, 0, 0, r.get());
  EXPECT_TRUE(root.provides_children());
  EXPECT_TRUE(root.provides_child(3));
  EXPECT_FALSE(root.is_viable_leaf()) << "above the minimum level";
  TerrainQuadtreeNode deep(5, 6, 4, r.get());
  EXPECT_FALSE(deep.provides_children()) << "the last level";
  EXPECT_TRUE(deep.is_viable_leaf());
  deep.setDiscarded(true);
  EXPECT_FALSE(deep.is_viable_leaf());
  // Level 4 has 16 tiles across, so x runs from 0 to 15 and 40 lies outside.
  TerrainQuadtreeNode outside(40, 0, 4, r.get());
  EXPECT_FALSE(outside.is_viable_leaf());
  // Resolution: 10 m samples at level 4, twice that per level above.
  EXPECT_FLOAT_EQ(deep.getResolution(), 10.0f);
  // Four doublings from level 4 up to level 0: 10 m * 16 = 160 m.
  EXPECT_FLOAT_EQ(root.getResolution(), 160.0f);
}

// The children of (1, 2) at level 1 have x 2 or 3 and y 4 or 5 at level 2, with x varying fastest.
// The comparison checks the order of the questions as well as the set.
TEST_F(TerrainNode, MetaDataIsAskedForTheFourChildrenInOrder) {
  TerrainQuadtreeNode node(1, 2, 1, resource.get());
  EXPECT_TRUE(node.provides_child_meta_data());
  EXPECT_EQ(dataset.bb->metaQuestions,
            (std::vector<CellAddress>{{2, 4, 2}, {3, 4, 2}, {2, 5, 2}, {3, 5, 2}}));
  dataset.bb->metaQuestions.clear();
  dataset.bb->notReady.insert(CellAddress{3, 4, 2});
  EXPECT_FALSE(node.provides_child_meta_data());
  // Two questions: (2, 4, 2) is ready, (3, 4, 2) is not, and the remaining two are not asked.
  EXPECT_EQ(dataset.bb->metaQuestions.size(), 2u) << "stops at the first missing";
}

// Child 3 is the one with both offsets set: x = 2 * 1 + 1 = 3 and y = 2 * 2 + 1 = 5. Its first
// request shows up in the same dataset log, which proves that it uses the parent's resource.
TEST_F(TerrainNode, AllocatedChildrenShareTheResource) {
  TerrainQuadtreeNode node(1, 2, 1, resource.get());
  for (unsigned c = 0; c < 4; ++c)
    ASSERT_TRUE(node.allocate_child(c));
  auto* child = static_cast<TerrainQuadtreeNode*>(node.child(3));
  EXPECT_EQ(child->x(), 3u);
  EXPECT_EQ(child->y(), 5u);
  EXPECT_EQ(child->level(), 2u);
  EXPECT_FALSE(child->requestPatch(1, true));
  EXPECT_EQ(dataset.requestsOf(0).back().x, 3u);
}

// The inner scope ends the node's life before the last check. Its destructor has to return its own
// patches and texture and also take the child with it.
TEST_F(TerrainNode, DeletingANodeGivesEveryInstanceBack) {
  dataset.crownLevels["geometry"] = 1;
  {
    TerrainQuadtreeNode node(0, 0, 0, resource.get());
    node.requestCrownOffset(1);
    node.requestPatch(1, true);
    node.requestPatch(1, true);
    node.requestTextureMaps(1, true);
    ASSERT_TRUE(node.allocate_child(0));
    static_cast<TerrainQuadtreeNode*>(node.child(0))->requestPatch(1, true);
    // Two patches for crowns 0 and 1, one texture, and one patch of the child.
    EXPECT_EQ(dataset.n_instances(), 4u);
  }
  EXPECT_EQ(dataset.n_instances(), 0u);
}

// When the surface changes channel, the node must return the old texture under the old channel
// index, not the one now mapped. The dataset deletes by the channel noted at delivery, so a wrong
// index would show only in the release log.
TEST_F(TerrainNode, ASurfaceOnAnotherChannelSwapsTheTextures) {
  FakeTerrainDataset two(0, {"geometry", "texturemap", "texturemap2", "normalmap"});
  std::unique_ptr<TerrainQuadtreeResource> r(
      TerrainQuadtreeResource::create(&two, &surface, "geometry"));
  TerrainQuadtreeNode node(0, 0, 0, r.get());
  node.requestTextureMaps(1, true);
  ASSERT_EQ(two.requestsOf(1).size(), 1u);

  // Three different channels one after the other: more than the handles.
  for (const char* name : {"texturemap2", "normalmap", "texturemap"}) {
    SingleTexturedTerrainSurface other(name);
    // The handle now maps to another channel. The next requestTextureMaps() must leave the new
    // texture in place, which delivery at once makes possible in a single call.
    r->updateShader(&other);
    node.requestTextureMaps(1, true);
    EXPECT_TRUE(node.hasTextureMaps()) << name;
  }
  // Every texture went back to the channel it came from.
  ASSERT_EQ(two.releases.size(), 3u);
  // The channels used are 1, 2, 3 and then 1 again. The first three textures have been returned
  // and the last one is still held, hence one live instance.
  EXPECT_EQ(two.releases[0].channel, 1u);
  EXPECT_EQ(two.releases[1].channel, 2u);
  EXPECT_EQ(two.releases[2].channel, 3u);
  EXPECT_EQ(two.n_instances(), 1u);
}

// ---------------------------------------------------------------- resource

TEST(TerrainNodeResource, CreateNeedsADatasetAndAGeometryChannel) {
  FakeTerrainDataset dataset;
  testsupport::LogCapture log;
  EXPECT_EQ(TerrainQuadtreeResource::create(nullptr, nullptr, "geometry"), nullptr);
  EXPECT_EQ(TerrainQuadtreeResource::create(&dataset, nullptr, ""), nullptr);
  EXPECT_TRUE(log.errLines().empty());
  EXPECT_EQ(TerrainQuadtreeResource::create(&dataset, nullptr, "elevation"), nullptr);
  EXPECT_EQ(log.count("Channel elevation not found!"), 1u);
  std::unique_ptr<TerrainQuadtreeResource> r(
      TerrainQuadtreeResource::create(&dataset, nullptr, "geometry"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->geometryChannel(), 0u);
  EXPECT_EQ(r->channelIndex(0), TerrainQuadtreeResource::INVALID_CHANNEL_INDEX);
}

// Unlike the geometry channel, a texture channel that can't be found does not stop creation;
// handle 0 just stays invalid, like handle 1, which this surface does not use.
TEST(TerrainNodeResource, AMissingSurfaceChannelLogsOnceAndStaysUnmapped) {
  FakeTerrainDataset dataset;
  SingleTexturedTerrainSurface surface("normalmap");
  testsupport::LogCapture log;
  std::unique_ptr<TerrainQuadtreeResource> r(
      TerrainQuadtreeResource::create(&dataset, &surface, "geometry"));
  EXPECT_EQ(log.count("Channel normalmap not found!"), 1u);
  EXPECT_EQ(r->channelIndex(0), TerrainQuadtreeResource::INVALID_CHANNEL_INDEX);
  EXPECT_EQ(r->channelIndex(1), TerrainQuadtreeResource::INVALID_CHANNEL_INDEX);
}

TEST(TerrainNodeResource, LevelsAtAreCrownLevelsPlusOne) {
  FakeTerrainDataset dataset;
  dataset.crownLevels["texturemap"] = 3;
  SingleTexturedTerrainSurface surface("texturemap");
  std::unique_ptr<TerrainQuadtreeResource> r(
      TerrainQuadtreeResource::create(&dataset, &surface, "geometry"));
  EXPECT_EQ(r->getLevelsAt(0, 0, 0, "texturemap"), 4u);
  // The number is a texture handle, not a dataset channel: handle 0 is texturemap with 3 + 1 = 4
  // levels, while dataset channel 0 is geometry and would give 1.
  EXPECT_EQ(r->getLevelsAt(0, 0, 0, 0u), 4u);
  EXPECT_EQ(r->getLevelsAt(0, 0, 0, "geometry"), 1u);
}

// The patch is made when the mode is first switched on and then kept, so pointers to it stay valid
// when the mode is toggled. Nine by nine vertices make 81, and 8 * 8 cells of two triangles make
// 128.
TEST(TerrainNodeResource, The2DPatchIsANineByNineGrid) {
  FakeTerrainDataset dataset;
  std::unique_ptr<TerrainQuadtreeResource> r(
      TerrainQuadtreeResource::create(&dataset, nullptr, "geometry"));
  EXPECT_EQ(r->get2DPatch(), nullptr);
  r->enable2DMapMode(true);
  TerrainPatch* patch = r->get2DPatch();
  ASSERT_NE(patch, nullptr);
  auto* mesh = patch->mesh();
  EXPECT_EQ(mesh->positionCount(), 81u);
  EXPECT_EQ(patch->n_triangles(), 128u);
  // The first cell has corners 0, 1, 9 and 10 and is split along the edge from 1 to 9, into (0, 9,
  // 1) and (1, 9, 10).
  EXPECT_EQ(mesh->indices()[0], 0);
  EXPECT_EQ(mesh->indices()[1], 9);
  EXPECT_EQ(mesh->indices()[2], 1);
  EXPECT_EQ(mesh->indices()[3], 1);
  EXPECT_EQ(mesh->indices()[4], 9);
  EXPECT_EQ(mesh->indices()[5], 10);
  // Vertex 9 i + j at (i / 8, -j / 8).
  EXPECT_FLOAT_EQ(mesh->positions()[3 * 80], 1.0f);
  // Vertex 80 is i = 8, j = 8 and lies at (1, -1); vertex 10 is i = 1, j = 1 and lies at (0.125,
  // -0.125).
  EXPECT_FLOAT_EQ(mesh->positions()[3 * 80 + 1], -1.0f);
  EXPECT_FLOAT_EQ(mesh->positions()[3 * 10 + 0], 0.125f);
  EXPECT_FLOAT_EQ(mesh->positions()[3 * 10 + 1], -0.125f);
  r->enable2DMapMode(false);
  EXPECT_EQ(r->get2DPatch(), patch) << "switching off keeps the patch";
  r->enable2DMapMode(true);
  EXPECT_EQ(r->get2DPatch(), patch);
}

// The comparison uses the current names and ignores the changed flag. Setting the name already in
// use leaves the flag alone, a new name raises it, and Validate() clears it.
TEST(TerrainNodeSurface, SameChannelsMeansSameNamesInOrder) {
  SingleTexturedTerrainSurface a("texturemap"), b("normalmap"), c("texturemap");
  EXPECT_FALSE(a.usesSameTextureChannels(b));
  EXPECT_TRUE(a.usesSameTextureChannels(c));
  EXPECT_FALSE(a.hasChanged());
  a.setTextureChannelName("texturemap");
  EXPECT_FALSE(a.hasChanged());
  a.setTextureChannelName("normalmap");
  EXPECT_TRUE(a.hasChanged());
  EXPECT_TRUE(a.usesSameTextureChannels(b));
  a.Validate();
  EXPECT_FALSE(a.hasChanged());
}
