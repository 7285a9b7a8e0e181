// Switching between two regions of the sample model with the real renderer,
// collision, navigation and geography services: the Blanca Peak massif and
// the smaller summit region inside it, each a local dataset with its own
// iso ground. The massif leaves the summit's area to it while both are on.
// Also while frames run and the ground is queried on other threads.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/services/ServiceFacets.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/regions/MultiDatasetDynamicRegions.h"
#include "engine/regions/RegionConnectionSink.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"
#include "engine/terrain/stage/Terrain.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

using renderertest::Engine;
using renderertest::sampleConfiguration;
namespace fs = boost::filesystem;

namespace {

const std::string kSampleDir = KORVANE_SAMPLE_DIR;

// Two regions over the sample's local datasets (the massif's copied into
// `persistent`); the summit lies inside the massif. Each region's iso ground is the sample's, under its own prefix.
std::string regionsFile(const fs::path& persistent) {
  const std::string ellipsoid = "ELLIPSOID_UTM = 13\n"
                                "ELLIPSOID_CENTER = (457122.047792147, 4159050.26274858, 3303.15417480469)\n"
                                "ELLIPSOID_LENGTHX = 18837.4693254425\nELLIPSOID_LENGTHY = 23668.6101042077\n"
                                "ELLIPSOID_LENGTHZ = 7035.47875976562\n";
  return "ASSET_PATH = " + persistent.string() + "\n" +
         "[massif]\nNAME = massif\nREGION_NAME = massif\nCOLLECTION_PREFIX = massif_\n"
         "LOCAL_DATASET = " + (persistent / "massif").string() + "\nLOCAL_DATASET_ENCRYPTION = 0\n"
         "TERRAIN_STYLES = summer=texturemap\nCAMERA_POS = (37.49, -105.6, 6200)\nCAMERA_HEADING = 45\n"
         "CAMERA_PITCH = 9\n" + ellipsoid +
         "[summit]\nNAME = summit\nREGION_NAME = summit\nSURROUNDING_NAME = massif\n"
         "COLLECTION_PREFIX = summit_\nLOCAL_DATASET = " + kSampleDir + "/blanca-summit\n"
         "LOCAL_DATASET_ENCRYPTION = 0\nTERRAIN_STYLES = summer=texturemap\n"
         "CAMERA_POS = (37.55, -105.52, 5200)\nCAMERA_HEADING = 60\nCAMERA_PITCH = 12\n" + ellipsoid;
}

class RegionSwitch : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(engine.started) << engine.lastError();
    ASSERT_TRUE(fs::exists(kSampleDir + "/blanca-summit.wb")) << "build the sample_dataset target";
    SubsystemManager& manager = *engine.manager;
    configuration = manager.leaseAPI<ConfigurationAPI>();
    collision = manager.leaseAPI<LegacyCollisionAPI>();
    const fs::path persistent = configuration->getPaths().getPersistentDatasetPath();
    fs::create_directories(persistent / "datasets");
    // Offline regions: their files are complete once the marker is there.
    std::ofstream(persistent / korvaneNet::NetworkCollectionManager::successMarkerName(""));
    // The engine's own dataset is the massif already: the region's is a copy.
    for (const char* extension : {".wb", ".bb"})
      fs::copy_file(kSampleDir + "/blanca" + extension, persistent / (std::string("massif") + extension),
                    fs::copy_option::overwrite_if_exists);
    fs::copy_file(kSampleDir + "/blanca-iso.fld", persistent / "datasets" / "massif_iso1.fld",
                  fs::copy_option::overwrite_if_exists);
    fs::copy_file(kSampleDir + "/blanca-summit-iso.fld", persistent / "datasets" / "summit_iso1.fld",
                  fs::copy_option::overwrite_if_exists);
    const fs::path file = persistent / "regions.ini";
    std::ofstream(file.string()) << regionsFile(persistent);
    configuration->getConfiguration().setString("DYNAMIC_REGIONS_CONFIG_FILE", file.string());

    MultiDatasetDynamicRegions::Services services;
    services.configuration = configuration;
    services.assetLoader = manager.leaseAPI<AssetLoaderAPI>();
    services.navigation = engine.navigation;
    services.languages = std::make_shared<DummyInternationalization>(*INIFile::instance());
    services.collision = collision;
    services.renderer = engine.api;
    services.regionSink = findFacet<RegionConnectionSink>(engine.api);
    services.geography = manager.leaseAPI<GeographyAPI>();
    services.display = engine.display;
    regions = std::make_unique<MultiDatasetDynamicRegions>(services);
    ASSERT_EQ(regions->getRegionCount(), 2u);
    stage = engine.renderer->getTerrainRenderStage();
    engine.api->initializeGLContext();
  }
  void TearDown() override {
    if (regions)
      regions->resetActiveRegion();
  }

  Engine engine{sampleConfiguration("TERRAIN_NAME_0=blanca\n")};
  std::shared_ptr<ConfigurationAPI> configuration;
  std::shared_ptr<LegacyCollisionAPI> collision;
  std::unique_ptr<MultiDatasetDynamicRegions> regions;
  TerrainRenderStage* stage = nullptr;
};

} // namespace

TEST_F(RegionSwitch, TheSummitJoinsOverTheMassifAndLeavesAgain) {
  const unsigned massif = regions->getRegionIndex("massif");
  const unsigned summit = regions->getRegionIndex("summit");
  ASSERT_TRUE(regions->setActiveRegion(massif, nullptr));
  EXPECT_EQ(engine.renderer->regions().collections().regions().size(), 1u);
  Terrain* massifTerrain = stage->getDispatchDatasetTerrain("massif");
  ASSERT_NE(massifTerrain, nullptr);
  engine.api->render();
  EXPECT_EQ(regions->getCurrentSkyStyle(), "summer");

  ASSERT_TRUE(regions->setActiveRegion(summit, nullptr));
  EXPECT_EQ(regions->getActiveRegion(), summit);
  EXPECT_EQ(engine.renderer->regions().collections().regions().size(), 2u);
  ASSERT_NE(stage->getDispatchDatasetTerrain("summit"), nullptr);
  EXPECT_FALSE(massifTerrain->discardPlanes().empty()) << "the massif leaves the summit's area to it";
  // The summit's start camera was set with its connection.
  EXPECT_NEAR(engine.navigation->getHeading(), 60 * 3.14159265 / 180, 1e-3);
  engine.api->render();

  ASSERT_TRUE(regions->setActiveRegion(massif, nullptr));
  EXPECT_EQ(engine.renderer->regions().collections().regions().size(), 1u);
  EXPECT_EQ(stage->getDispatchDatasetTerrain("summit"), nullptr);
  EXPECT_EQ(stage->getDispatchDatasetTerrain("massif"), massifTerrain) << "kept its connection";
  EXPECT_TRUE(massifTerrain->discardPlanes().empty());
  engine.api->render();

  regions->resetActiveRegion();
  EXPECT_TRUE(engine.renderer->regions().collections().regions().empty());
  EXPECT_EQ(stage->getDispatchDatasetTerrain("massif"), nullptr);
}

// The ground's levels come and go with the regions while the render thread
// draws and another thread asks for heights; under ThreadSanitizer this
// must stay clean, and every answer is a height of the model or no ground.
TEST_F(RegionSwitch, RegionsSwitchWhileFramesRunAndHeightsAreQueried) {
  const IsoFieldAPI* ground = collision->getHeightField();
  ASSERT_NE(ground, nullptr);
  std::atomic<bool> done{false};
  std::atomic<int> heights{0};
  std::thread switches([&] {
    for (int i = 0; i < 6; ++i) {
      regions->setActiveRegion(i % 2 == 0 ? "summit" : "massif", nullptr);
      regions->setActiveRegion("massif", nullptr);
    }
    regions->resetActiveRegion();
    done = true;
  });
  std::thread queries([&] {
    while (!done) {
      const float h = ground->getHeightAt(GeodCoordT<float>(37.5775f, -105.4856f), 0.0f, ISO_BILINEAR, false);
      if (std::isfinite(h) && h > 3000 && h < 4500)
        ++heights;
    }
  });
  int frames = 0;
  while (!done || frames < 3) {
    engine.api->render();
    ++frames;
  }
  switches.join();
  queries.join();
  EXPECT_TRUE(engine.renderer->regions().collections().regions().empty());
  EXPECT_GT(heights.load(), 0) << "the engine's own ground stays throughout";
}
