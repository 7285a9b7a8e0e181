/*
 * Opens a quadtree dataset over a collection's client protocol and answers which cells exist from
 * the channels' index adapters. open stores the protocol and calls the derived class's init, whose
 * steps create the back ends, copy the headers and fetch the adapters. Back ends have to come
 * before headers, because init_headers walks the slots and the channel list that init_io_backends
 * left. Slots, headers and adapters share the index of the channel list, so a skipped channel
 * keeps its place. close undoes all of it and also cleans up after a failed open.
 */
#include "engine/streaming/datasets/NetworkGeoReferencedDataset.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/datasets/NetworkChannelData.h"
#include "engine/streaming/ResourceHandler.h"
#include "engine/terrain/dataset/TerrainDataset.h"
#include "engine/terrain/lodmesh/LODMeshDataset.h"

#include <exception>
#include <utility>

namespace korvaneNet {

template <typename T>
NetworkGeoReferencedDataset<T>::NetworkGeoReferencedDataset(PipelineContext* context)
    : T(context) {}

template <typename T> NetworkGeoReferencedDataset<T>::~NetworkGeoReferencedDataset() {
  // The channels go before the protocol: their back ends point at it.
  NetworkGeoReferencedDataset::close();
}

template <typename T>
bool NetworkGeoReferencedDataset<T>::open(std::shared_ptr<KorvaneClientProtocol> protocol) {
  // Tested before close, so a refused protocol does not disturb a dataset that is already open.
  if (!protocol || !protocol->isStreaming())
    return false;
  // The protocol parameter is held by value, so it survives this close even if it is the one the
  // dataset already uses.
  close();
  m_protocol = std::move(protocol);
  LOG_INFO(10, "NetworkGeoReferencedDataset::open (this == " << static_cast<const void*>(this)
                                                            << ", connection == "
                                                            << static_cast<const void*>(m_protocol.get()));
  bool ok = false;
  // A header the decoders refuse throws inside T; it fails the open like any
  // other set-up error.
  try {
    // Virtual: this reaches the derived class's init, which adds the index trees and the bounding
    // boxes to the base set-up.
    ok = this->init();
  } catch (const std::exception& e) {
    LOG_WARNING(1, "Error initialising networked dataset: " << e.what());
  } catch (...) {
    LOG_WARNING(1, "Error initialising networked dataset: unknown exception");
  }
  if (ok)
    return true;
  // Nothing half-open stays behind: is_open() reports the failure.
  close();
  LOG_WARNING(1, "INIT FAILED");
  return false;
}

template <typename T> bool NetworkGeoReferencedDataset<T>::open(const std::string& path) {
  LOG_WARNING(1, "A networked dataset opens from its collection, not from " << path);
  return false;
}

template <typename T> void NetworkGeoReferencedDataset<T>::close() {
  // A copy of the list, not a reference: it keeps the back ends alive through T::close, so they
  // can still be taken off the protocol below.
  const std::vector<std::shared_ptr<MultiChannelIO>> backEnds = this->channelBackEnds();
  T::close();
  m_adapters.clear();
  if (m_protocol) {
    // Closed back ends must not take the answers meant for those of a later
    // open: the protocol offers an answer to the first handler that wants it.
    for (const auto& io : backEnds)
      if (auto handler = std::dynamic_pointer_cast<ResourceHandler>(io))
        m_protocol->unregisterResourceHandler(handler);
  }
  // Released last, since the loop above still needs it. A second close, as when a derived
  // destructor is followed by this class's, finds no protocol and skips the unregistering.
  m_protocol.reset();
}

template <typename T> bool NetworkGeoReferencedDataset<T>::is_open() const {
  return m_protocol && m_protocol->isStreaming() && T::is_open();
}

template <typename T>
bool NetworkGeoReferencedDataset<T>::hasNode(unsigned channel, unsigned x, unsigned y,
                                             unsigned level) const {
  // The adapters are empty before init_index_trees and after close, so every cell is then reported
  // as missing instead of being read out of range.
  return channel < m_adapters.size() && m_adapters[channel].hasData(x, y, level);
}

template <typename T>
bool NetworkGeoReferencedDataset<T>::hasChildren(unsigned channel, unsigned x, unsigned y,
                                                 unsigned level) const {
  // Each level doubles the grid in both directions. Cell (3, 5) at level 4 has the children (6,
  // 10), (7, 10), (6, 11) and (7, 11) at level 5.
  const unsigned cx = 2 * x, cy = 2 * y, child = level + 1;
  return hasNode(channel, cx, cy, child) || hasNode(channel, cx + 1, cy, child) ||
         hasNode(channel, cx, cy + 1, child) || hasNode(channel, cx + 1, cy + 1, child);
}

template <typename T> bool NetworkGeoReferencedDataset<T>::needsStreaming() const {
  // The protocol's flag is taken by reading it, so with two callers only the first one sees an
  // event.
  return m_protocol && m_protocol->takeNeedsStreaming();
}

template <typename T>
unsigned NetworkGeoReferencedDataset<T>::crown_levels(unsigned x, unsigned y, unsigned level,
                                                      const std::string& channel) const {
  const int index = this->getChannelIndex(channel);
  // An unknown channel name, or a dataset whose adapters are cleared, gives 0 levels. The sign is
  // tested before the index is converted to unsigned.
  if (index < 0 || unsigned(index) >= m_adapters.size())
    return 0;
  return m_adapters[unsigned(index)].getCrownLevels(x, y, level);
}

template <typename T> bool NetworkGeoReferencedDataset<T>::init_io_backends() {
  if (!m_protocol || !m_protocol->isStreaming()) {
    LOG_WARNING(1, "Could not create io backends - no client connection has been initialised.");
    return false;
  }
  m_channels = m_protocol->getChannelData().getChannelList();
  const unsigned count = unsigned(m_channels.names.size());
  // One slot for each listed channel, including those skipped below, so that slot i keeps matching
  // entry i of the list.
  this->resetChannelSlots(count);
  unsigned opened = 0;
  for (unsigned i = 0; i < count; ++i) {
    const std::string& name = m_channels.names[i];
    // Channels this dataset cannot decode are not its business.
    if (!this->factories().hasFactory(name))
      continue;
    std::shared_ptr<MultiChannelIO> io = m_protocol->createIOBackend(name);
    if (!io || !io->isInitialized()) {
      // A back end that did not initialise may already be among the protocol's handlers. It is
      // removed so that it cannot take answers meant for another one.
      if (auto handler = std::dynamic_pointer_cast<ResourceHandler>(io))
        m_protocol->unregisterResourceHandler(handler);
      LOG_WARNING(1, "Error opening channel " << name << ". Skipping!");
      continue;
    }
    this->setChannelBackEnd(i, std::move(io));
    LOG_INFO(10, "Opened networked channel " << name);
    ++opened;
  }
  // One usable channel is enough. With four names, one lacking a factory and one failing to open,
  // there are four slots, two of them filled, and the result is true.
  return opened != 0;
}

template <typename T> bool NetworkGeoReferencedDataset<T>::init_headers() {
  const std::vector<std::shared_ptr<MultiChannelIO>>& backEnds = this->channelBackEnds();
  std::vector<TerrainQuadtreeHeader>& headers = this->headerBlocks();
  // Channels without a back end keep this default header, which leaves the indices aligned.
  headers.assign(backEnds.size(), TerrainQuadtreeHeader());
  if (backEnds.empty())
    return true;
  if (!m_protocol)
    return false;
  const NetworkChannelData& data = m_protocol->getChannelData();
  for (unsigned i = 0; i < backEnds.size() && i < m_channels.names.size(); ++i) {
    if (!backEnds[i])
      continue;
    const std::string& name = m_channels.names[i];
    // Stricter than the back ends: a channel that was opened but has no header fails the whole
    // set-up instead of being skipped.
    if (!data.hasHeader(name)) {
      LOG_WARNING(1, "Error receiving header for channel " << name);
      return false;
    }
    headers[i] = data.getHeader(name);
    this->init_header(headers[i]);
  }
  return true;
}

template <typename T> bool NetworkGeoReferencedDataset<T>::init_index_trees() {
  if (!m_protocol || !m_protocol->isStreaming()) {
    LOG_WARNING(1, "Could not receive index trees, because connection is not in streaming state.");
    return false;
  }
  const NetworkChannelData& data = m_protocol->getChannelData();
  const unsigned count = data.getChannelCount();
  m_adapters.assign(count, IndexTreeAdapter());
  // Every channel of the list needs one, also those without a back end here.
  for (unsigned i = 0; i < count; ++i) {
    const std::string name = data.getChannelName(i);
    if (!data.hasIndexTreeAdapter(name)) {
      LOG_WARNING(1, "Error receiving index for channel '" << name << "'");
      // No partial set is left behind: with one index missing, hasNode answers false for all
      // channels.
      m_adapters.clear();
      return false;
    }
    m_adapters[i] = data.getIndexTreeAdapter(name);
  }
  return true;
}

// The member definitions live in this source file, so a dataset over another T needs its own
// instantiation here or it will not link.
template class NetworkGeoReferencedDataset<TerrainDataset>;
template class NetworkGeoReferencedDataset<LODMeshDataset>;

} // namespace korvaneNet
