#pragma once
// The client protocol as the streamed channels see it: the channel data
// that loads the collection's channels through it, and the back ends that
// ask it for cells. They keep it as a plain pointer; it outlives them.

#include "engine/streaming/CellRequest.h"
#include "engine/streaming/ChannelNameMapping.h"
#include "engine/streaming/datasets/IndexTreeAdapter.h"

#include <string>
#include <vector>

struct TerrainQuadtreeHeader;

namespace korvaneNet {

class DiskCache;

class StreamingConnection {
public:
  // The connection's disk cache, whose persistent files hold the channel
  // data where they have it; null without one.
  virtual DiskCache* getDiskCache() const = 0;
  // The prefix of the collection's persistent channel files.
  virtual std::string collectionPrefix() const = 0;
  virtual bool isStreaming() const = 0;

  // Asynchronous: answered later by the cells' handlers. False when nothing was sent.
  virtual bool requestCells(const std::vector<CellRequest>& cells) = 0;

  // Synchronous: past the disk cache, the answer awaited on the calling thread.
  virtual bool receiveChannelList(ChannelList& list) = 0;
  virtual bool receiveIndexTree(std::string channel, IndexTree& tree) = 0;
  virtual bool receiveChannelHeader(std::string channel, TerrainQuadtreeHeader& header) = 0;

protected:
  ~StreamingConnection() = default;
};

} // namespace korvaneNet
