// The renderer service started over the sample region (a local dataset)
// with every service it needs: its stages, settings, display reactions and
// markers, and the way it fails.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/tests/MemoryTrackStorage.h"
#include "engine/streaming/ProxyInformation.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/stages/CompassRenderStage.h"
#include "engine/terrain/stage/LODVisitor.h"
#include "engine/terrain/stage/Terrain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using renderertest::Engine;
using renderertest::sampleConfiguration;

namespace {

// A track manager that keeps its tracks in memory.
// The track manager core as a service of its own: it needs the renderer,
// so it starts after it, and its start attaches it to the renderer.
class TrackManagerProvider : public SubsystemAPIProvider<TrackManagerAPI> {
public:
  TrackManagerProvider()
      : SubsystemAPIProvider<TrackManagerAPI>("TrackManagerAPI", "vanilla",
                                              {"ConfigurationAPI", "KorvaneRendererAPI", "GeographyAPI"}) {}

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<TrackManagerAPI>& out) override {
    SubsystemManager* manager = subsystem->getManager();
    out = std::make_shared<TrackManagerAPI>(manager->leaseAPI<ConfigurationAPI>(),
                                            manager->leaseAPI<KorvaneRendererAPI>(), nullptr, nullptr,
                                            manager->leaseAPI<GeographyAPI>(), nullptr,
                                            std::make_unique<tracktest::MemoryStorage>());
    return true;
  }
};

std::vector<int> stageOrders(const RenderStageKorvaneRenderer& renderer) {
  std::vector<int> orders;
  for (const auto& info : renderer.stages().list().stages())
    orders.push_back(info.order);
  return orders;
}

} // namespace

TEST(RendererService, StartsOnTheSampleRegionWithItsStagesInOrder) {
  Engine engine(sampleConfiguration("TERRAIN_NAME_0=blanca\n"));
  ASSERT_TRUE(engine.started) << engine.lastError();
  ASSERT_TRUE(engine.renderer);
  // Sky box, terrain, shapes, gizmos, compass; no LOD meshes without a
  // collection.
  EXPECT_EQ(stageOrders(*engine.renderer), (std::vector<int>{5, 20, 70, 75, 100}));
  TerrainRenderStage* terrain = engine.renderer->getTerrainRenderStage();
  ASSERT_NE(terrain, nullptr);
  EXPECT_EQ(terrain->getTerrainCount(), 1u);
  EXPECT_NE(terrain->getDispatchDatasetTerrain("<overview>"), nullptr);
  EXPECT_EQ(engine.api->getDefaultRegionName(), "<overview>");
  EXPECT_EQ(LODVisitor::getMinTraversalLevel(), 2u);
  // The configuration names no field of view: the navigation gets 60.
  EXPECT_FLOAT_EQ(engine.api->getVerticalFoV(), 60.0f);
  EXPECT_FALSE(engine.api->isNetworkStreamingEnabled());
  EXPECT_FALSE(engine.api->isNetworkStreamingAvailable());
  // The main collection knows its local dataset.
  ASSERT_NE(engine.renderer->regions().collections().mainData(), nullptr);
  EXPECT_EQ(engine.renderer->regions().collections().mainData()->m_localDatasetNames,
            std::vector<std::string>{"blanca"});
  EXPECT_EQ(engine.renderer->regions().collections().mainData()->m_encipheredFlags, std::vector<bool>{false});
  EXPECT_EQ(engine.renderer->regions().collections().mainData()->m_proxyPort, 0);
}

TEST(RendererService, StartsWithAnEmptyTerrainStageWhenNoDatasetIsNamed) {
  auto log = std::make_unique<testsupport::LogCapture>();
  Engine engine(sampleConfiguration(""));
  const std::size_t noDatasets = log->count("No terrain datasets specified.");
  const std::size_t noShapes = log->count("ShapeRenderStage requires a terrain dataset to initialize.");
  log.reset();
  ASSERT_TRUE(engine.started) << engine.lastError();
  EXPECT_EQ(noDatasets, 1u);
  // Neither the shapefile renderer nor the shape stage.
  EXPECT_EQ(noShapes, 2u);
  // Region datasets may still come: the stage is there, empty.
  EXPECT_EQ(stageOrders(*engine.renderer), (std::vector<int>{5, 20, 75, 100}));
  EXPECT_EQ(engine.renderer->getTerrainRenderStage()->getTerrainCount(), 0u);
}

TEST(RendererService, AMissingLocalDatasetIsLoggedAndLeftOut) {
  testsupport::LogCapture log;
  Engine engine(sampleConfiguration("TERRAIN_NAME_0=nowhere\nTERRAIN_NAME_1=\nTERRAIN_NAME_2=blanca\n"));
  ASSERT_TRUE(engine.started) << engine.lastError();
  EXPECT_EQ(log.count("Local dataset not found: nowhere"), 1u);
  EXPECT_EQ(engine.renderer->regions().collections().mainData()->m_localDatasetNames,
            (std::vector<std::string>{"nowhere", "blanca"}));
  EXPECT_EQ(engine.renderer->getTerrainRenderStage()->getTerrainCount(), 1u);
}

TEST(RendererService, AFailingStartLeavesTheServiceFailedWithItsMessage) {
  testsupport::LogCapture log;
  Engine engine(sampleConfiguration("TERRAIN_NAME_0=blanca\nMIN_NEAR_PLANE=near\n"));
  EXPECT_FALSE(engine.started);
  EXPECT_EQ(engine.lastError(), "Failed to initialize RenderStageKorvaneRenderer");
}

TEST(RendererService, RegistersOneProviderWithItsDependencies) {
  registerKorvaneRendererAPIProviders();
  registerKorvaneRendererAPIProviders();
  std::vector<SubsystemProvider*> found;
  for (SubsystemProvider* p : SubsystemProvider::globalRegistry().listProviders())
    if (p->getSubsystemName() == "KorvaneRendererAPI")
      found.push_back(p);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->getSubsystemFlavor(), "vanilla");
  EXPECT_EQ(found[0]->getDependencies(),
            (std::vector<std::string>{"AssetLoaderAPI", "ConfigurationAPI", "DisplayInformationAPI", "NavigationAPI",
                                      "GeographyAPI", "GeoProcessingAPI", "LegacyCollisionAPI"}));
  EXPECT_EQ(found[0]->getOptionalDependencies(), std::vector<std::string>{"TrackManagerAPI"});
}

TEST(RendererService, OnlyTheTrackManagersStartAttachesIt) {
  Engine engine(sampleConfiguration("TERRAIN_NAME_0=blanca\n"));
  ASSERT_TRUE(engine.started) << engine.lastError();
  SubsystemProvider* provider = nullptr;
  for (SubsystemProvider* p : SubsystemProvider::globalRegistry().listProviders())
    if (p->getSubsystemName() == "KorvaneRendererAPI")
      provider = p;
  ASSERT_NE(provider, nullptr);
  auto subsystem = engine.manager->getSubsystem("KorvaneRendererAPI");
  // Events about other services, and a failed start, change nothing; the
  // lease of a track manager that never started would throw.
  provider->onSubsystemEvent(subsystem, "ShapeDatabaseAPI", Subsystem::DependencyInitialized);
  provider->onSubsystemEvent(subsystem, "TrackManagerAPI", Subsystem::DependencyInitializationFailed);
  EXPECT_EQ(engine.renderer->getTrackManager(), nullptr);
}

TEST(RendererService, RenderFlagsKeepOnlyTheirThreeBits) {
  Engine engine(sampleConfiguration("TERRAIN_NAME_0=blanca\n"));
  ASSERT_TRUE(engine.started) << engine.lastError();
  struct Case {
    unsigned set, get;
  };
  for (const Case& c : {Case{256 | 2048, 256}, Case{1024, 1024}, Case{512 | 256, 768}, Case{0, 0}}) {
    engine.api->setRenderFlags(c.set);
    EXPECT_EQ(engine.api->getRenderFlags(), c.get) << c.set;
  }
  engine.api->setRenderFlags(1024);
  const RenderingOptions& options = engine.renderer->getRenderingOptions();
  EXPECT_TRUE(options.hasFlag(RenderingOptions::FlagSteepIndicator));
  EXPECT_FALSE(options.hasFlag(RenderingOptions::FlagRenderDecorators));
  EXPECT_FALSE(options.hasFlag(RenderingOptions::FlagShadeDecorators));
  engine.api->setPixelError(3.5f);
  EXPECT_FLOAT_EQ(engine.api->getPixelError(), 3.5f);
  engine.api->setVerticalFoV(45);
  EXPECT_FLOAT_EQ(engine.api->getVerticalFoV(), 45.0f);
}

TEST(RendererService, FlagsAndPixelErrorChangeWhileFramesRun) {
  Engine engine(sampleConfiguration("TERRAIN_NAME_0=blanca\n"));
  ASSERT_TRUE(engine.started) << engine.lastError();
  ASSERT_TRUE(engine.context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
  engine.api->initializeGLContext();
  std::atomic<bool> done{false};
  // The interface side changes them from the GUI thread; the frames read
  // them on the render thread.
  std::thread changes([&] {
    for (int i = 0; i < 20; ++i) {
      engine.api->setRenderFlags(i % 2 ? 1024 : 256);
      engine.api->setPixelError(1.0f + float(i % 4));
    }
    done = true;
  });
  int frames = 0;
  while (!done || frames < 3) {
    engine.api->render();
    ++frames;
  }
  changes.join();
  EXPECT_EQ(engine.api->getRenderFlags(), 1024u);
  EXPECT_FLOAT_EQ(engine.api->getPixelError(), 4.0f);
}

TEST(RendererService, ThePixelScaleFollowsTheDisplaysDpi) {
  Engine engine(sampleConfiguration("TERRAIN_NAME_0=blanca\n"), false, 96);
  ASSERT_TRUE(engine.started) << engine.lastError();
  EXPECT_FLOAT_EQ(engine.renderer->getPixelScale(), 0.6f);
  engine.display->setDPI(220, 220);
  EXPECT_FLOAT_EQ(engine.renderer->getPixelScale(), 1.375f);
}

TEST(RendererService, DisplayOrientationsMapToStageCodes) {
  const std::pair<int, unsigned> cases[] = {{0, 3}, {1, 1}, {2, 0}, {3, 2}, {7, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(RenderStageKorvaneRenderer::orientationCode(
                  static_cast<DisplayInformationAPI::DisplayOrientation>(c.first)),
              c.second)
        << c.first;
  Engine engine(sampleConfiguration("TERRAIN_NAME_0=blanca\n"));
  ASSERT_TRUE(engine.started) << engine.lastError();
  ASSERT_NE(engine.renderer->stages().compass().stage(), nullptr);
  engine.renderer->onOrientationChange(DisplayInformationAPI::LandscapeLeft);
  EXPECT_EQ(engine.renderer->stages().compass().stage()->getDisplayOrientation(), 3u);
}

TEST(RendererService, NamedMarkersAreAddedOnceAndRecoloured) {
  Engine engine(sampleConfiguration("TERRAIN_NAME_0=blanca\n"));
  ASSERT_TRUE(engine.started) << engine.lastError();
  const Vector4<float> red(1, 0, 0, 1);
  EXPECT_TRUE(engine.api->addUserPositionMarker("friend", nullptr));
  EXPECT_FALSE(engine.api->addUserPositionMarker("friend", &red));
  EXPECT_FALSE(engine.api->enableUserPositionMarker("stranger", true));
  EXPECT_FALSE(engine.api->isUserPositionMarkerEnabled("stranger"));
  EXPECT_FALSE(engine.api->updateUserPosition("stranger", GeodCoordT<float>(37.5f, -105.5f), 100));
  EXPECT_TRUE(engine.api->updateUserPosition("friend", GeodCoordT<float>(37.5f, -105.5f), 100));
  EXPECT_TRUE(engine.api->enableUserPositionMarker("friend", false));
  EXPECT_FALSE(engine.api->isUserPositionMarkerEnabled("friend"));
  EXPECT_TRUE(engine.api->removeUserPositionMarker("friend"));
  EXPECT_FALSE(engine.api->removeUserPositionMarker("friend"));
}

TEST(RendererService, StreamingSwitchesWithoutAServer) {
  Engine engine(sampleConfiguration("TERRAIN_NAME_0=blanca\n"));
  ASSERT_TRUE(engine.started) << engine.lastError();
  // The main collection exists but never opened: nothing to stream.
  engine.api->disableNetworkStreaming();
  engine.api->interruptConnections();
  EXPECT_TRUE(engine.renderer->regions().collections().regions().empty());
  EXPECT_FALSE(engine.renderer->regions().addOfflineSubTree("unknown", "blanca.wb", 200, false, false));
}

TEST(ClipPlanes, FollowTheStagesAndNeverTurnInsideOut) {
  struct Case {
    bool reported;
    float stagesNear, stagesFar;
    bool in2D;
    float expectedNear, expectedFar;
  };
  const Case cases[] = {
      {false, 3, 20, false, 1, 10000},
      // Far enough: the minimum near plane rules the near side.
      {true, 3, 20000, false, 24, 20200},
      {true, 100, 20000, false, 99, 20200},
      // In 2D the near plane first steps 500 m closer, never below 5.
      {true, 400, 20000, true, 24, 20301},
      // Stages nearer than the minimum near plane: the far plane follows.
      {true, 3, 20, false, 24, 24.24f},
  };
  for (const Case& c : cases) {
    float nearDistance = 0, farDistance = 0;
    RenderStageKorvaneRenderer::clipPlanes(c.reported, c.stagesNear, c.stagesFar, c.in2D, 25, nearDistance,
                                           farDistance);
    EXPECT_FLOAT_EQ(nearDistance, c.expectedNear) << c.stagesNear << " " << c.stagesFar;
    EXPECT_FLOAT_EQ(farDistance, c.expectedFar) << c.stagesNear << " " << c.stagesFar;
    EXPECT_LT(nearDistance, farDistance);
  }
}

TEST(RendererService, ProxiesAreLoggedWithoutTheirCredentials) {
  Engine engine(sampleConfiguration("TERRAIN_NAME_0=blanca\n"));
  ASSERT_TRUE(engine.started) << engine.lastError();
  ProxyInformation proxy;
  proxy.enabled = true;
  proxy.host = "127.0.0.1";
  proxy.port = 3128;
  proxy.authenticate = true;
  proxy.user = "walker";
  proxy.password = "s3cret-word";
  // The connections open disk caches: in a folder of the test's own, not
  // the one the test runs from.
  const testsupport::TempDir caches;
  auto* collection = new korvaneNet::NetworkCollectionManager(false);
  auto* data = new korvaneNet::ClientConnectionData();
  data->m_diskCacheDirectory = (caches / "proxied").string();
  auto log = std::make_unique<testsupport::LogCapture>();
  const bool connected = engine.renderer->regions().connectViaProxy(proxy, collection, data, false);
  const std::string text = log->out() + log->err();
  log.reset();
  EXPECT_TRUE(connected);
  EXPECT_EQ(data->m_proxyHost, "127.0.0.1");
  EXPECT_EQ(data->m_proxyPort, 3128);
  EXPECT_NE(text.find("Connecting to server using 127.0.0.1 and port: 3128"), std::string::npos);
  EXPECT_EQ(text.find("s3cret-word"), std::string::npos);
  delete collection; // its protocol owns the settings
  // Without a proxy the port is 0.
  auto* direct = new korvaneNet::NetworkCollectionManager(false);
  auto* directData = new korvaneNet::ClientConnectionData();
  directData->m_proxyHost = "stale";
  directData->m_proxyPort = 8080;
  directData->m_diskCacheDirectory = (caches / "direct").string();
  EXPECT_TRUE(engine.renderer->regions().connectViaProxy(ProxyInformation(), direct, directData, false));
  EXPECT_EQ(directData->m_proxyHost, "");
  EXPECT_EQ(directData->m_proxyPort, 0);
  delete direct;
}

namespace {

// The warning lines of level 1 a start on the sample writes, with a streaming
// server named, under the given warning threshold; the display allows no
// connection, so nothing is sent to that server. One engine per process.
std::vector<std::string> mainConnectionLines(int threshold) {
  const std::string network = "\n[NETWORK]\nSERVER_NAME = 127.0.0.1\nSERVER_PORT = 9\nSERVER_COLLECTION_ID = alps\n"
                              "HTTP_PROTOCOL = 1\nSTATELESS_PROTOCOL = 0\n";
  const int saved = DEBUG_WARNING_LEVEL;
  DEBUG_WARNING_LEVEL = threshold;
  auto log = std::make_unique<testsupport::LogCapture>();
  Engine engine(sampleConfiguration("TERRAIN_NAME_0=blanca\n") + network);
  std::vector<std::string> lines;
  for (const std::string& line : log->linesContaining(" [w 1] "))
    lines.push_back(line.substr(line.find(" [w 1] ") + 7));
  const std::string all = log->err();
  log.reset();
  DEBUG_WARNING_LEVEL = saved;
  EXPECT_TRUE(engine.started) << engine.lastError() << all;
  return lines;
}

} // namespace

// The main collection's lines name its server, collection and protocols,
// also while no connection is allowed.
TEST(RendererService, TheMainConnectionIsNamedInTheLogWhileNoConnectionIsAllowed) {
  EXPECT_EQ(mainConnectionLines(50),
            (std::vector<std::string>{"Connecting to server: 127.0.0.1:9", "Collection: alps", "Using http-Protocol: 1",
                                      "Using stateless-Protocol: 0", "Connecting without proxy"}));
}

// With the warning threshold at 0 none of them is written.
TEST(RendererService, TheMainConnectionsLinesNeedAWarningThresholdAbove0) {
  EXPECT_EQ(mainConnectionLines(0), std::vector<std::string>{});
}

TEST(RendererService, AConfigurationWithoutKeysHasNoCollection) {
  Engine engine(sampleConfiguration("TERRAIN_NAME_0=blanca\n"));
  ASSERT_TRUE(engine.started) << engine.lastError();
  const INIFile empty;
  const auto made = engine.renderer->regions().initializeDataset(empty);
  EXPECT_EQ(made.first, nullptr);
  EXPECT_EQ(made.second, nullptr);
}

TEST(RendererService, TheTrackManagersStartAttachesIt) {
  Engine engine(sampleConfiguration("TERRAIN_NAME_0=blanca\n"), false, 160,
                [](testsupport::Providers& providers) { providers.add<TrackManagerProvider>(); });
  ASSERT_TRUE(engine.started) << engine.lastError();
  // The start takes the whole group of services: the track manager starts
  // after the renderer, which it needs, and its start attaches it.
  ASSERT_TRUE(engine.manager->getSubsystem("TrackManagerAPI")->isInitialized());
  const std::shared_ptr<TrackManagerAPI> tracks = engine.manager->leaseAPI<TrackManagerAPI>();
  EXPECT_EQ(engine.renderer->getTrackManager(), tracks.get());
}
