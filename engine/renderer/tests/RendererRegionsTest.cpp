// Region collections as the dynamic regions service hands them to the
// renderer: an offline region with a local dataset of its own joins the
// view over its parent, which leaves the region's area to it, and goes
// again; a region that cannot be opened is not kept. Also while frames
// run on the render thread.

#include "engine/foundation/services/ServiceFacets.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/terrain/dataset/DispatchTerrainDataset.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"
#include "engine/terrain/stage/Terrain.h"
#include "engine/terrain/tests/TerrainTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

using renderertest::Engine;
using renderertest::sampleConfiguration;
namespace fs = boost::filesystem;

namespace {

class RendererRegions : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(engine.started) << engine.lastError();
    stage = engine.renderer->getTerrainRenderStage();
    ASSERT_NE(stage, nullptr);
    ASSERT_EQ(stage->getTerrainCount(), 1u);
    planePath = terraintest::writePlane(dir.path(), "plane");
    fs::create_directories(dir.path() / "persistent");
    // An offline region's files are complete once its marker is there.
    std::ofstream(dir.path() / "persistent" / korvaneNet::NetworkCollectionManager::successMarkerName(""));
  }
  // An offline region (no collection id) with one local dataset.
  std::unique_ptr<korvaneNet::ClientConnectionData> offlineRegion(const std::string& name, const std::string& parent) {
    auto data = std::make_unique<korvaneNet::ClientConnectionData>();
    data->m_regionName = name;
    data->m_parentRegionName = parent;
    data->m_persistentDirectory = (dir.path() / "persistent").string();
    data->m_localDatasetNames = {planePath};
    data->m_encipheredFlags = {false};
    return data;
  }

  Engine engine{sampleConfiguration("TERRAIN_NAME_0=blanca\n")};
  testsupport::TempDir dir;
  std::string planePath;
  TerrainRenderStage* stage = nullptr;
};

} // namespace

TEST_F(RendererRegions, AnOfflineRegionJoinsOverItsParentAndGoesAgain) {
  auto owned = std::make_unique<korvaneNet::NetworkCollectionManager>(false);
  korvaneNet::NetworkCollectionManager* collection = owned.get();
  ASSERT_TRUE(engine.renderer->regions().enableConnection(std::move(owned), offlineRegion("plane", "<overview>")));
  EXPECT_EQ(engine.renderer->regions().collections().regions(),
            std::vector<korvaneNet::NetworkCollectionManager*>{collection});
  EXPECT_EQ(stage->getTerrainCount(), 2u);
  Terrain* parent = stage->getDispatchDatasetTerrain("<overview>");
  ASSERT_NE(stage->getDispatchDatasetTerrain("plane"), nullptr);
  EXPECT_FALSE(parent->discardPlanes().empty()) << "the parent leaves the region's area to it";
  EXPECT_TRUE(engine.renderer->regions().selectTextureChannel("plane", "geometry"));
  EXPECT_FALSE(engine.renderer->regions().selectTextureChannel("nowhere", "geometry"));
  // Offline sub-trees join known regions only.
  EXPECT_FALSE(engine.renderer->regions().addOfflineSubTree("nowhere", planePath + ".wb", 200, false, false));

  engine.renderer->regions().disableConnection(collection, "<overview>");
  EXPECT_TRUE(engine.renderer->regions().collections().regions().empty());
  EXPECT_EQ(stage->getTerrainCount(), 1u);
  EXPECT_EQ(stage->getDispatchDatasetTerrain("plane"), nullptr);
  EXPECT_TRUE(parent->discardPlanes().empty());
  // Gone with its region: a second switch-off finds nothing.
  {
    testsupport::LogCapture log;
    engine.renderer->regions().disableConnection(collection, "<overview>");
    EXPECT_EQ(log.count("collection is a region collection"), 1u);
  }
}

TEST_F(RendererRegions, ARegionWithoutAParentSetsNoDiscardRegion) {
  auto owned = std::make_unique<korvaneNet::NetworkCollectionManager>(false);
  korvaneNet::NetworkCollectionManager* collection = owned.get();
  ASSERT_TRUE(engine.renderer->regions().enableConnection(std::move(owned), offlineRegion("plane", "")));
  EXPECT_TRUE(stage->getDispatchDatasetTerrain("<overview>")->discardPlanes().empty());
  engine.renderer->regions().disableConnection(collection, "");
  EXPECT_EQ(stage->getTerrainCount(), 1u);
}

TEST_F(RendererRegions, ARegionThatCannotOpenIsNotKept) {
  auto data = offlineRegion("far", "<overview>");
  // A streamed region whose files never arrived, without connections.
  data->m_collectionId = "far";
  data->m_serverHost = "127.0.0.1";
  data->m_serverPort = 1;
  data->m_diskCacheDirectory = (dir.path() / "cache").string();
  {
    testsupport::LogCapture log;
    EXPECT_FALSE(engine.renderer->regions().enableConnection(
        std::make_unique<korvaneNet::NetworkCollectionManager>(false), std::move(data)));
  }
  EXPECT_TRUE(engine.renderer->regions().collections().regions().empty());
  EXPECT_EQ(stage->getTerrainCount(), 1u);
}

TEST_F(RendererRegions, RegionsAndMarkersComeAndGoWhileFramesRun) {
  engine.api->initializeGLContext();
  std::atomic<bool> done{false};
  // The interface side: regions and markers change from another thread.
  std::thread changes([&] {
    for (int i = 0; i < 8; ++i) {
      auto owned = std::make_unique<korvaneNet::NetworkCollectionManager>(false);
      korvaneNet::NetworkCollectionManager* collection = owned.get();
      if (engine.renderer->regions().enableConnection(std::move(owned), offlineRegion("plane", "<overview>")))
        engine.renderer->regions().disableConnection(collection, "<overview>");
      engine.api->addUserPositionMarker("friend", nullptr);
      engine.api->updateUserPosition("friend", GeodCoordT<float>(37.5f, -105.5f), 3000);
      engine.api->removeUserPositionMarker("friend");
      engine.api->setCompassPosition(10, 10, 50, 50);
    }
    done = true;
  });
  int frames = 0;
  while (!done || frames < 3) {
    engine.api->render();
    ++frames;
  }
  changes.join();
  EXPECT_EQ(stage->getTerrainCount(), 1u);
  EXPECT_TRUE(engine.renderer->regions().collections().regions().empty());
  EXPECT_FALSE(engine.api->isUserPositionMarkerEnabled("friend"));
}

TEST_F(RendererRegions, OfflineSubTreesJoinAndLeaveWithoutTakingTheRegionDown) {
  Terrain* overview = stage->getDispatchDatasetTerrain("<overview>");
  ASSERT_NE(overview, nullptr);
  auto* dispatch = dynamic_cast<DispatchTerrainDataset*>(overview->getDataset());
  ASSERT_NE(dispatch, nullptr);
  ASSERT_EQ(dispatch->datasets().size(), 1u);
  TerrainDatasetInterface* own = dispatch->datasets().front().dataset;
  // As the offline coverage service calls it: found as a facet, under the
  // frame lock. The file's name without its last suffix is the dataset.
  auto* subTrees = findFacet<OfflineSubTreeAPI>(engine.api.get());
  ASSERT_NE(subTrees, nullptr);
  engine.api->beginSynchronization();
  const bool added = subTrees->addOfflineSubTree("<overview>", planePath + ".wb", 200, false, false);
  engine.api->endSynchronization();
  ASSERT_TRUE(added);
  EXPECT_EQ(stage->getTerrainCount(), 1u);
  {
    // Without the frame lock the renderer refuses: a frame could be reading
    // the region's datasets.
    testsupport::LogCapture log;
    EXPECT_FALSE(engine.renderer->regions().removeOfflineSubTree("<overview>", planePath + ".wb"));
    EXPECT_EQ(log.count("An offline sub-tree was removed without the frame lock."), 1u);
  }
  engine.api->beginSynchronization();
  const bool removed = engine.renderer->regions().removeOfflineSubTree("<overview>", planePath + ".wb");
  engine.api->endSynchronization();
  EXPECT_TRUE(removed);
  // The region keeps its own dataset and a terrain over it. The sub-tree
  // outranked it and was the dispatch's first entry, so the terrain may have
  // been made again over what remains.
  EXPECT_EQ(stage->getTerrainCount(), 1u);
  Terrain* after = stage->getDispatchDatasetTerrain("<overview>");
  ASSERT_NE(after, nullptr);
  auto* remaining = dynamic_cast<DispatchTerrainDataset*>(after->getDataset());
  ASSERT_NE(remaining, nullptr);
  ASSERT_EQ(remaining->datasets().size(), 1u);
  EXPECT_EQ(remaining->datasets().front().dataset, own);
  testsupport::LogCapture log;
  EXPECT_FALSE(engine.renderer->regions().removeOfflineSubTree("<overview>", planePath + ".wb"));
}
