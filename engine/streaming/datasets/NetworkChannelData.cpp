/*
 * Gathers the channel list, headers and cell trees of a collection, then serves them by channel
 * name. load must run first; it goes through the list and prefers persistent copies, those with
 * the collection prefix before the shared ones, to the server. Failures are logged and loading
 * goes on, so a listed channel may lack a header or a tree. The has methods tell which lookups
 * will succeed.
 */
#include "engine/streaming/datasets/NetworkChannelData.h"

#include "engine/foundation/util/Log.h"
#include "engine/streaming/ResourceIdentifier.h"
#include "engine/streaming/cache/DiskCache.h"
#include "engine/streaming/datasets/StreamingConnection.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace korvaneNet {

namespace {

// A default block: all zero but for the header version 1 at its start.
TerrainQuadtreeHeader defaultHeader() {
  TerrainQuadtreeHeader header;
  std::memset(header.data(), 0, TerrainQuadtreeHeader::BLOCK_SIZE);
  const std::uint32_t version = 1;
  std::memcpy(header.data(), &version, sizeof version);
  return header;
}

bool readPersistentHeader(DiskCache& cache, const std::string& path, TerrainQuadtreeHeader& header) {
  utils::ByteBuffer bytes;
  // A file that is absent and one that does not parse both give false, which lets the caller try
  // the next source.
  return cache.retrievePersistent(path, bytes) && deserialize(bytes, header);
}

} // namespace

void NetworkChannelData::clear() {
  m_channels = ChannelList();
  m_headers.clear();
  m_indexTrees.clear();
  m_versionStores.clear();
}

void NetworkChannelData::load(StreamingConnection* protocol) {
  // Opening a collection again after a connection error loads again: the
  // list must not hold every channel twice.
  clear();
  // The cache may be null; everything then comes from the server.
  DiskCache* cache = protocol->getDiskCache();
  const std::string prefix = protocol->collectionPrefix();

  utils::ByteBuffer listBytes;
  if (cache && (cache->retrievePersistent("datasets/" + prefix + "channel_list", listBytes) ||
                cache->retrievePersistent("datasets/channel_list", listBytes))) {
    // A persistent copy is used whatever it holds.
    deserialize(listBytes, m_channels);
  } else if (!protocol->receiveChannelList(m_channels)) {
    LOG_ERROR("cannot retrieve channel list");
  }

  for (const std::string& name : m_channels.names) {
    TerrainQuadtreeHeader header = defaultHeader();
    bool haveHeader = false;
    if (cache)
      haveHeader = readPersistentHeader(*cache, "datasets/" + prefix + "channel_header_" + name, header) ||
                   readPersistentHeader(*cache, "datasets/channel_header_" + name, header);
    if (!haveHeader) {
      haveHeader = protocol->receiveChannelHeader(name, header);
      if (!haveHeader)
        LOG_ERROR("cannot retrieve TerrainQuadtreeHeader for channel '" << name << "'");
    }
    // Only a header that was really obtained is stored, so the default block never passes for a
    // channel's own and getHeader throws instead.
    if (haveHeader)
      m_headers[name] = header;

    if (cache) {
      auto store = std::make_shared<VersionStore>();
      if (store->readNoThrow(cache->getPersistentPath("datasets/" + prefix + name + ".qversion")) ||
          store->readNoThrow(cache->getPersistentPath("datasets/" + name + ".qversion"))) {
        // The cache and this object share the one store, under the channel's plain name even if
        // the file carried the prefix.
        cache->addVersionStore(name, store);
        m_versionStores[name] = store;
        continue; // the version store tells which cells exist
      }
    }
    auto tree = std::make_shared<IndexTree>();
    // A channel that gets neither store nor tree stays in the list, but getIndexTreeAdapter throws
    // for it.
    if (protocol->receiveIndexTree(name, *tree))
      m_indexTrees[name] = tree;
    else
      LOG_ERROR("cannot retrieve index tree for channel '" << name << "'");
  }
}

bool NetworkChannelData::hasChannelName(const std::string& name) const {
  return std::find(m_channels.names.begin(), m_channels.names.end(), name) != m_channels.names.end();
}

// The reference points into the map and is invalid after the next load, which clears it.
const TerrainQuadtreeHeader& NetworkChannelData::getHeader(const std::string& name) const {
  auto found = m_headers.find(name);
  if (found == m_headers.end())
    throw std::runtime_error("no TerrainQuadtreeHeader available for channel '" + name + "'");
  return found->second;
}

// Throws as well for a channel served by a version store, since load then skips the index tree;
// getIndexTreeAdapter covers both cases. The shared pointer keeps the tree alive across a later
// load.
std::shared_ptr<IndexTree> NetworkChannelData::getIndexTree(const std::string& name) const {
  auto found = m_indexTrees.find(name);
  if (found == m_indexTrees.end())
    throw std::runtime_error("no index tree available for channel '" + name + "'");
  return found->second;
}

std::shared_ptr<VersionStore> NetworkChannelData::getVersionStore(const std::string& name) const {
  auto found = m_versionStores.find(name);
  if (found == m_versionStores.end())
    throw std::runtime_error("no version store available for channel '" + name + "'");
  return found->second;
}

bool NetworkChannelData::hasIndexTreeAdapter(const std::string& name) const {
  // True for exactly the names that getIndexTreeAdapter accepts.
  return m_versionStores.count(name) || m_indexTrees.count(name);
}

IndexTreeAdapter NetworkChannelData::getIndexTreeAdapter(const std::string& name) const {
  IndexTreeAdapter adapter;
  auto store = m_versionStores.find(name);
  // The store is looked up first, as in load, and only one member of the adapter is filled.
  if (store != m_versionStores.end()) {
    adapter.versionStore = store->second;
    return adapter;
  }
  auto tree = m_indexTrees.find(name);
  if (tree != m_indexTrees.end()) {
    adapter.indexTree = tree->second;
    return adapter;
  }
  throw std::runtime_error("no version store or index tree available for channel '" + name + "'");
}

} // namespace korvaneNet
