// The terrain render stage's bookkeeping of regions, datasets and terrains
// over small local datasets written by the test, on an offscreen context.

#include "engine/render/RenderManager.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/terrain/dataset/DispatchTerrainDataset.h"
#include "engine/terrain/dataset/TerrainDataset.h"
#include "engine/terrain/stage/Terrain.h"
#include "engine/terrain/tests/TerrainTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>

namespace {

// Each test gets an empty stage and three small plane datasets on disk, named a, b and c. The
// stage is handed raw pointers while the fixture keeps ownership, so the datasets have to outlive
// it; the order of the members and of the teardown keeps that rule.
class TerrainStage : public ::testing::Test {
protected:
  // The stage is already constructed by its member initialiser when the context is made here. A
  // failed assertion skips the test body, but TearDown still runs, so it has to cope with a
  // fixture that is only partly set up.
  void SetUp() override {
    context = std::make_unique<korvaneGL::OffscreenGLContext>(64, 64);
    ASSERT_TRUE(context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    for (const char* name : {"a", "b", "c"})
      paths[name] = terraintest::writePlane(dir.path(), name);
  }
  void TearDown() override {
    // The stage goes while the render manager, the context and the owned datasets still exist. The
    // datasets follow later, when the fixture's members are destroyed.
    stage.reset();
    RenderManager::destroyInstance();
    context.reset();
  }
  // An open dataset the test owns, as a streamed collection owns its own.
  TerrainDatasetInterface* own(const std::string& name) {
    auto dataset = std::make_unique<TerrainDataset>();
    // An EXPECT, because gtest's ASSERT macros can't be used in a function that returns a value. A
    // failed open is reported, and the pointer is still returned.
    EXPECT_TRUE(dataset->open(paths[name]));
    owned.push_back(std::move(dataset));
    // The pointer stays good when the vector grows, since only the unique_ptr moves and not the
    // dataset.
    return owned.back().get();
  }
  // Looks the region up afresh on each call, because removing a dataset can rebuild what the
  // terrain draws from. Null means either an unknown region or a terrain over another kind of
  // dataset.
  DispatchTerrainDataset* dispatchOf(const std::string& region) const {
    Terrain* terrain = stage->getDispatchDatasetTerrain(region);
    return terrain ? dynamic_cast<DispatchTerrainDataset*>(terrain->getDataset()) : nullptr;
  }

  testsupport::TempDir dir;
  std::map<std::string, std::string> paths;
  std::unique_ptr<korvaneGL::OffscreenGLContext> context;
  // Filled in the order of the own() calls, so owned[0] is the dataset a test made first.
  std::vector<std::unique_ptr<TerrainDatasetInterface>> owned;
  // Declared last: it goes before the datasets it draws.
  std::unique_ptr<TerrainRenderStage> stage =
      std::make_unique<TerrainRenderStage>("<overview>", "texturemap");
};

} // namespace

TEST_F(TerrainStage, NewerRegionsGetLowerOrdersAndDrawFirst) {
  ASSERT_TRUE(stage->addDispatchDataset("A", own("a"), 0));
  ASSERT_TRUE(stage->addDispatchDataset("B", own("b"), 0));
  ASSERT_TRUE(stage->addDispatchDataset("C", own("c"), 0));
  EXPECT_EQ(stage->getTerrainCount(), 3u);
  // Orders count down from -1 as regions are added, while getTerrain() indexes them in the order
  // of adding: index 0 is A with -1, index 2 is C with -3.
  EXPECT_EQ(stage->terrainOrders(), (std::vector<int>{-1, -2, -3}));
  EXPECT_EQ(stage->getTerrain(0), stage->getDispatchDatasetTerrain("A"));
  EXPECT_EQ(stage->getTerrain(2), stage->getDispatchDatasetTerrain("C"));
  // With three terrains, 3 is the first index past the end; it and a negative index both answer
  // null.
  EXPECT_EQ(stage->getTerrain(3), nullptr);
  EXPECT_EQ(stage->getTerrain(-1), nullptr);
  EXPECT_EQ(stage->getDispatchDatasetTerrain("D"), nullptr);
  EXPECT_EQ(stage->getTerrain(0)->textureChannelName(), "texturemap");
}

TEST_F(TerrainStage, ASecondDatasetJoinsTheRegion) {
  TerrainDatasetInterface* base = own("a");
  ASSERT_TRUE(stage->addDispatchDataset("A", base, 0));
  TerrainDatasetInterface* offline = own("b");
  ASSERT_TRUE(stage->addDispatchDataset("A", offline, 100));
  // The second dataset goes into A's existing terrain, so the count stays at one.
  EXPECT_EQ(stage->getTerrainCount(), 1u);
  ASSERT_NE(dispatchOf("A"), nullptr);
  ASSERT_EQ(dispatchOf("A")->datasets().size(), 2u);
  // Highest priority first.
  EXPECT_EQ(dispatchOf("A")->datasets()[0].dataset, offline);
  EXPECT_EQ(dispatchOf("A")->datasets()[1].dataset, base);
}

TEST_F(TerrainStage, RemovingOneDatasetKeepsTheRestOfTheRegion) {
  // The streamed base with one offline sub-tree: removing the sub-tree must
  // leave the base drawn.
  TerrainDatasetInterface* base = own("a");
  TerrainDatasetInterface* subTree = own("b");
  ASSERT_TRUE(stage->addDispatchDataset("A", base, 0));
  ASSERT_TRUE(stage->addDispatchDataset("A", subTree, 100));
  // Removal by pointer leaves the dataset with its owner; it is freed later through the owned
  // list.
  EXPECT_TRUE(stage->removeDispatchDataset("A", subTree));
  ASSERT_NE(stage->getDispatchDatasetTerrain("A"), nullptr);
  EXPECT_EQ(dispatchOf("A")->datasets().size(), 1u);
  // The base is the dataset the region began with, although its priority of 0 is below the
  // sub-tree's 100.
  EXPECT_EQ(dispatchOf("A")->getBaseDataset(), base);
}

TEST_F(TerrainStage, RemovingTheBaseKeepsTheOtherDatasets) {
  TerrainDatasetInterface* base = own("a");
  TerrainDatasetInterface* second = own("b");
  TerrainDatasetInterface* third = own("c");
  ASSERT_TRUE(stage->addDispatchDataset("A", base, 0));
  ASSERT_TRUE(stage->addDispatchDataset("A", second, 50));
  ASSERT_TRUE(stage->addDispatchDataset("A", third, 100));
  // Priorities 50 and 100 remain, so the one with 100 becomes the new base, even though it was
  // added last.
  EXPECT_TRUE(stage->removeDispatchDataset("A", base));
  ASSERT_NE(dispatchOf("A"), nullptr);
  EXPECT_EQ(stage->getTerrainCount(), 1u);
  // Rebuilt over the highest priority first.
  EXPECT_EQ(dispatchOf("A")->getBaseDataset(), third);
  EXPECT_EQ(dispatchOf("A")->datasets().size(), 2u);
  // The last one takes the region's terrain with it.
  EXPECT_TRUE(stage->removeDispatchDataset("A", second));
  EXPECT_TRUE(stage->removeDispatchDataset("A", third));
  EXPECT_EQ(stage->getDispatchDatasetTerrain("A"), nullptr);
  EXPECT_EQ(stage->getTerrainCount(), 0u);
}

TEST_F(TerrainStage, ANullDatasetRemovesTheWholeRegionAndOthersKeepTheirOrder) {
  ASSERT_TRUE(stage->addDispatchDataset("A", own("a"), 0));
  ASSERT_TRUE(stage->addDispatchDataset("B", own("b"), 0));
  // Kept to show that B's terrain is the same object after A is gone, not one made again.
  Terrain* b = stage->getDispatchDatasetTerrain("B");
  // The stage deletes the datasets of a region it drops as a whole.
  owned[0].release();
  // The cast selects the overload that takes a dataset pointer; the other one takes a file path.
  EXPECT_TRUE(stage->removeDispatchDataset("A", static_cast<TerrainDatasetInterface*>(nullptr)));
  EXPECT_EQ(stage->getTerrainCount(), 1u);
  EXPECT_EQ(stage->getTerrain(0), b);
  // B moves up to index 0 but keeps order -2; orders aren't renumbered when a region goes.
  EXPECT_EQ(stage->terrainOrders(), (std::vector<int>{-2}));
  // An unknown region: nothing changes.
  EXPECT_TRUE(stage->removeDispatchDataset("Z", static_cast<TerrainDatasetInterface*>(nullptr)));
  EXPECT_EQ(stage->getTerrainCount(), 1u);
}

TEST_F(TerrainStage, FileDatasetsAreOpenedAddedAndRemovedByName) {
  // Here the stage opens the files from their paths, so nothing is put in the owned list.
  EXPECT_TRUE(stage->addDispatchDataset("A", paths["a"], 100, false));
  EXPECT_TRUE(stage->addDispatchDataset("A", paths["b"], 100, false));
  EXPECT_FALSE(stage->addDispatchDataset("A", paths["b"], 100, false)) << "one dataset per file";
  EXPECT_FALSE(stage->addDispatchDataset("A", (dir.path() / "missing").string(), 100, false));
  // The repeated path and the missing file left no entry behind.
  EXPECT_EQ(dispatchOf("A")->datasets().size(), 2u);
  EXPECT_TRUE(stage->removeDispatchDataset("A", paths["b"]));
  EXPECT_EQ(dispatchOf("A")->datasets().size(), 1u);
  testsupport::LogCapture log;
  // An unknown file answers false and is logged, whereas an unknown region with a null dataset
  // answers true.
  EXPECT_FALSE(stage->removeDispatchDataset("A", paths["b"]));
  EXPECT_EQ(log.count("Request to remove unknown dataset " + paths["b"]), 1u);
  EXPECT_TRUE(stage->removeDispatchDataset("A", paths["a"]));
  EXPECT_EQ(stage->getTerrainCount(), 0u);
}

TEST_F(TerrainStage, ANullDatasetIsRefused) {
  testsupport::LogCapture log;
  // Null means the whole region when removing, but is refused when adding, and no empty region A
  // is left behind.
  EXPECT_FALSE(stage->addDispatchDataset("A", static_cast<TerrainDatasetInterface*>(nullptr), 0));
  EXPECT_EQ(log.count("dataset for region A is 0 and won't be added!"), 1u);
  EXPECT_EQ(stage->getTerrainCount(), 0u);
}

TEST_F(TerrainStage, EmptyStageAnswers) {
  // Starts at 0 so that FLT_MAX below proves the stage writes the depth even when it returns
  // false.
  float depth = 0;
  EXPECT_FALSE(stage->readZBuffer(10, 10, depth));
  EXPECT_EQ(depth, FLT_MAX);
  EXPECT_EQ(stage->getHighestTerrainResolution(GeodCoordT<float>(47, 9), true), FLT_MAX);
  EXPECT_FALSE(stage->renderingNeedsRefinement());
  EXPECT_TRUE(stage->isGLContextInitialized());
  std::pair<float, float> progress(0, 0);
  EXPECT_FALSE(stage->onReportProgress(progress));
}

TEST_F(TerrainStage, TheFinestResolutionSkipsNothingLocal) {
  ASSERT_TRUE(stage->addDispatchDataset("A", own("a"), 0));
  const Terrain* terrain = stage->getTerrain(0);
  EXPECT_FALSE(stage->isStreamedTerrain(terrain));
  // Outside the data every terrain answers FLT_MAX.
  EXPECT_EQ(stage->getHighestTerrainResolution(GeodCoordT<float>(-60, 100), false), FLT_MAX);
}

TEST_F(TerrainStage, TerrainsAddedIn2DStartIn2D) {
  ASSERT_TRUE(stage->addDispatchDataset("A", own("a"), 0));
  // The switch reaches A, which is already there, and is remembered for B, which is added
  // afterwards.
  stage->enable2DMapRendering(true);
  EXPECT_TRUE(stage->is2DMapRenderingEnabled());
  EXPECT_TRUE(stage->getTerrain(0)->is2DMapRendering());
  ASSERT_TRUE(stage->addDispatchDataset("B", own("b"), 0));
  EXPECT_TRUE(stage->getDispatchDatasetTerrain("B")->is2DMapRendering());
  stage->enable2DMapRendering(false);
  EXPECT_FALSE(stage->getDispatchDatasetTerrain("B")->is2DMapRendering());
}
