// The networked terrain and LOD-mesh datasets over a protocol without a
// network: channel data served by the test, back ends made by the protocol,
// cell answers handed to the protocol as the dispatch thread would.

#include "engine/foundation/ini/INIFile.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/datasets/NetworkChannelData.h"
#include "engine/streaming/cache/DiskCache.h"
#include "engine/streaming/datasets/NetworkLODMeshDataset.h"
#include "engine/streaming/datasets/NetworkTerrainDataset.h"
#include "engine/streaming/tests/NetworkDatasetTestSupport.h"
#include "engine/terrain/patch/TerrainPatch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace korvaneNet;
using streamingtest::Cell;
using testsupport::LogCapture;

namespace {

// Serves the channel data from tables; streaming, never connected.
class ScriptedProtocol : public KorvaneClientProtocol {
public:
  ScriptedProtocol() : KorvaneClientProtocol(new ClientConnectionData(), false) {
    stopNetworkStreaming();
  }
  // shutdown() has to run while this class is still whole: once the base destructor starts, the
  // overrides no longer apply and m_mutex and the tables are gone.
  ~ScriptedProtocol() override { shutdown(); }

  bool receiveChannelList(ChannelList& list) override {
    list = channels;
    return true;
  }
  // Tests provoke a missing header by erasing its table entry; the same goes for index trees
  // below.
  bool receiveChannelHeader(std::string channel, TerrainQuadtreeHeader& header) override {
    auto found = headers.find(channel);
    if (found == headers.end())
      return false;
    header = found->second;
    return true;
  }
  bool receiveIndexTree(std::string channel, IndexTree& tree) override {
    auto found = trees.find(channel);
    if (found == trees.end())
      return false;
    streamingtest::fillIndexTree(tree, found->second.first, found->second.second);
    return true;
  }
  // A null back end makes the dataset skip the channel; otherwise the protocol's own back end is
  // used, so the tests run the real request path.
  std::shared_ptr<MultiChannelIO> createIOBackend(std::string channel) override {
    return refuseBackEnds ? nullptr : KorvaneClientProtocol::createIOBackend(channel);
  }
  // Accepted requests are only recorded; the test answers them.
  bool requestResource(std::string type, std::string item, bool useCache) override {
    // Without acceptRequests the base class decides, and as there is no connection the request is
    // refused.
    if (!acceptRequests)
      return KorvaneClientProtocol::requestResource(type, item, useCache);
    // Requests are recorded while a test's server thread polls requested(), so both sides take the
    // lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requested.push_back(type + "/" + item);
    // True promises an answer: the request stays open until the test calls deliverResource() for
    // it.
    return true;
  }
  std::vector<std::string> requested() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requested;
  }

  // Names and levels are parallel lists and must grow together. The position in them is the
  // channel index that the datasets report.
  void addChannel(const std::string& name, unsigned trunk, unsigned crown) {
    channels.names.push_back(name);
    channels.levels.emplace_back(trunk, crown);
  }

  ChannelList channels;
  std::map<std::string, TerrainQuadtreeHeader> headers;
  // For each channel, the number of levels and the byte of each stored cell.
  std::map<std::string, std::pair<unsigned, std::map<Cell, unsigned char>>> trees;
  bool refuseBackEnds = false;
  bool acceptRequests = false;

private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requested;
};

TerrainQuadtreeHeader lodMeshHeader() {
  TerrainQuadtreeHeader header = geodatatest::utmHeader(1, 64, 2, 2, "lod_meshes");
  header.lodMeshSettings.vertexPoolState = trLodMeshSettings::OFF;
  header.lodMeshSettings.textureFlipV = 1;
  return header;
}

// Gives each test its own small collection on disk and a protocol with empty tables. The INI
// settings are global, so SetUp() names both bounding-box files anew and a test may change them
// without affecting the next test of this fixture.
class NetworkDatasetTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_collection = streamingtest::makeTinyCollection(m_dir.path());
    INIFile::instance()->setString("DATASET_BBNAME", m_collection.bbFile);
    m_lodBBFile = (m_dir.path() / "lod.bb").string();
    LODMeshBBStore store;
    store.init(4, 3, 0);
    // Six different values, so that a mix-up of fields would show; the last one is read back as
    // the maximum height.
    store.setData(0, 0, 0, lod_mesh_bb_t{1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(store.write(m_lodBBFile));
    INIFile::instance()->setString("LODMESH_BBNAME", m_lodBBFile);
  }

  // geometry and texturemap with the plane's cells; lod_meshes when asked.
  void serveTerrain(bool withLodMeshes = false) {
    // Both channels get the same cells. The index trees span the trunk levels only, while the
    // channel list also states the crown levels.
    const unsigned t = m_collection.trunkLevels, c = m_collection.crownLevels;
    const auto cells = streamingtest::presentCells(m_collection.geometryCells);
    m_protocol->addChannel("geometry", t, c);
    m_protocol->addChannel("texturemap", t, c);
    m_protocol->headers["geometry"] = m_collection.geometryHeader;
    m_protocol->headers["texturemap"] = m_collection.textureHeader;
    m_protocol->trees["geometry"] = {t, cells};
    m_protocol->trees["texturemap"] = {t, cells};
    if (withLodMeshes)
      serveLodMeshes();
  }
  void serveLodMeshes() {
    m_protocol->addChannel("lod_meshes", 3, 0);
    m_protocol->headers["lod_meshes"] = lodMeshHeader();
    // Three levels, but only the root cell is stored.
    m_protocol->trees["lod_meshes"] = {3, {{Cell(0, 0, 0), 1}}};
  }
  // Tests fill or trim the tables before calling this. It may be called again after a change, as
  // the header test does.
  std::shared_ptr<KorvaneClientProtocol> loaded() {
    m_protocol->loadChannelData();
    return m_protocol;
  }

  // Members are destroyed in reverse order: first the protocol, then the cache it may point to,
  // and the directory with their files last.
  testsupport::TempDir m_dir;
  streamingtest::TinyCollection m_collection;
  std::string m_lodBBFile;
  std::unique_ptr<DiskCache> m_cache; // outlives the protocol
  std::shared_ptr<ScriptedProtocol> m_protocol = std::make_shared<ScriptedProtocol>();
};

} // namespace

TEST_F(NetworkDatasetTest, OpensFromTheChannelDataInListOrder) {
  serveTerrain(true);
  NetworkTerrainDataset dataset;
  LogCapture log;
  ASSERT_TRUE(dataset.open(loaded())) << log.err();
  EXPECT_TRUE(dataset.is_open());
  EXPECT_EQ(dataset.getProtocol(), m_protocol);
  // The count covers the whole channel list, including lod_meshes, whose index is -1 below.
  EXPECT_EQ(dataset.n_channels(), 3u);
  EXPECT_EQ(dataset.getChannelIndex("geometry"), 0);
  EXPECT_EQ(dataset.getChannelIndex("texturemap"), 1);
  // Listed, but the terrain cannot decode it: no back end, no header, not
  // a word in the log; it still has its index adapter.
  EXPECT_EQ(dataset.getChannelIndex("lod_meshes"), -1);
  EXPECT_EQ(log.count("lod_meshes"), 0u) << log.out() << log.err();
  ASSERT_EQ(dataset.getIndexAdapters().size(), 3u);
  EXPECT_TRUE(dataset.getIndexAdapters()[2].indexTree);
  EXPECT_EQ(log.count("Opened networked channel geometry"), 1u);
  EXPECT_EQ(log.count("Opened networked channel texturemap"), 1u);
  EXPECT_EQ(log.count("NetworkGeoReferencedDataset::open (this == "), 1u);
  EXPECT_EQ(log.count("Reading bounding box file " + m_collection.bbFile + " with " +
                      std::to_string(m_collection.trunkLevels) + " trunk/" +
                      std::to_string(m_collection.crownLevels) + " crown levels"),
            1u);
  EXPECT_NE(dataset.getBBFactory(), nullptr);
  EXPECT_NE(dataset.getGeoRefFactory(), nullptr);
  EXPECT_TRUE(dataset.metaDataCompleted(0, 0, 0));

  // Which cells exist comes from the index trees.
  for (const auto& cell : m_collection.geometryCells) {
    const auto [x, y, level] = cell.first;
    EXPECT_TRUE(dataset.hasNode(0u, x, y, level)) << x << "," << y << "@" << level;
    EXPECT_TRUE(dataset.hasNode("texturemap", x, y, level));
  }
  // Levels count from 0, so trunkLevels is one past the last level of the tree.
  EXPECT_FALSE(dataset.hasNode(0u, 0, 0, m_collection.trunkLevels));
  EXPECT_TRUE(dataset.hasChildren(0u, 0, 0, 0));
  // The last level has nothing below it, whatever cells it holds.
  EXPECT_FALSE(dataset.hasChildren(0u, 0, 0, m_collection.trunkLevels - 1));
  EXPECT_EQ(dataset.crown_levels(0, 0, 0, "geometry"), 0u);
  // An unknown channel name gives 0 and is no error.
  EXPECT_EQ(dataset.crown_levels(0, 0, 0, "nosuchchannel"), 0u);
  EXPECT_EQ(dataset.crown_levels(0, 0, 0, "lod_meshes"), 0u);

  // Closing drops the protocol and the factories, and cell queries then answer false.
  dataset.close();
  EXPECT_FALSE(dataset.is_open());
  EXPECT_EQ(dataset.getBBFactory(), nullptr);
  EXPECT_EQ(dataset.getProtocol(), nullptr);
  EXPECT_FALSE(dataset.hasNode(0u, 0, 0, 0));
}

TEST_F(NetworkDatasetTest, OpenNeedsAStreamingProtocolAndLeavesAnOpenDatasetAlone) {
  serveTerrain();
  NetworkTerrainDataset dataset;
  EXPECT_FALSE(dataset.open(std::shared_ptr<KorvaneClientProtocol>()));
  EXPECT_FALSE(dataset.open(m_collection.path)); // no files for these
  EXPECT_FALSE(dataset.is_open());
  EXPECT_FALSE(dataset.needsStreaming());

  ASSERT_TRUE(dataset.open(loaded()));
  // Built with the same arguments as ScriptedProtocol's base, but without its
  // stopNetworkStreaming() call and without loaded channel data; the assertion makes sure that it
  // does not stream.
  auto idle = std::make_shared<KorvaneClientProtocol>(new ClientConnectionData(), false);
  ASSERT_FALSE(idle->isStreaming());
  // The refusal must come before anything is closed: the dataset keeps its old protocol, factories
  // and channels.
  EXPECT_FALSE(dataset.open(idle));
  EXPECT_TRUE(dataset.is_open());
  EXPECT_EQ(dataset.getProtocol(), m_protocol);
  EXPECT_NE(dataset.getBBFactory(), nullptr);
  EXPECT_EQ(dataset.n_channels(), 2u);

  // Opening again closes first and ends as open as before.
  ASSERT_TRUE(dataset.open(m_protocol));
  EXPECT_TRUE(dataset.is_open());
  EXPECT_EQ(dataset.n_channels(), 2u);
}

// The children of (x, y, level) are at 2x and 2x+1, 2y and 2y+1, one level down, so (1, 2, 3) has
// x 2 to 3 and y 4 to 5 on level 4. Storing one child at a time catches a check that looks at only
// some of the four.
TEST_F(NetworkDatasetTest, ChildrenAreFoundWhicheverChildExists) {
  // The cell (1, 2, 3) and one of its four children at a time.
  const Cell children[] = {Cell(2, 4, 4), Cell(3, 4, 4), Cell(2, 5, 4), Cell(3, 5, 4)};
  NetworkLODMeshDataset dataset;
  for (const Cell& child : children) {
    const auto [x, y, level] = child;
    auto protocol = std::make_shared<ScriptedProtocol>();
    protocol->addChannel("lod_meshes", 6, 0);
    protocol->headers["lod_meshes"] = lodMeshHeader();
    protocol->trees["lod_meshes"] = {6, {{Cell(1, 2, 3), 1}, {child, 1}}};
    protocol->loadChannelData();
    ASSERT_TRUE(dataset.open(protocol));
    EXPECT_TRUE(dataset.hasChildren(0u, 1, 2, 3)) << x << "," << y;
    EXPECT_TRUE(dataset.hasNode(0u, x, y, level));
    // The neighbour's children would be x 0 to 1 and y 4 to 5, and none of them is stored.
    EXPECT_FALSE(dataset.hasChildren(0u, 0, 2, 3));
    EXPECT_FALSE(dataset.hasChildren(0u, x, y, level));
    // Here the children would have the same x and y as the stored child but on level 3, so a query
    // that mixes up levels would be caught.
    EXPECT_FALSE(dataset.hasChildren(0u, 1, 2, 2));
  }
}

// A channel without a back end is only skipped, one log line each; the open fails because no
// channel is left.
TEST_F(NetworkDatasetTest, WhenEveryBackEndFailsTheInitFails) {
  serveTerrain();
  m_protocol->refuseBackEnds = true;
  NetworkTerrainDataset dataset;
  LogCapture log;
  EXPECT_FALSE(dataset.open(loaded()));
  EXPECT_EQ(log.count("Error opening channel geometry. Skipping!"), 1u) << log.err();
  EXPECT_EQ(log.count("Error opening channel texturemap. Skipping!"), 1u);
  EXPECT_EQ(log.count("INIT FAILED"), 1u);
  // A failed open must leave the dataset as if closed, without holding on to the protocol.
  EXPECT_FALSE(dataset.is_open());
  EXPECT_EQ(dataset.getProtocol(), nullptr);
}

TEST_F(NetworkDatasetTest, AnEmptyChannelListOpensNothing) {
  NetworkTerrainDataset dataset;
  LogCapture log;
  EXPECT_FALSE(dataset.open(loaded()));
  EXPECT_EQ(log.count("INIT FAILED"), 1u);
  EXPECT_FALSE(dataset.is_open());
}

TEST_F(NetworkDatasetTest, EveryListedChannelNeedsAnIndex) {
  // The terrain has no back end for "lod_meshes", yet without its index
  // the terrain fails too.
  serveTerrain(true);
  m_protocol->trees.erase("lod_meshes");
  NetworkTerrainDataset dataset;
  LogCapture log;
  EXPECT_FALSE(dataset.open(loaded()));
  EXPECT_EQ(log.count("Error receiving index for channel 'lod_meshes'"), 1u) << log.err();
  EXPECT_EQ(log.count("INIT FAILED"), 1u);
  EXPECT_FALSE(dataset.is_open());
  // The adapters of geometry and texturemap must not remain either, although their trees are
  // valid.
  EXPECT_TRUE(dataset.getIndexAdapters().empty());
  EXPECT_EQ(dataset.getBBFactory(), nullptr);
}

TEST_F(NetworkDatasetTest, AHeaderIsNeededOnlyWhereThereIsABackEnd) {
  serveTerrain(true);
  m_protocol->headers.erase("lod_meshes");
  {
    // The scope closes the first dataset before the texture's header is taken away and the channel
    // data is loaded again.
    NetworkTerrainDataset dataset;
    LogCapture log;
    EXPECT_TRUE(dataset.open(loaded())) << log.err();
    EXPECT_EQ(log.count("Error receiving header"), 0u);
  }
  // The terrain does decode this channel, so here the missing header fails the whole open, even
  // though geometry is complete.
  m_protocol->headers.erase("texturemap");
  NetworkTerrainDataset dataset;
  LogCapture log;
  EXPECT_FALSE(dataset.open(loaded()));
  EXPECT_EQ(log.count("Error receiving header for channel texturemap"), 1u) << log.err();
  EXPECT_EQ(log.count("INIT FAILED"), 1u);
  EXPECT_FALSE(dataset.is_open());
}

TEST_F(NetworkDatasetTest, BoundingBoxesThatDoNotFitCloseTheTerrain) {
  // The trunkOffset is added to the level count in the channel list only. The index tree and the
  // file keep the real count, so in the last case the bounding boxes are what fails.
  struct Case {
    const char* what;
    std::string file;
    unsigned trunkOffset;
  };
  const Case cases[] = {
      {"no file named", "", 0},
      {"a file that is not there", (m_dir.path() / "missing.bb").string(), 0},
      {"levels other than the channel list's", m_collection.bbFile, 1},
  };
  for (const Case& c : cases) {
    auto protocol = std::make_shared<ScriptedProtocol>();
    protocol->addChannel("geometry", m_collection.trunkLevels + c.trunkOffset, m_collection.crownLevels);
    protocol->headers["geometry"] = m_collection.geometryHeader;
    protocol->trees["geometry"] = {m_collection.trunkLevels,
                                   streamingtest::presentCells(m_collection.geometryCells)};
    protocol->loadChannelData();
    // The file name is read from the INI settings during open(), so it has to be set first.
    INIFile::instance()->setString("DATASET_BBNAME", c.file);
    NetworkTerrainDataset dataset;
    LogCapture log;
    EXPECT_FALSE(dataset.open(protocol)) << c.what;
    EXPECT_EQ(log.count("Error initialising BB factory."), 1u) << c.what << log.err();
    EXPECT_EQ(log.count("INIT FAILED"), 1u) << c.what;
    EXPECT_FALSE(dataset.is_open()) << c.what;
    EXPECT_EQ(dataset.getBBFactory(), nullptr) << c.what;
    EXPECT_EQ(dataset.n_channels(), 0u) << c.what;
    EXPECT_EQ(dataset.getProtocol(), nullptr) << c.what;
  }
}

TEST_F(NetworkDatasetTest, NeedsStreamingReportsEachMissOnce) {
  serveTerrain();
  NetworkTerrainDataset dataset;
  ASSERT_TRUE(dataset.open(loaded()));
  // Clears whatever loading and opening have noted, so that the miss below is the only one
  // counted.
  m_protocol->takeNeedsStreaming();
  EXPECT_FALSE(dataset.needsStreaming());
  // Without a disk cache every cell request is a miss; unconnected, it
  // goes nowhere, but the protocol has noted it.
  dataset.beginNextRequestFrame();
  InstanceSlot slot;
  // True means that the request was taken on, not that the cell is there; the slot stays empty.
  ASSERT_TRUE(dataset.getInstance(0, 0, 0, 0, 0, &slot, 1.f, true));
  // The request goes out at the end of the frame and is refused.
  testsupport::mustFinish([&] { dataset.syncChannels(); }, "syncChannels");
  EXPECT_EQ(slot, nullptr);
  // Asking also resets the note, so the two calls after this one answer false until there is a new
  // miss.
  EXPECT_TRUE(dataset.needsStreaming());
  EXPECT_FALSE(dataset.needsStreaming());
  EXPECT_FALSE(dataset.needsStreaming());
}

TEST_F(NetworkDatasetTest, AnsweredCellsReachTheSlotAlsoAfterOpeningAgain) {
  serveTerrain();
  // Requests must be accepted here, or they would be refused before the server thread could answer
  // them.
  m_protocol->acceptRequests = true;
  NetworkTerrainDataset dataset;
  ASSERT_TRUE(dataset.open(loaded()));
  // Opening again leaves the first back ends behind; they must not take
  // the answers meant for the new ones.
  ASSERT_TRUE(dataset.open(m_protocol));
  // Cell x 1, y 0 on level 1, the same one that getInstance() asks for on channel 0 below.
  const std::string item = streamingtest::cellItem(1, 0, 1);
  const std::string& blob = m_collection.geometryCells.at(Cell(1, 0, 1));

  dataset.beginNextRequestFrame();
  InstanceSlot slot;
  ASSERT_TRUE(dataset.getInstance(0, 1, 0, 1, 0, &slot, 1.f, true));
  // The request goes out at the end of the frame; the answer comes from
  // another thread, as from the dispatch thread.
  bool delivered = false;
  // Started before syncChannels(), which sends the request and waits on this thread. The server
  // waits until the request is recorded, so the answer cannot come before it.
  std::thread server([&] {
    if (testsupport::waitFor([&] { return m_protocol->requested().size() == 1; }))
      // Plain bytes, delivered as such: whether descrambling is on depends
      // on which tests ran before in this process.
      delivered = m_protocol->deliverResource(
          "cell_request", item, 0, utils::ByteBuffer::copyOf(blob.data(), unsigned(blob.size())), 0);
  });
  testsupport::mustFinish([&] { dataset.syncChannels(); }, "syncChannels");
  // Joining first makes it safe to read delivered, a plain bool written by the other thread.
  server.join();
  EXPECT_TRUE(delivered);
  // Exactly one request: the back ends of the first open() must not send another for the same
  // cell.
  ASSERT_EQ(m_protocol->requested().size(), 1u);
  EXPECT_EQ(m_protocol->requested()[0], "cell_request/" + item);
  auto* patch = slot.as<TerrainPatch>();
  ASSERT_NE(patch, nullptr);
  EXPECT_GT(patch->n_triangles(), 0u);
  dataset.beginNextRequestFrame();
  // Released with the same channel and cell as in getInstance(), in a frame of its own.
  EXPECT_TRUE(dataset.releaseInstance(0, 1, 0, 1, slot));
}

TEST_F(NetworkDatasetTest, LodMeshesOpenWithTheirOwnBoundingBoxes) {
  serveTerrain(true);
  NetworkLODMeshDataset dataset;
  LogCapture log;
  ASSERT_TRUE(dataset.open(loaded())) << log.err();
  // Only the channel it decodes.
  EXPECT_EQ(dataset.getChannelIndex("lod_meshes"), 2);
  EXPECT_EQ(dataset.getChannelIndex("geometry"), -1);
  EXPECT_EQ(log.count("Opened networked channel lod_meshes"), 1u);
  EXPECT_EQ(log.count("Opened networked channel geometry"), 0u);
  EXPECT_EQ(dataset.getIndexAdapters().size(), 3u);
  EXPECT_TRUE(dataset.hasNode(2u, 0, 0, 0));
  EXPECT_FALSE(dataset.hasNode(2u, 0, 0, 1));
  Vector2<float> minXY, maxXY;
  float minHeight = 0, maxHeight = 0;
  ASSERT_TRUE(dataset.getBBStore()->getMinMax(0, 0, 0, minXY, minHeight, maxXY, maxHeight));
  // The last value that SetUp() stored for the root cell.
  EXPECT_EQ(maxHeight, 6.f);

  // A bounding-box file that does not read: the dataset stays closed and
  // the old extents are gone.
  INIFile::instance()->setString("LODMESH_BBNAME", (m_dir.path() / "nothing.bb").string());
  LogCapture again;
  EXPECT_FALSE(dataset.open(m_protocol));
  EXPECT_EQ(again.count("Error reading LOD mesh bounding box information."), 1u) << again.err();
  EXPECT_EQ(again.count("INIT FAILED"), 1u);
  EXPECT_FALSE(dataset.is_open());
  // The same query succeeded above. The store object is still there after the failed open but
  // holds nothing for the cell.
  EXPECT_FALSE(dataset.getBBStore()->getMinMax(0, 0, 0, minXY, minHeight, maxXY, maxHeight));
}

TEST_F(NetworkDatasetTest, AVersionStoreOfTwentyTrunkLevelsAnswersForItsChannel) {
  // The persistent files hold the geometry's version store, as a
  // synchronised collection's do; the texture keeps its index tree.
  m_cache = std::make_unique<DiskCache>(m_dir.path() / "cache", m_dir.path() / "persistent", false);
  m_protocol->setDiskCache(m_cache.get());
  VersionStore store;
  // Trunk levels 0 to 19 and crown levels 20 to 22, far more than the small collection has; the
  // answers below must follow the store.
  store.getQuadtree()->init(4, 20, 3);
  // Level 19 is 524288 cells wide, so these coordinates fit there, and they would be off the grid
  // on level 18 with its 262144.
  store.getQuadtree()->setData(300000, 200000, 19, 4);
  // 0xFFFF marks a cell without a revision, so hasNode() must deny this one.
  store.getQuadtree()->setData(2, 3, 2, 0xFFFF);
  const boost::filesystem::path file = m_cache->getPersistentPath("datasets/geometry.qversion");
  boost::filesystem::create_directories(file.parent_path());
  ASSERT_TRUE(store.write(file));
  serveTerrain();
  // Without its index tree, geometry can only be opened through the version store; every answer
  // for channel 0 below comes from it.
  m_protocol->trees.erase("geometry");

  NetworkTerrainDataset dataset;
  LogCapture log;
  ASSERT_TRUE(dataset.open(loaded())) << log.err();
  ASSERT_TRUE(dataset.getIndexAdapters()[0].versionStore);
  ASSERT_TRUE(dataset.getIndexAdapters()[1].indexTree);
  EXPECT_TRUE(dataset.hasNode(0u, 300000, 200000, 19));
  EXPECT_FALSE(dataset.hasNode(0u, 300001, 200000, 19));
  EXPECT_FALSE(dataset.hasNode(0u, 2, 3, 2));
  // Doubling (150000, 100000) gives (300000, 200000) on level 19, the one stored cell there.
  EXPECT_TRUE(dataset.hasChildren(0u, 150000, 100000, 18));
  // From level 19 to 22 the result is 22 minus the level, and above 19 it is 0. The cell (7, 9) is
  // not stored, as the level alone decides.
  struct Case {
    unsigned level, crown;
  } cases[] = {{18, 0}, {19, 3}, {20, 2}, {21, 1}, {22, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(dataset.crown_levels(7, 9, c.level, "geometry"), c.crown) << c.level;
  // The texture's index tree: a byte of 1 is a cell without crown levels.
  EXPECT_EQ(dataset.crown_levels(0, 0, 0, "texturemap"), 0u);
  EXPECT_TRUE(dataset.hasNode("texturemap", 0, 0, 0));
  dataset.close();
  // The protocol was given a bare pointer, so it is detached once the dataset that used the cache
  // is closed.
  m_protocol->setDiskCache(nullptr);
}
