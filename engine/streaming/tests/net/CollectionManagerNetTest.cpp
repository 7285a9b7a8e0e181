// The network collection manager against the loopback data server: a small
// streamed collection whose channel files are persistent files of the
// collection, opened online once and then from the files on disk.

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/geodata/quadtree/VersionStore.h"
#include "engine/streaming/ConnectionListener.h"
#include "engine/streaming/datasets/NetworkChannelData.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"
#include "engine/streaming/NoteFromServer.h"
#include "engine/streaming/cache/DiskCache.h"
#include "engine/streaming/datasets/NetworkLODMeshDataset.h"
#include "engine/streaming/datasets/NetworkTerrainDataset.h"
#include "engine/streaming/tests/NetworkDatasetTestSupport.h"
#include "engine/streaming/tests/support/DataServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Restore.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace korvaneNet;
using streamingtest::DataServer;
namespace fs = boost::filesystem;

namespace {

// What a listener saw; kept outside it so that it can be read after the
// listener is gone.
struct ListenerLog {
  // Event names in order of arrival. Tests compare the whole vector or its size, so one more push
  // in the listener changes what they must expect.
  std::vector<std::string> calls;
  // Counted apart from calls, so a note from the server does not disturb the comparisons of the
  // event order.
  int notes = 0;
};

// Attaches the collection's disk cache to every protocol it is told of, as
// the renderer's listener does.
class CacheListener : public ConnectionListener {
public:
  // Both arguments are borrowed: the cache may be null, and the log must outlive the listener
  // because it is held by reference.
  CacheListener(DiskCache* cache, ListenerLog& log) : m_cache(cache), m_log(log) {}
  void connectionCreated(KorvaneClientProtocol* protocol) override {
    m_log.calls.push_back("created");
    // The handler tests pass null, which leaves the protocol without a disk cache.
    if (m_cache)
      protocol->setDiskCache(m_cache);
  }
  void sendKeepAlivePacket() override {}
  void sendEndOfSessionMessage() override { m_log.calls.push_back("endOfSession"); }
  void displayMessage(const NoteFromServer&) override { ++m_log.notes; }
  void showSplashScreenMessage(ConnectionMessage message) override {
    // The enum is logged as its integer value, so renumbering ConnectionMessage changes strings
    // such as "splash 3" that a test expects.
    m_log.calls.push_back("splash " + std::to_string(int(message)));
  }
  // Answers every forwarded error by giving up.
  void forwardException(const ConnectionError&, bool& giveUp) override { giveUp = true; }
  void setPersistentResourceSize(unsigned int, unsigned int) override {}
  void downloadPersistentResourceProgress(const std::string&, DownloadProgress) override {}
  void connectionDestroying() override { m_log.calls.push_back("destroying"); }
  void persistentsDownloadSuccessful() override { m_log.calls.push_back("persistents"); }
  void tocDownloadSuccessful() override {}
  void setSyncPersistentsProgressCallback(SyncPersistentsProgressCallback*) override {}
  void downloadPersistentResourceProgress(const std::string&, float) override {}

private:
  DiskCache* m_cache;
  ListenerLog& m_log;
};

// Serves a tiny collection from a loopback server and holds what a test needs to open it. SetUp
// builds and publishes the files, connected() makes the manager under test, and takeDatasets()
// moves the terrain dataset into the fixture, which deletes it.
class CollectionManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Comes before the first payload is packed and before any manager connects.
    ndCrypt::enableEncryption();
    fs::create_directories(m_dir.path() / "source");
    m_collection = streamingtest::makeTinyCollection(m_dir.path() / "source");
    m_server.start();
    // Goes to the server directly with an empty body, without the packing that serve() applies.
    m_server.addResource("keep-alive", "message", 1, "");
    const unsigned t = m_collection.trunkLevels, c = m_collection.crownLevels;
    // The channel files are persistent files; the geometry's cells exist
    // as its version store says.
    VersionStore geometry, texture;
    // Both stores are filled from geometryCells, so the texture store lists the same cells as the
    // geometry store.
    for (VersionStore* store : {&geometry, &texture}) {
      store->getQuadtree()->init(4, t, 0);
      for (const auto& cell : m_collection.geometryCells)
        store->getQuadtree()->setData(std::get<0>(cell.first), std::get<1>(cell.first),
                                      std::get<2>(cell.first), 1);
    }
    // The version stores are written to disk only to be read back as bytes into m_files. The
    // server is fed from that map, not from this directory.
    const fs::path staging = m_dir.path() / "staging";
    fs::create_directories(staging);
    // A failed assertion leaves SetUp early: gtest then skips the test body but still runs
    // TearDown, which copes with a null manager, cache and dataset.
    ASSERT_TRUE(geometry.write(staging / "geometry.qversion"));
    ASSERT_TRUE(texture.write(staging / "texturemap.qversion"));
    // The keys are the resource names that clients ask for. Two channels are listed here, which is
    // the channel count the first test expects after opening.
    m_files["datasets/channel_list"] =
        streamingtest::channelListPayload({{"geometry", {t, c}}, {"texturemap", {t, c}}});
    m_files["datasets/channel_header_geometry"] = streamingtest::headerPayload(m_collection.geometryHeader);
    m_files["datasets/channel_header_texturemap"] = streamingtest::headerPayload(m_collection.textureHeader);
    m_files["datasets/geometry.qversion"] = testsupport::readFile(staging / "geometry.qversion");
    m_files["datasets/texturemap.qversion"] = testsupport::readFile(staging / "texturemap.qversion");
    // Must follow the last entry put into m_files, since the published list is built from the map
    // as it stands now.
    publish();
    for (const auto& cell : m_collection.geometryCells) {
      const auto [x, y, level] = cell.first;
      // Cells are served but kept out of m_files, so the persistent resource list does not name
      // them.
      serve("cell_request", streamingtest::cellItem(x, y, level), cell.second);
    }
    m_cache = std::make_unique<DiskCache>(m_dir.path() / "cache", m_dir.path() / "persistent", false);
  }
  void TearDown() override {
    // Users go before what they use: the dataset and manager may hold a protocol that points to
    // the disk cache, so the cache is freed after them, and the server stops last. Deleting a null
    // dataset is harmless.
    delete m_terrain;
    m_manager.reset();
    m_cache.reset();
    m_server.stop();
  }

  void serve(const std::string& type, const std::string& item, const std::string& plain) {
    m_server.addResource(type, item, 1, DataServer::pack(plain, true, true));
  }
  // Serves each file and lists it by name, CRC-32 and size. Checksum and size are taken from the
  // plain bytes, not from the packed form that serve() sends. With the map from SetUp the list has
  // five entries; the list itself is served too but is not one of them.
  void publish() {
    PersistentResourceList list;
    for (const auto& file : m_files) {
      list.add(PersistentResourceList::Entry(
          file.first, utils::calculateCrc32(file.second.data(), file.second.size()),
          static_cast<std::uint32_t>(file.second.size())));
      serve("persistent_resource", file.first, file.second);
    }
    utils::ByteBuffer form = serialize(list);
    // The length is passed explicitly because the serialized list is binary and may contain zero
    // bytes.
    serve("persistent_resource_list", "persistent_resource_list",
          std::string(reinterpret_cast<const char*>(form.data()), form.size()));
  }
  ClientConnectionData* connectionData() const {
    auto* data = m_server.clientData();
    // The bounding box comes from the local source file rather than the server, which lets a test
    // damage it on disk.
    data->m_datasetBBName = m_collection.bbFile;
    return data;
  }
  // A manager connected with a listener that attaches the disk cache.
  NetworkCollectionManager& connected(bool connectionsAllowed) {
    // Replaces any earlier manager, so references returned before become invalid. The new manager
    // is constructed before the old one is destroyed.
    m_manager = std::make_unique<NetworkCollectionManager>(connectionsAllowed);
    // The listener goes away with the manager, while m_log stays in the fixture and can still be
    // read.
    m_manager->connect(connectionData(), new CacheListener(m_cache.get(), m_log));
    // True registers the manager as that of the main collection.
    m_manager->registerHandler(true);
    return *m_manager;
  }
  // Takes the datasets from the manager: they are the caller's.
  void takeDatasets() {
    // Frees the dataset of an earlier open before taking the new one. Call it once after each
    // successful open and while the manager still exists: a second call would delete the dataset
    // already handed over.
    delete m_terrain;
    m_terrain = m_manager->getTerrainDataset();
  }
  fs::path persistent() const { return fs::absolute(m_dir.path() / "persistent"); }

  // Declared first, hence destroyed last: the directory outlives the members that work with files
  // in it.
  testsupport::TempDir m_dir;
  streamingtest::TinyCollection m_collection;
  std::map<std::string, std::string> m_files;
  DataServer m_server;
  std::unique_ptr<DiskCache> m_cache;
  // Declared before m_manager because the manager's listener writes to it by reference.
  ListenerLog m_log;
  std::unique_ptr<NetworkCollectionManager> m_manager;
  // Owned by the fixture once takeDatasets() has run. A test that deletes it must set it back to
  // null, or TearDown deletes it again.
  NetworkTerrainDataset* m_terrain = nullptr;
};

} // namespace

TEST_F(CollectionManagerTest, OpensOnceOverTheNetwork) {
  NetworkCollectionManager& manager = connected(true);
  // The listener hears of the protocol during connect() itself, before any open.
  EXPECT_EQ(m_log.calls, std::vector<std::string>{"created"});
  EXPECT_EQ(m_server.connectionCount(), 0); // connecting sends nothing yet
  ASSERT_TRUE(manager.open());
  takeDatasets();
  ASSERT_NE(m_terrain, nullptr);
  EXPECT_TRUE(m_terrain->is_open());
  EXPECT_EQ(manager.getLODMeshDataset(), nullptr); // no "lod_meshes" channel
  EXPECT_TRUE(fs::exists(persistent() / ".success_coll"));
  EXPECT_TRUE(manager.checkRequiredPersistents("coll"));
  EXPECT_EQ(manager.getClientProtocol()->getChannelData().getChannelCount(), 2u);
  EXPECT_TRUE(manager.getClientProtocol()->isDispatchStarted());
  EXPECT_EQ(m_log.calls, (std::vector<std::string>{"created", "persistents", "splash 3"}));

  // Opening an open collection again succeeds without the server receiving another packet.
  const std::size_t packets = m_server.receivedCount();
  EXPECT_TRUE(manager.open());
  EXPECT_EQ(m_server.receivedCount(), packets);
}

TEST_F(CollectionManagerTest, OpensFromTheFilesOnDiskWithoutTheServer) {
  {
    // Without connection permission and without the files: nothing opens.
    NetworkCollectionManager& manager = connected(false);
    // Here open() reports failure by its return value, not by an exception, and leaves neither a
    // dataset nor channels behind.
    EXPECT_FALSE(manager.open());
    EXPECT_EQ(manager.getTerrainDataset(), nullptr);
    EXPECT_EQ(manager.getClientProtocol()->getChannelData().getChannelCount(), 0u);
    EXPECT_EQ(m_server.connectionCount(), 0);
  }
  ASSERT_TRUE(connected(true).open()); // fetches the persistent files
  takeDatasets();
  m_manager.reset();
  // The download above has already connected, so the offline open is checked against this count
  // and not against zero.
  const int connections = m_server.connectionCount();
  {
    NetworkCollectionManager& manager = connected(false);
    ASSERT_TRUE(manager.open());
    takeDatasets();
    EXPECT_TRUE(m_terrain->is_open());
    EXPECT_EQ(m_server.connectionCount(), connections);
  }
  {
    // The server is down: the open still succeeds from disk.
    m_manager.reset();
    // The client is gone before the server stops. TearDown calls stop() once more, so it has to
    // accept a second call.
    m_server.stop();
    NetworkCollectionManager& manager = connected(true);
    testsupport::LogCapture log;
    ASSERT_TRUE(manager.open());
    takeDatasets();
    EXPECT_TRUE(m_terrain->is_open());
  }
}

TEST_F(CollectionManagerTest, AnUnreadableBoundingBoxFileFailsTheOpenUntilItIsFixed) {
  const std::string good = testsupport::readFile(m_collection.bbFile);
  { std::ofstream(m_collection.bbFile, std::ios::trunc) << "damaged"; }
  NetworkCollectionManager& manager = connected(true);
  // Written out instead of EXPECT_THROW so that the message can be checked as well as the type.
  try {
    testsupport::LogCapture log;
    manager.open();
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "error opening terrain dataset");
  }
  EXPECT_FALSE(manager.isOpened());
  EXPECT_EQ(manager.getTerrainDataset(), nullptr);
  { std::ofstream(m_collection.bbFile, std::ios::binary | std::ios::trunc) << good; }
  // The same manager is used again: a failed open must leave it able to retry and to read the
  // repaired file.
  ASSERT_TRUE(manager.open());
  takeDatasets();
  EXPECT_TRUE(m_terrain->is_open());
}

TEST_F(CollectionManagerTest, StreamingSwitches) {
  NetworkCollectionManager& manager = connected(true);
  ASSERT_TRUE(manager.open());
  takeDatasets();
  KorvaneClientProtocol* protocol = manager.getClientProtocol();
  EXPECT_FALSE(protocol->isConnected()); // opened with network requests off
  manager.allowStreaming(false);
  EXPECT_FALSE(manager.startNetworkStreaming());
  EXPECT_FALSE(protocol->isConnected());
  // Allowing streaming connects by itself, with no call to startNetworkStreaming().
  manager.allowStreaming(true);
  EXPECT_TRUE(protocol->isConnected());
  // Stopping drops the connection but keeps the permission, so the start that follows succeeds.
  EXPECT_TRUE(manager.stopNetworkStreaming());
  EXPECT_FALSE(protocol->isConnected());
  EXPECT_TRUE(manager.startNetworkStreaming());
  EXPECT_TRUE(protocol->isConnected());
  // Withdrawing connection permission disconnects at once and blocks a new start, although
  // streaming is still allowed.
  manager.allowConnections(false);
  EXPECT_FALSE(protocol->isConnected());
  EXPECT_FALSE(manager.startNetworkStreaming());
}

TEST(CollectionManagerMarkers, NamesTestsAndPurges) {
  // Trailing underscores are dropped, so "abc__" shares the marker of "abc". An empty name gets no
  // separator, while a lone "_" keeps one.
  const struct {
    const char* collection;
    const char* marker;
  } cases[] = {{"abc", ".success_abc"}, {"abc__", ".success_abc"}, {"", ".success"}, {"_", ".success_"}};
  for (const auto& c : cases)
    EXPECT_EQ(NetworkCollectionManager::successMarkerName(c.collection), c.marker) << c.collection;

  testsupport::TempDir dir;
  EXPECT_FALSE(NetworkCollectionManager::checkRequiredPersistents("abc", dir.path()));
  // Purging returns false when there was no marker to remove.
  EXPECT_FALSE(NetworkCollectionManager::purgeRequiredPersistents("abc", dir.path()));
  fs::create_directory(dir.path() / ".success_abc"); // any kind of entry counts
  EXPECT_TRUE(NetworkCollectionManager::checkRequiredPersistents("abc__", dir.path()));
  EXPECT_TRUE(NetworkCollectionManager::purgeRequiredPersistents("abc", dir.path()));
  EXPECT_FALSE(NetworkCollectionManager::checkRequiredPersistents("abc", dir.path()));

  // Without a disk cache there is nothing to test.
  NetworkCollectionManager manager(false);
  EXPECT_FALSE(manager.checkRequiredPersistents("abc"));
  // Connection data alone is not enough, as no disk cache has been attached.
  manager.setConnectionData(new ClientConnectionData());
  EXPECT_FALSE(manager.checkRequiredPersistents("abc"));
  EXPECT_EQ(manager.getConnectionListener(), nullptr);
}

namespace {

// Accepts any item of type "shapetoc" and counts the deliveries, ignoring their content.
class TocProbe : public ResourceHandler {
public:
  TocProbe() : ResourceHandler("shapetoc", "") {}
  bool supportsItem(const std::string&) const override { return true; }
  bool handleResource(std::string, std::string, const utils::ByteBuffer&, unsigned) override {
    ++handled;
    return true;
  }
  int handled = 0;
};

} // namespace

TEST(CollectionManagerHandlers, TheTocHandlerServesOnlyTheMainCollection) {
  auto toc = std::make_shared<TocProbe>();
  std::vector<KorvaneClientProtocol*> pointedAt;
  std::vector<KorvaneClientProtocol*> released;
  // The first function is called with the protocol of the manager registered as main, the second
  // when that manager goes. Both capture local vectors by reference, so the hook must be removed
  // before those vectors die.
  NetworkCollectionManager::setTocHandlerHook(
      {toc, [&](KorvaneClientProtocol* protocol) { pointedAt.push_back(protocol); },
       [&](KorvaneClientProtocol* protocol) { released.push_back(protocol); }, {}, {}});
  // Locals are destroyed in reverse order: the managers declared below go while the hook is still
  // set, then the hook is cleared, and the vectors go last.
  testsupport::AtScopeEnd noHook(
      [] { NetworkCollectionManager::setTocHandlerHook(NetworkCollectionManager::TocHandlerHook()); });
  ListenerLog log;
  NetworkCollectionManager region(false);
  auto main = std::make_unique<NetworkCollectionManager>(false);
  region.connect(new ClientConnectionData(), new CacheListener(nullptr, log));
  main->connect(new ClientConnectionData(), new CacheListener(nullptr, log));
  // The order matters for the note check below, as the main collection has to be the last one
  // registered.
  region.registerHandler(false);
  main->registerHandler(true);
  EXPECT_EQ(pointedAt, std::vector<KorvaneClientProtocol*>{main->getClientProtocol()});
  // Both protocols hand "shapetoc" answers to the one handler.
  for (auto* manager : {&region, main.get()})
    EXPECT_TRUE(manager->getClientProtocol()->deliverResource("shapetoc", "tocfile", 0,
                                                              utils::ByteBuffer::copyOf("x", 1), 0));
  EXPECT_EQ(toc->handled, 2);
  // Notes reach the listener of the collection registered last.
  EXPECT_TRUE(main->getClientProtocol()->deliverResource(
      "note_from_server", "message", 0, utils::ByteBuffer::copyOf("\0\0\0\1\0\0\0\2hi", 10), 0));
  // Both listeners write to this log, so a count of 1 means the note was delivered once and not to
  // each of them.
  EXPECT_EQ(log.notes, 1);
  // The main collection's manager lets the handler go when it goes.
  KorvaneClientProtocol* mainProtocol = main->getClientProtocol();
  // The protocol's address was saved beforehand; from here on it is only compared, never
  // dereferenced.
  main.reset();
  EXPECT_EQ(released, std::vector<KorvaneClientProtocol*>{mainProtocol});
}

TEST(CollectionManagerHandlers, ConnectingAgainWithTheSameDataKeepsItUntilTheLastProtocolGoes) {
  // The renderer connects an open collection again with its own connection
  // data when the proxy changes: the replaced protocol must not delete it.
  struct CountedData : ClientConnectionData {
    // The counter lives outside the object, so it can be read after the data has been deleted.
    explicit CountedData(int& destroyed) : destroyed(destroyed) {}
    ~CountedData() override { ++destroyed; }
    int& destroyed;
  };
  int destroyed = 0;
  ListenerLog log;
  {
    NetworkCollectionManager manager(true);
    auto* data = new CountedData(destroyed);
    manager.connect(data, new CacheListener(nullptr, log));
    // Changes the object the first protocol already holds, then connects with that same pointer.
    data->m_proxyHost = "proxy.example";
    manager.connect(data, new CacheListener(nullptr, log));
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(data->m_proxyHost, "proxy.example");
    // New data for a third protocol: the second one's goes with it.
    manager.connect(new CountedData(destroyed), new CacheListener(nullptr, log));
    // The first object was passed to connect() twice but is deleted just once.
    EXPECT_EQ(destroyed, 1);
  }
  // The manager's end releases the third protocol and its data, which brings the count from 1 to
  // 2.
  EXPECT_EQ(destroyed, 2);
}

TEST_F(CollectionManagerTest, AProtocolThatOutlivesItsManagerCallsNoListener) {
  NetworkCollectionManager& manager = connected(true);
  ASSERT_TRUE(manager.open());
  takeDatasets();
  // This copy and the dataset keep the protocol alive once the manager has gone.
  std::shared_ptr<KorvaneClientProtocol> protocol = manager.getSharedClientProtocol();
  m_manager.reset(); // the listener goes; the dataset keeps the protocol
  // Both baselines are taken after the reset, so whatever the listener logged during the manager's
  // destruction is not counted.
  const int notesBefore = m_log.notes;
  const std::size_t callsBefore = m_log.calls.size();
  EXPECT_TRUE(protocol->deliverResource("note_from_server", "message", 0,
                                        utils::ByteBuffer::copyOf("\0\0\0\1\0\0\0\2hi", 10), 0));
  EXPECT_EQ(m_log.notes, notesBefore);
  // An empty request must also be harmless without a manager or listener.
  protocol->requestCells({});
  // Released before the dataset, so that deleting the dataset drops the last reference and runs
  // the protocol's destructor.
  protocol.reset();
  delete m_terrain; // the last holder: the protocol goes now, telling no listener
  m_terrain = nullptr;
  EXPECT_EQ(m_log.calls.size(), callsBefore);
}
