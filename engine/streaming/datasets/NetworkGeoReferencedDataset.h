#pragma once
// A quadtree dataset of a streamed collection. T (TerrainDataset or
// LODMeshDataset) brings the channels' decoders, caches and georeference;
// this replaces T's container by the collection's client protocol: one
// networked back end per channel of the collection's channel list, the
// channel headers the protocol received, and which cells exist from the
// channels' index trees or version stores instead of from a file.
//
// The dataset's channel i, header block i and index adapter i all belong
// to entry i of the channel list.
//
// Threads: opened and closed on the thread that opens the collection (the
// renderer holds its network mutex), queried on the render thread. The
// adapters and their trees do not change between init and close, so the
// queries take no lock.

#include "engine/streaming/ChannelNameMapping.h"
#include "engine/streaming/datasets/IndexTreeAdapter.h"

#include <memory>
#include <string>
#include <vector>

class PipelineContext;

namespace korvaneNet {

class KorvaneClientProtocol;

template <typename T> class NetworkGeoReferencedDataset : public T {
public:
  explicit NetworkGeoReferencedDataset(PipelineContext* context = nullptr);
  ~NetworkGeoReferencedDataset() override;

  // The only way these datasets open; the protocol must be streaming and
  // its channel data loaded. False, with "INIT FAILED" logged, when the
  // set-up fails; the dataset is closed then. A protocol that is missing or
  // not streaming gives false and leaves the dataset as it was.
  bool open(std::shared_ptr<KorvaneClientProtocol> protocol);
  // Streamed datasets have no files: always false.
  bool open(const std::string& path) override;
  // T's close, then the back ends leave the protocol's handlers and the
  // protocol is released.
  void close() override;

  bool is_open() const override;
  // The caches count their instances themselves; nothing to do per frame.
  void finishSync() override {}
  using T::hasChildren;
  using T::hasNode;
  bool hasNode(unsigned channel, unsigned x, unsigned y, unsigned level) const override;
  // Whether any of the four children at level + 1 exists.
  bool hasChildren(unsigned channel, unsigned x, unsigned y, unsigned level) const override;
  // Whether a request had to go to the network since the last call; each
  // such event is reported once.
  bool needsStreaming() const override;
  unsigned crown_levels(unsigned x, unsigned y, unsigned level,
                        const std::string& channel) const override;

  // The steps of init, which the derived datasets define.
  bool init_io_backends() override;
  bool init_headers() override;
  bool init_index_trees();

  const std::shared_ptr<KorvaneClientProtocol>& getProtocol() const { return m_protocol; }
  const std::vector<IndexTreeAdapter>& getIndexAdapters() const { return m_adapters; }

protected:
  // The channel list as init_io_backends found it; the slots follow it.
  const ChannelList& channelList() const { return m_channels; }

private:
  std::shared_ptr<KorvaneClientProtocol> m_protocol;
  std::vector<IndexTreeAdapter> m_adapters;
  ChannelList m_channels;
};

} // namespace korvaneNet
