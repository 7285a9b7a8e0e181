// The networked terrain dataset against the loopback data server: a small
// local dataset served as a streamed collection, its cells requested by the
// quadtree pipeline, answered by the server or by the disk cache, decoded
// and delivered into the requester's slot.

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/ResourceIdentifier.h"
#include "engine/streaming/cache/DiskCache.h"
#include "engine/streaming/datasets/NetworkTerrainDataset.h"
#include "engine/streaming/tests/NetworkDatasetTestSupport.h"
#include "engine/streaming/tests/support/DataServer.h"
#include "engine/terrain/dataset/TerrainDataset.h"
#include "engine/terrain/patch/TerrainPatch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace korvaneNet;
using streamingtest::Cell;
using streamingtest::DataServer;

namespace {

// Copies the vertex positions, three floats for each, into a vector, so that two patches can be
// compared by value with one check. The patch must have a mesh.
std::vector<float> surface(const TerrainPatch& patch) {
  const float* positions = patch.mesh()->positions();
  return std::vector<float>(positions, positions + 3 * patch.mesh()->positionCount());
}

// Requests one cell in a frame of its own and waits for the frame's end.
TerrainPatch* fetch(GeoReferencedDatasetInterface& dataset, InstanceSlot& slot, const Cell& cell,
                    bool asynchronous = true) {
  // A Cell holds x, y and level in that order.
  const auto [x, y, level] = cell;
  dataset.beginNextRequestFrame();
  EXPECT_TRUE(dataset.getInstance(0, x, y, level, 0, &slot, 1.f, asynchronous));
  testsupport::mustFinish([&] { dataset.syncChannels(); }, "syncChannels");
  // The slot is read only now, because an asynchronous request may fill it at any time up to the
  // end of the frame.
  return slot.as<TerrainPatch>();
}

// Turns a tiny collection on disk into a streamed one: SetUp puts its channel list, headers, index
// trees and geometry cells on the server and connects a protocol to it. The tests then load the
// channel data, open the dataset and start dispatching, in that order. Dispatching has to run
// before a cell is fetched over the network, since it delivers the answers that the frame waits
// for.
class NetworkDatasetNetTest : public ::testing::Test {
protected:
  void SetUp() override {
    ndCrypt::enableEncryption();
    m_collection = streamingtest::makeTinyCollection(m_dir.path());
    // The INIFile instance is shared by the whole process, so the value outlives the test; each
    // SetUp overwrites it with the path for its own collection.
    INIFile::instance()->setString("DATASET_BBNAME", m_collection.bbFile);
    m_server.start();
    m_server.addResource("keep-alive", "message", 1, "");
    // Both channels are announced with the same trunk and crown levels, taken from the local
    // collection.
    const unsigned t = m_collection.trunkLevels, c = m_collection.crownLevels;
    serve("channel_list", "datasets/channel_list",
          streamingtest::channelListPayload({{"geometry", {t, c}}, {"texturemap", {t, c}}}));
    serve("terrain_quadtree_header", "datasets/channel_header_geometry",
          streamingtest::headerPayload(m_collection.geometryHeader));
    serve("terrain_quadtree_header", "datasets/channel_header_texturemap",
          streamingtest::headerPayload(m_collection.textureHeader));
    // Both index trees are built from the geometry cells, so the two channels claim the same
    // nodes. Only the geometry cells themselves are served below.
    const auto present = streamingtest::presentCells(m_collection.geometryCells);
    serve("sparse_index_tree", "node_index_geometry", streamingtest::indexTreePayload(t, present));
    serve("sparse_index_tree", "node_index_texturemap", streamingtest::indexTreePayload(t, present));
    for (const auto& cell : m_collection.geometryCells) {
      const auto [x, y, level] = cell.first;
      serve("cell_request", streamingtest::cellItem(x, y, level), cell.second);
    }
    auto* data = m_server.clientData();
    m_protocol = std::make_shared<KorvaneClientProtocol>(data, true);
    ASSERT_TRUE(m_protocol->connect());
  }
  void TearDown() override {
    // The protocol goes before the cache because it holds a plain pointer to it from useCache().
    m_protocol.reset();
    m_cache.reset();
    m_server.stop();
  }
  // Packs the plain payload the way the tests expect it from a real server, zipped and scrambled.
  // Serving the same type and item again replaces the earlier answer, which the test of the
  // missing index uses to swap the channel list.
  void serve(const std::string& type, const std::string& item, const std::string& plain) {
    m_server.addResource(type, item, 1, DataServer::pack(plain, true, true));
  }
  // Must run before the channel data is loaded if that is to pass through the cache. The protocol
  // gets only a pointer; the fixture keeps the ownership.
  void useCache() {
    m_cache = std::make_unique<DiskCache>(m_dir.path() / "cache", m_dir.path() / "persistent", false);
    m_protocol->setDiskCache(m_cache.get());
  }
  // Counts by item name alone, whatever the request's type. Each comparison adds 0 or 1.
  std::size_t requestsFor(const std::string& item) const {
    std::size_t count = 0;
    for (const auto& packet : m_server.received())
      count += packet.item == item;
    return count;
  }

  testsupport::TempDir m_dir;
  streamingtest::TinyCollection m_collection;
  DataServer m_server;
  std::shared_ptr<KorvaneClientProtocol> m_protocol;
  std::unique_ptr<DiskCache> m_cache;
};

} // namespace

TEST_F(NetworkDatasetNetTest, StreamedCellsMatchTheLocalDataset) {
  m_protocol->loadChannelData();
  NetworkTerrainDataset dataset;
  // Captures the log so that a failed open can show its reason in the test's output.
  testsupport::LogCapture log;
  ASSERT_TRUE(dataset.open(m_protocol)) << log.err();
  ASSERT_TRUE(m_protocol->startDispatch());
  // The same collection read straight from disk gives the expected result for every streamed cell.
  TerrainDataset local;
  ASSERT_TRUE(local.open(m_collection.path));

  // One cell from each of the levels 0, 1 and 2.
  for (const Cell& cell : {Cell(0, 0, 0), Cell(1, 0, 1), Cell(3, 2, 2)}) {
    const auto [x, y, level] = cell;
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + "@" + std::to_string(level));
    EXPECT_TRUE(dataset.hasNode(0u, x, y, level));
    InstanceSlot streamed, read;
    TerrainPatch* patch = fetch(dataset, streamed, cell);
    // The local cell is read synchronously, as no network is involved.
    TerrainPatch* expected = fetch(local, read, cell, false);
    ASSERT_NE(patch, nullptr);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(patch->n_triangles(), expected->n_triangles());
    // Equal triangle counts could still hide wrong coordinates, so the positions are compared
    // float by float.
    EXPECT_EQ(surface(*patch), surface(*expected));
    // A cell is asked for once, even though it passes through several stages before it reaches the
    // slot.
    EXPECT_EQ(requestsFor(streamingtest::cellItem(x, y, level)), 1u);
    // The slots are released in a new frame, not in the one that requested them.
    dataset.beginNextRequestFrame();
    local.beginNextRequestFrame();
    EXPECT_TRUE(dataset.releaseInstance(0, x, y, level, streamed));
    EXPECT_TRUE(local.releaseInstance(0, x, y, level, read));
  }
  // Without a disk cache every cell was a miss.
  EXPECT_TRUE(dataset.needsStreaming());
  // Asking clears the flag: the call before reports the misses, and this one finds nothing new.
  EXPECT_FALSE(dataset.needsStreaming());
}

TEST_F(NetworkDatasetNetTest, NeedsStreamingOnlyAfterADiskCacheMiss) {
  useCache();
  m_protocol->loadChannelData();
  NetworkTerrainDataset dataset;
  ASSERT_TRUE(dataset.open(m_protocol));
  ASSERT_TRUE(m_protocol->startDispatch());
  // Clears the flag, so that what follows depends on the cell requests alone.
  m_protocol->takeNeedsStreaming(); // the channel data came from the server
  EXPECT_FALSE(dataset.needsStreaming());

  const Cell cell(1, 1, 1);
  const std::string item = streamingtest::cellItem(1, 1, 1);
  InstanceSlot first;
  ASSERT_NE(fetch(dataset, first, cell), nullptr);
  EXPECT_TRUE(dataset.needsStreaming());
  EXPECT_FALSE(dataset.needsStreaming());
  // The cell may reach the slot before it is written to the cache. Without this wait the second
  // open could miss it on disk and go to the network again.
  ASSERT_TRUE(testsupport::waitFor(
      [&] { return m_cache->isCached(ResourceIdentifier::fromType("cell_request", item)); }));
  dataset.beginNextRequestFrame();
  EXPECT_TRUE(dataset.releaseInstance(0, 1, 1, 1, first));

  // Opened again, the dataset's cell caches are new: the cell comes from the
  // disk cache, and the network is not needed.
  ASSERT_TRUE(dataset.open(m_protocol));
  InstanceSlot again;
  TerrainPatch* patch = fetch(dataset, again, cell);
  ASSERT_NE(patch, nullptr);
  // The copy from disk has to decode into a real surface, not just into a patch that exists.
  EXPECT_GT(patch->n_triangles(), 0u);
  EXPECT_FALSE(dataset.needsStreaming());
  // Still the single request from the first fetch: the second one never reached the server.
  EXPECT_EQ(requestsFor(item), 1u);
  dataset.beginNextRequestFrame();
  EXPECT_TRUE(dataset.releaseInstance(0, 1, 1, 1, again));
}

TEST_F(NetworkDatasetNetTest, AListedChannelWithoutIndexFailsTheTerrain) {
  // The server lists LOD meshes and sends their header, but no index.
  const unsigned t = m_collection.trunkLevels, c = m_collection.crownLevels;
  // Takes the place of the list from SetUp, so it has to be served before loadChannelData() asks
  // for it.
  serve("channel_list", "datasets/channel_list",
        streamingtest::channelListPayload(
            {{"geometry", {t, c}}, {"texturemap", {t, c}}, {"lod_meshes", {3, 0}}}));
  serve("terrain_quadtree_header", "datasets/channel_header_lod_meshes",
        streamingtest::headerPayload(geodatatest::utmHeader(1, 64, 2, 2, "lod_meshes")));
  testsupport::LogCapture log;
  // The missing index does not stop the loading itself; it is logged here and turns into a failure
  // only when the dataset is opened.
  m_protocol->loadChannelData();
  EXPECT_EQ(log.count("cannot retrieve index tree for channel 'lod_meshes'"), 1u) << log.err();
  NetworkTerrainDataset dataset;
  EXPECT_FALSE(dataset.open(m_protocol));
  EXPECT_EQ(log.count("Error receiving index for channel 'lod_meshes'"), 1u);
  EXPECT_EQ(log.count("INIT FAILED"), 1u);
  // After the failed open the dataset must report itself closed, even though geometry and texture
  // were complete.
  EXPECT_FALSE(dataset.is_open());
}
