#pragma once
// What a streamed collection says about its channels: the channel list, the
// 16 KiB header of each channel, and which cells exist (an index tree, or
// the version store of the channel where the persistent files hold one).
// Loaded once while the collection opens; read-only afterwards.

#include "engine/geodata/georef/TerrainQuadtreeHeader.h"
#include "engine/geodata/quadtree/VersionStore.h"
#include "engine/streaming/ChannelNameMapping.h"
#include "engine/streaming/datasets/IndexTreeAdapter.h"

#include <map>
#include <memory>
#include <string>

namespace korvaneNet {

class StreamingConnection;

class NetworkChannelData {
public:
  // Takes each item from the persistent files of the protocol's disk cache
  // where they are, else from the server. A repeated load starts afresh.
  void load(StreamingConnection* protocol);

  unsigned getChannelCount() const { return static_cast<unsigned>(m_channels.names.size()); }
  const ChannelList& getChannelList() const { return m_channels; }
  std::string getChannelName(unsigned index) const { return m_channels.names[index]; }
  bool hasChannelName(const std::string& name) const;

  bool hasHeader(const std::string& name) const { return m_headers.count(name) != 0; }
  // These raise std::runtime_error for a channel without the item.
  const TerrainQuadtreeHeader& getHeader(const std::string& name) const;
  std::shared_ptr<IndexTree> getIndexTree(const std::string& name) const;
  std::shared_ptr<VersionStore> getVersionStore(const std::string& name) const;
  bool hasIndexTreeAdapter(const std::string& name) const;
  IndexTreeAdapter getIndexTreeAdapter(const std::string& name) const;

private:
  void clear();

  ChannelList m_channels;
  std::map<std::string, TerrainQuadtreeHeader> m_headers;
  std::map<std::string, std::shared_ptr<IndexTree>> m_indexTrees;
  std::map<std::string, std::shared_ptr<VersionStore>> m_versionStores;
};

} // namespace korvaneNet
