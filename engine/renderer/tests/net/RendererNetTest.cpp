// End to end over the loopback data server: the sample region served as a
// streamed collection (its channels as persistent files, its cells as cell
// answers), opened by the renderer service from the network keys of its
// configuration, streamed and drawn on the offscreen context.

#include "engine/foundation/threading/ProcessExit.h"
#include "engine/foundation/util/Checksum.h"
#include "engine/geodata/quadtree/VersionStore.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/renderer/tests/SampleCollectionServer.h"
#include "engine/streaming/cache/PersistentResourceList.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"
#include "engine/streaming/datasets/NetworkLODMeshDataset.h"
#include "engine/streaming/datasets/NetworkTerrainDataset.h"
#include "engine/streaming/tests/NetworkDatasetTestSupport.h"
#include "engine/streaming/tests/support/DataServer.h"
#include "engine/terrain/lodmesh/LODMeshRenderer.h"
#include "engine/terrain/stage/Terrain.h"
#include "tests/support/GLPixels.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

using renderertest::Engine;
using renderertest::kHeight;
using renderertest::kWidth;
using SampleCollection = renderertest::SampleCollectionServer;
using streamingtest::DataServer;
namespace fs = boost::filesystem;

namespace {

// This is a stem, not a file: ".bb" and "-models.bb" are appended to it below, while the
// collection server gets it bare.
const std::string kSample = std::string(KORVANE_SAMPLE_DIR) + "/blanca";

// Builds the keys that point the engine at the loopback server, with the cache and the persistent
// files in separate directories below dir. The port is read from the server, so the server must
// have been started first. bbFile is a parameter so that a test can damage the terrain's bounding
// boxes alone; the LOD mesh boxes stay those of the sample.
std::string networkConfiguration(const DataServer& server, const fs::path& dir,
                                 const std::string& bbFile = kSample + ".bb") {
  std::ostringstream keys;
  keys << "NETWORK/ACTIVE=1\nNETWORK/SERVER_NAME=127.0.0.1\nNETWORK/SERVER_PORT=" << server.port() << "\n"
       << "NETWORK/SERVER_COLLECTION_ID=coll\nNETWORK/LANGUAGE_ID=en\n"
       << "NETWORK/DISKCACHE_PATH=" << (dir / "cache").string() << "\n"
       << "NETWORK/DATASET_PERSISTENTS=" << (dir / "persistent").string() << "\n"
       << "DATASET_BBNAME=" << bbFile << "\n"
       << "LODMESH_BBNAME=" << kSample << "-models.bb\n"
       // The dataset lists a local file that this machine does not have.
       << "TERRAIN_NAME_0=blanca-offline\n";
  return renderertest::sampleConfiguration(keys.str());
}

// Matches pure blue exactly and ignores alpha: 0,0,255 counts, 0,0,254 does not.
bool isClear(const unsigned char* p) { return p[0] == 0 && p[1] == 0 && p[2] == 255; }

} // namespace

TEST(RendererNet, StreamsAndDrawsTheSampleRegionFromTheDataServer) {
  testsupport::TempDir dir;
  fs::create_directories(dir.path() / "staging");
  DataServer server;
  server.start();
  SampleCollection collection(server, kSample, dir.path() / "staging");
  // The check on received packets further down needs more than ten cells to be there to ask for.
  ASSERT_GT(collection.cells, 10u);

  // The server and its collection are complete before this line, because the engine opens the
  // network collection while it is being constructed; the checks below find it already open.
  Engine engine(networkConfiguration(server, dir.path()), true);
  ASSERT_TRUE(engine.context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
  ASSERT_TRUE(engine.started) << engine.lastError();
  korvaneNet::NetworkCollectionManager* main = engine.renderer->regions().collections().main();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(main->isOpened());
  EXPECT_TRUE(engine.renderer->regions().isNetworkOpened());
  TerrainRenderStage* stage = engine.renderer->getTerrainRenderStage();
  ASSERT_EQ(stage->getTerrainCount(), 1u);
  Terrain* terrain = stage->getDispatchDatasetTerrain("<overview>");
  ASSERT_NE(terrain, nullptr);
  EXPECT_TRUE(stage->isStreamedTerrain(terrain));
  // The collection's LOD meshes get their stage between terrain and shapes.
  std::vector<int> orders;
  for (const auto& info : engine.renderer->stages().list().stages())
    orders.push_back(info.order);
  EXPECT_EQ(orders, (std::vector<int>{5, 20, 30, 70, 75, 100}));
  EXPECT_NE(main->getLODMeshDataset(), nullptr);
  ASSERT_NE(engine.renderer->stages().lodMesh(), nullptr);
  // The cast takes the manager's dataset to its LODMeshDataset base before the pointers are
  // compared. The stage must hold the manager's own object, not a second one opened beside it.
  EXPECT_EQ(engine.renderer->stages().lodMesh()->dataset(), static_cast<LODMeshDataset*>(main->getLODMeshDataset()));
  EXPECT_TRUE(main->checkRequiredPersistents("coll"));

  engine.navigation->setCamera(renderertest::massifCamera(*terrain));
  ASSERT_TRUE(engine.api->enableNetworkStreaming());
  engine.api->initializeGLContext();
  int frames = 0;
  // The condition doubles as the frame loop: each check draws one frame, which lets refinement go
  // on, and the wait ends when nothing is left to refine or to stream. A timeout after 120 seconds
  // shows up in the expectation below, with the number of frames drawn.
  testsupport::waitFor(
      [&] {
        engine.api->render();
        ++frames;
        return !stage->renderingNeedsRefinement() && !engine.api->getNeedsStreaming();
      },
      120.0);
  EXPECT_FALSE(stage->renderingNeedsRefinement()) << "after " << frames << " frames";
  EXPECT_GT(server.receivedCount(), 10u) << "cells came from the server";

  const std::vector<unsigned char> rgba = testsupport::readFrame(*engine.context);
  testsupport::keepFrame(*engine.context, "renderer-streamed");
  // The loops step through bytes, four to a pixel, so terrainPixels is counted apart from i.
  // OpenGL rows start at the bottom, which makes the first third of the buffer the bottom third of
  // the picture: a 4 by 3 frame has 48 bytes, and the first 16 are the 4 pixels of its lowest row.
  long clear = 0, red = 0, blue = 0, terrainPixels = 0;
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    clear += isClear(&rgba[i]);
  // The bottom third: all terrain, textured in earth colours.
  for (std::size_t i = 0; i < rgba.size() / 3; i += 4, ++terrainPixels) {
    red += rgba[i];
    blue += rgba[i + 2];
  }
  // This covers the whole frame, not just the terrain part: no pixel may be left in the clear
  // colour.
  EXPECT_EQ(clear, 0);
  EXPECT_GT(red, blue) << "earth, not sky";
  // The mean red must reach at least 61 of 255, as the division drops the fraction. Nearly black
  // ground with a mean red of 2 and blue of 1 would pass the comparison above but fails here.
  EXPECT_GT(red / terrainPixels, 60);
  const TerrainCoordinates centre = engine.api->getTerrainCoordinates(kWidth / 2, kHeight * 3 / 4, 0);
  EXPECT_GT(centre.latitude, 37.3);
  EXPECT_LT(centre.latitude, 37.9);
  EXPECT_GT(centre.longitude, -105.9);
  EXPECT_LT(centre.longitude, -105.2);
  // UTM zones are 6 degrees wide and count from 180 west: (-105.5 + 180) / 6 is 12.4, which falls
  // in the thirteenth zone.
  EXPECT_EQ(centre.utmZone, 13u);

  // Streaming stops first, then the GL resources go while the context still exists, and the
  // network is shut down last.
  engine.api->disableNetworkStreaming();
  engine.api->deinitializeGLContext();
  engine.renderer->hackyNetworkShutdown();

  // Its provider keeps the renderer to the end of the process; there its
  // connection's threads end before the statics go, whoever still holds it.
  korvaneNet::KorvaneClientProtocol* protocol = main->getClientProtocol();
  ASSERT_NE(protocol, nullptr);
  // The socket thread is still running after the network shutdown above, so its end below is the
  // work of stopAll alone.
  EXPECT_TRUE(protocol->hasSocketThread());
  process_exit::stopAll();
  EXPECT_FALSE(protocol->hasSocketThread());
}

// A damaged local file makes the open fail during start-up. The failure must be logged and leave
// the network closed, while the engine itself still starts.
TEST(RendererNet, AnOpenThatThrowsIsAFailureAndTheServiceStartsWithoutIt) {
  testsupport::TempDir dir;
  fs::create_directories(dir.path() / "staging");
  DataServer server;
  server.start();
  SampleCollection collection(server, kSample, dir.path() / "staging");
  // The collection's bounding boxes cannot be read: its terrain dataset
  // cannot open.
  const fs::path damaged = dir.path() / "damaged.bb";
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the engine reads the file.
  std::ofstream(damaged.string()) << "damaged";
  // Held by pointer so that the capture spans just the engine's construction; the count has to be
  // taken before the reset.
  auto log = std::make_unique<testsupport::LogCapture>();
  Engine engine(networkConfiguration(server, dir.path(), damaged.string()), true);
  const std::size_t opening = log->count("error opening terrain dataset");
  log.reset();
  ASSERT_TRUE(engine.started) << engine.lastError();
  EXPECT_GE(opening, 1u);
  EXPECT_FALSE(engine.renderer->regions().isNetworkOpened());
  // The manager object remains after the failed open and can still be asked for its state.
  EXPECT_FALSE(engine.renderer->regions().collections().main()->isOpened());
  // Nothing to draw, but the service is there.
  EXPECT_EQ(engine.renderer->getTerrainRenderStage()->getTerrainCount(), 0u);
  engine.renderer->hackyNetworkShutdown();
}
