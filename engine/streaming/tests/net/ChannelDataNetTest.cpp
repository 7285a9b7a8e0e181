// The channel data of a streamed collection: from the persistent files of
// the disk cache where they are, from the loopback data server otherwise.

#include "engine/foundation/util/NdCrypt.h"
#include "engine/geodata/quadtree/VersionStore.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/datasets/NetworkChannelData.h"
#include "engine/streaming/NetworkTranslator.h"
#include "engine/streaming/cache/DiskCache.h"
#include "engine/streaming/tests/StreamingTestSupport.h"
#include "engine/streaming/tests/support/DataServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace korvaneNet;
using streamingtest::DataServer;
namespace fs = boost::filesystem;

namespace {

// Writes the plain form of a channel list: a 32-bit count, then for each name the string and two
// 32-bit numbers. Two names give the count 2 followed by two such triples. The numbers are 9 and 3
// for every channel, and no test here looks at them.
std::string channelList(const std::vector<std::string>& names) {
  utils::ByteBuffer buffer;
  NetworkTranslator out(buffer);
  out.append(std::uint32_t(names.size()));
  for (const auto& name : names) {
    out.append(name);
    out.append(std::uint32_t(9));
    out.append(std::uint32_t(3));
  }
  return streamingtest::contents(buffer);
}

// A header block whose first byte after the version says where it came from.
std::string header(char origin, std::size_t size = TerrainQuadtreeHeader::BLOCK_SIZE) {
  // The block starts as zeros, so apart from the leading 1 the origin byte is the sole difference
  // between two headers of equal size. Tests pass BLOCK_SIZE - 1 or BLOCK_SIZE + 1 to get a block
  // the client must turn down.
  std::string block(size, '\0');
  block[0] = 1;
  if (size > 4)
    block[4] = origin;
  return block;
}

// Serialises a tree holding one value at node (1, 1, 2), so a test can tell from that value which
// stored tree the client has loaded.
std::string indexTree(unsigned char value) {
  IndexTree tree;
  tree.init(3, 6, 0);
  tree.setData(1, 1, 2, value);
  utils::ByteBuffer stored;
  memory_io io(stored);
  // The four prefix bytes and the file offset belong together: the tree starts at byte 4, and the
  // offset has to be set before write() runs.
  io.write("PFX0", 4);
  tree.setFileOffset(4);
  tree.write(io);
  return streamingtest::contents(stored);
}

char originOf(const TerrainQuadtreeHeader& block) { return static_cast<const char*>(block.data())[4]; }

// Gives the text of the runtime_error that f throws, or an empty string when f returns normally.
// Comparing with a non-empty text therefore also fails when nothing was thrown. Exceptions of
// another type pass through and fail the test.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return std::string();
}

// Holds a client that is already connected when the test body starts. The disk cache is absent
// until a test calls useCache(), and the dispatch is not started, so loadChannelData() fetches
// what it needs within the call.
class ChannelDataTest : public ::testing::Test {
protected:
  void SetUp() override {
    ndCrypt::enableEncryption();
    m_server.start();
    // The handshake in connect() asks for this resource, so it must be in place before the client
    // connects.
    m_server.addResource("keep-alive", "message", 1, "");
    auto* data = m_server.clientData();
    // With this prefix the client looks for "datasets/pre_channel_list" before
    // "datasets/channel_list" among the persistent files.
    data->m_collectionPrefix = "pre_";
    m_protocol = std::make_unique<KorvaneClientProtocol>(data, true);
    ASSERT_TRUE(m_protocol->connect());
  }
  void TearDown() override {
    // The protocol goes first because it holds a plain pointer to the cache and a connection to
    // the server.
    m_protocol.reset();
    m_cache.reset();
    m_server.stop();
  }
  void serve(const std::string& type, const std::string& item, const std::string& plain) {
    m_server.addResource(type, item, 1, DataServer::pack(plain, true, true));
  }
  // Must run before persist(), which asks the cache for its paths, and before loadChannelData().
  void useCache() {
    m_cache = std::make_unique<DiskCache>(m_dir.path() / "cache", m_dir.path() / "persistent", false);
    m_protocol->setDiskCache(m_cache.get());
  }
  void persist(const std::string& relative, const std::string& bytes) {
    const fs::path path = m_cache->getPersistentPath(relative);
    // An ofstream does not create missing directories. The temporary stream below closes at the
    // end of its statement, so the file is complete before the client reads it.
    fs::create_directories(path.parent_path());
    std::ofstream(path.string(), std::ios::binary) << bytes;
  }
  // Lists what the client asked for in order of arrival, leaving out the handshake. A channel
  // resource found on disk leaves no entry.
  std::vector<std::string> requestedItems() const {
    std::vector<std::string> items;
    for (const auto& packet : m_server.received())
      if (packet.item != "message")
        items.push_back(packet.item);
    return items;
  }

  testsupport::TempDir m_dir;
  DataServer m_server;
  std::unique_ptr<KorvaneClientProtocol> m_protocol;
  std::unique_ptr<DiskCache> m_cache;
};

} // namespace

TEST_F(ChannelDataTest, WithoutACacheEverythingComesFromTheServer) {
  serve("channel_list", "datasets/channel_list", channelList({"geometry", "texturemap"}));
  serve("terrain_quadtree_header", "datasets/channel_header_geometry", header('g'));
  serve("terrain_quadtree_header", "datasets/channel_header_texturemap", header('t'));
  serve("sparse_index_tree", "node_index_geometry", indexTree(4));
  serve("sparse_index_tree", "node_index_texturemap", indexTree(1));
  m_protocol->loadChannelData();
  const NetworkChannelData& channels = m_protocol->getChannelData();
  ASSERT_EQ(channels.getChannelCount(), 2u);
  EXPECT_EQ(channels.getChannelName(1), "texturemap");
  EXPECT_TRUE(channels.hasChannelName("geometry"));
  // Channel names are matched by case.
  EXPECT_FALSE(channels.hasChannelName("Geometry"));
  EXPECT_EQ(originOf(channels.getHeader("geometry")), 'g');
  EXPECT_EQ(originOf(channels.getHeader("texturemap")), 't');
  EXPECT_EQ(channels.getIndexTree("geometry")->getData(1, 1, 2), 4);
  EXPECT_TRUE(channels.getIndexTreeAdapter("texturemap").indexTree);
  EXPECT_FALSE(channels.getIndexTreeAdapter("texturemap").versionStore);
  // Version stores come from the disk cache, so here the getter throws although the channel has a
  // usable index tree.
  EXPECT_EQ(messageOf([&] { channels.getVersionStore("geometry"); }),
            "no version store available for channel 'geometry'");
}

TEST_F(ChannelDataTest, PersistentFilesComeFirstAndBadOnesFallThrough) {
  useCache();
  persist("datasets/pre_channel_list", channelList({"geometry", "texturemap"}));
  // The two lists differ on purpose: the name "other" would show up if the shared list had won
  // over the collection's own.
  persist("datasets/channel_list", channelList({"other"}));
  // The collection's own geometry header is one byte short: the shared one
  // is taken. The texture header is too long everywhere: the server's.
  persist("datasets/pre_channel_header_geometry", header('p', TerrainQuadtreeHeader::BLOCK_SIZE - 1));
  persist("datasets/channel_header_geometry", header('s'));
  // One byte too many is refused just like one byte too few: a persistent header counts only at
  // exactly BLOCK_SIZE.
  persist("datasets/channel_header_texturemap", header('x', TerrainQuadtreeHeader::BLOCK_SIZE + 1));
  serve("terrain_quadtree_header", "datasets/channel_header_texturemap", header('t'));
  // Geometry has a version store, so it needs no index tree.
  VersionStore store;
  // A store without entries is enough, since the presence of a readable file decides that the
  // index tree is not fetched.
  ASSERT_TRUE(store.write(m_cache->getPersistentPath("datasets/geometry.qversion")));
  serve("sparse_index_tree", "node_index_texturemap", indexTree(2));

  m_protocol->loadChannelData();
  const NetworkChannelData& channels = m_protocol->getChannelData();
  EXPECT_EQ(channels.getChannelList().names, (std::vector<std::string>{"geometry", "texturemap"}));
  EXPECT_EQ(originOf(channels.getHeader("geometry")), 's');
  EXPECT_EQ(originOf(channels.getHeader("texturemap")), 't');
  EXPECT_EQ(messageOf([&] { channels.getIndexTree("geometry"); }),
            "no index tree available for channel 'geometry'");
  EXPECT_TRUE(channels.getIndexTreeAdapter("geometry").versionStore);
  EXPECT_FALSE(channels.getIndexTreeAdapter("geometry").indexTree);
  EXPECT_EQ(channels.getIndexTree("texturemap")->getData(1, 1, 2), 2);
  // The list, the geometry header and the version store came from disk, which leaves two requests,
  // the header before the tree.
  EXPECT_EQ(requestedItems(),
            (std::vector<std::string>{"datasets/channel_header_texturemap", "node_index_texturemap"}));
  EXPECT_TRUE(m_protocol->syncVersionStores());

  // Loading again (a repeated open) does not list the channels twice.
  m_protocol->loadChannelData();
  EXPECT_EQ(m_protocol->getChannelData().getChannelCount(), 2u);
}

// A channel without header and tree stays in the list. Loading logs the gaps and returns normally;
// the getters throw when somebody asks for the data, and the has... queries let a caller check
// first.
TEST_F(ChannelDataTest, WhatNoSourceHasIsLoggedAndRaisedLater) {
  serve("channel_list", "datasets/channel_list", channelList({"geometry"}));
  testsupport::LogCapture log;
  m_protocol->loadChannelData();
  EXPECT_EQ(log.count("cannot retrieve TerrainQuadtreeHeader for channel 'geometry'"), 1u) << log.err();
  EXPECT_EQ(log.count("cannot retrieve index tree for channel 'geometry'"), 1u);
  const NetworkChannelData& channels = m_protocol->getChannelData();
  EXPECT_EQ(channels.getChannelCount(), 1u);
  EXPECT_FALSE(channels.hasHeader("geometry"));
  EXPECT_FALSE(channels.hasIndexTreeAdapter("geometry"));
  EXPECT_EQ(messageOf([&] { channels.getHeader("geometry"); }),
            "no TerrainQuadtreeHeader available for channel 'geometry'");
  EXPECT_EQ(messageOf([&] { channels.getIndexTreeAdapter("geometry"); }),
            "no version store or index tree available for channel 'geometry'");
  // Without a cache there are no version stores to order.
  EXPECT_FALSE(m_protocol->syncVersionStores());
}

// A missing list leaves zero channels and one log line; loadChannelData() does not throw.
TEST_F(ChannelDataTest, NoChannelListAnywhere) {
  testsupport::LogCapture log;
  m_protocol->loadChannelData();
  EXPECT_EQ(log.count("cannot retrieve channel list"), 1u);
  EXPECT_EQ(m_protocol->getChannelData().getChannelCount(), 0u);
}
