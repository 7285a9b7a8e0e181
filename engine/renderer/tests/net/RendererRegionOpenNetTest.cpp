// A region whose server takes the connection and never answers: while its
// collection hangs in the open, the renderer's other callers (the region
// list, the display's switches, the streaming switches) go on at once, and
// an interrupt reaches the hanging collection.

#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"
#include "engine/streaming/tests/support/DataServer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using renderertest::Engine;
using streamingtest::DataServer;
using streamingtest::ServerFaults;

TEST(RendererRegionOpenNet, AHangingRegionOpenHoldsUpNoOtherCallerAndAnInterruptReachesIt) {
  testsupport::TempDir dir;
  DataServer server;
  server.start();
  ServerFaults silent;
  silent.neverAnswer = true;
  server.setFaults(silent);
  Engine engine(renderertest::sampleConfiguration("TERRAIN_NAME_0=blanca\n"));
  ASSERT_TRUE(engine.started) << engine.lastError();

  std::unique_ptr<korvaneNet::ClientConnectionData> data(server.clientData());
  data->m_collectionId = "far";
  data->m_regionName = "far";
  data->m_parentRegionName = "<overview>";
  data->m_diskCacheDirectory = (dir.path() / "cache").string();
  data->m_persistentDirectory = (dir.path() / "persistent").string();
  testsupport::LogCapture log;
  std::atomic<bool> finished{false};
  bool enabled = true;
  std::thread opening([&] {
    enabled = engine.renderer->regions().enableConnection(
        std::make_unique<korvaneNet::NetworkCollectionManager>(true), std::move(data));
    finished = true;
  });
  // The handshake has gone out and waits for its answer.
  const bool asked = server.waitForPackets(1, 60.0);
  EXPECT_TRUE(asked);
  if (asked) {
    EXPECT_TRUE(engine.renderer->regions().collections().regions().empty());
    engine.renderer->onStreamingAllowedChange(false);
    engine.renderer->onConnectionsAllowedChange(false);
    engine.api->disableNetworkStreaming();
    EXPECT_FALSE(finished) << "a caller waited for the hanging open";
    engine.api->interruptConnections();
  }
  opening.join();
  // Its files never arrived: the region is not kept.
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(engine.renderer->regions().collections().regions().empty());
  EXPECT_EQ(engine.renderer->getTerrainRenderStage()->getTerrainCount(), 1u);
}
