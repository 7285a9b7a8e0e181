#pragma once
// The client of one data collection on the data server. It connects
// (always stateless HTTP, through a proxy when one is set), handshakes,
// sends resource requests, lets its dispatch thread receive the answers and
// hand them to their handlers, and reconnects on that thread after a
// failure. Instance downloads (channel list, headers, trees, persistent
// files) wait for their answer on the calling thread instead; they run while
// a collection is opened, before dispatching starts.
//
// Threads: requests come from the pipeline's IO thread, the disk-cache
// thread and the threads that open collections; the dispatch thread alone
// reads the receive queue once dispatching has started.

#include "engine/foundation/threading/ClientDispatchThread.h"
#include "engine/foundation/threading/DispatchTarget.h"
#include "engine/foundation/threading/Mutex.h"
#include "engine/foundation/util/SeekableIO.h"
#include "engine/geodata/bbox/BBStore.h"
#include "engine/geodata/georef/TerrainQuadtreeHeader.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"
#include "engine/geodata/quadtree/SparseQuadtree.h"
#include "engine/streaming/CellRequest.h"
#include "engine/streaming/ChannelNameMapping.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/NetBase.h"
#include "engine/streaming/cache/DiskCache.h"
#include "engine/streaming/cache/DiskCacheConnection.h"
#include "engine/streaming/datasets/IndexTreeAdapter.h"
#include "engine/streaming/datasets/StreamingConnection.h"
#include "engine/terrain/lodmesh/LODMeshBBStore.h"

#include <atomic>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace korvaneNet {

class ConnectionListener;
class NetworkChannelData;
class NetworkedQuadtreeIO;

typedef SparseQuadtree<min_max_t, bb_is_empty, false> BoundingBoxTree;
typedef SparseQuadtree<lod_mesh_bb_t, lodmesh_bb_is_empty, false> LODMeshBBTree;

template <> inline std::string network_type_id<TerrainQuadtreeHeader>() {
  return "terrain_quadtree_header";
}
template <> inline std::string network_type_id<IndexTree>() { return "sparse_index_tree"; }

template <> struct InstanceDecoder<TerrainQuadtreeHeader> {
  static bool decode(utils::ByteBuffer& data, TerrainQuadtreeHeader& header);
};

// Trees arrive behind a four-byte prefix.
template <typename V, typename E> struct InstanceDecoder<SparseQuadtree<V, E, false>> {
  static bool decode(utils::ByteBuffer& data, SparseQuadtree<V, E, false>& tree) {
    memory_io io(data);
    return tree.read(io, 4);
  }
};

// Its disk cache and its channels see it through the narrow interfaces they
// declare.
class KorvaneClientProtocol : private NetBase,
                              public DispatchTarget,
                              public DiskCacheConnection,
                              public StreamingConnection {
public:
  enum State { Initial = 0, Streaming = 2, Ended = 4 };

  // The id of the stateful framing's handshake packet.
  static const char* const CLIENT_ID;

  // Takes ownership of the connection data. Raises std::runtime_error when
  // the dispatch thread cannot be started.
  KorvaneClientProtocol(ClientConnectionData* data, bool connectionsAllowed);
  ~KorvaneClientProtocol() override;

  // Ends the session and stops the dispatch and socket threads; later calls
  // do nothing.
  // The destructor calls it, but the dispatch thread calls overrides, so a
  // class deriving from the protocol calls it first in its own destructor.
  void shutdown();

  // Connection side.
  // Opens the connection and handshakes: true, or a ConnectionError with
  // code 2 (no connection) or 6 (no answer to the handshake).
  bool connect();
  bool handshake();
  // Ends the session (the end packet only once dispatch was started); the
  // socket stays until destruction. Always true.
  bool disconnect();
  // Connects until it works, the listener gives up or the dispatch thread
  // is being stopped.
  bool reconnect() override;
  bool triggerReconnect();
  bool interruptSendReceive();
  bool startNetworkStreaming();
  bool stopNetworkStreaming();
  bool startDispatch();
  bool isStreaming() const override { return m_state.load() == Streaming; }
  // Whether a socket thread was started and not joined since.
  bool hasSocketThread() const;
  State getState() const { return static_cast<State>(m_state.load()); }
  bool isConnected() const;
  bool isDispatchStarted() const { return m_dispatchStarted.load(); }

  void attachListener(ConnectionListener* listener) { m_listener.store(listener); }
  ConnectionListener* getListener() const { return m_listener.load(); }
  void setDiskCache(DiskCache* cache);
  DiskCache* getDiskCache() const override { return m_diskCache.load(); }
  // Forgets the cache when it is this one: a cache that goes first calls it.
  void detachDiskCache(DiskCache* cache);
  void notifyError(const ConnectionError& error) override;

  ClientConnectionData* getConnectionData() const { return m_data; }

  // Brings the collection's persistent files up to date through the disk
  // cache while connected; raises the synchronisation's ConnectionError
  // (with its retry flag) and marks the protocol disconnected then.
  virtual bool syncPersistentData();

  // Whether a request had to go to the server since the flag was cleared.
  bool getNeedsStreaming() const { return m_needsStreaming.load(); }
  // Reads and clears it, so that each such event is reported once.
  bool takeNeedsStreaming() { return m_needsStreaming.exchange(false); }

  // Asynchronous requests: answered later through the dispatch thread (or
  // by the disk cache). False when nothing was sent; after a failed send a
  // reconnection is under way.
  virtual bool requestResource(std::string type, std::string item, bool useCache);
  bool requestCells(const std::vector<CellRequest>& cells) override;
  bool requestResource(const CellRequest& cell);
  bool requestResource(const ShapeTocDataRequest& request);
  bool requestShapeTocData(unsigned shape);
  void forceResourceNoCache(const std::string& type, const std::string& item);

  // Dispatch side; the dispatch thread's calls.
  bool handleResource(const Resource& resource) override;
  bool waitForCompletedRequest(float timeout) override;

  // The streamed back end of a channel, registered as the handler of its
  // cells; empty unless the protocol is streaming.
  virtual std::shared_ptr<MultiChannelIO> createIOBackend(std::string channel);

  // The collection's channels: loaded once while it opens (from the
  // persistent files where they are, else from the server).
  virtual void loadChannelData();
  virtual const NetworkChannelData& getChannelData() const;
  // Checks only that version stores can reach the disk cache (through the
  // channel data): streaming, a cache and channels.
  virtual bool syncVersionStores();

  // Synchronous instance downloads: past the disk cache, answer awaited on
  // the calling thread.
  template <typename T> bool requestAndReceiveInstance(std::string item, T& instance, float timeout);
  bool receiveChannelList(ChannelList& list) override;
  bool receiveIndexTree(std::string channel, IndexTree& tree) override;
  bool receiveChannelHeader(std::string channel, TerrainQuadtreeHeader& header) override;
  virtual bool receiveBoundingBoxTree(BoundingBoxTree& tree);
  virtual bool receiveLODMeshBBTree(LODMeshBBTree& tree);

  // What the disk cache and the handlers use of the base.
  using NetBase::canceledAllRequests;
  using NetBase::deliverResource;
  using NetBase::registerResourceHandler;
  using NetBase::unregisterResourceHandler;
  using NetBase::RESOURCE_KEY;
  // For the collection manager when it connects again with the same data.
  using NetBase::handOverConnectionData;

  // Seconds to wait for the handshake's answer and of silence after which
  // a connection counts as dead; 30 each. Tests shorten them.
  void setTimeouts(float handshakeSeconds, float idleSeconds);
  // How long disconnect lets the end-of-session packet leave; 2 seconds.
  void setEndOfSessionTimeout(float seconds) { m_endOfSessionTimeout = seconds; }

private:
  using NetBase::requestResource;
  // The disk cache's view.
  bool deliverFromCache(const std::string& type, const std::string& item, ResourceFlags flags,
                        const utils::ByteBuffer& data) override;
  bool requestFromServer(const std::string& type, const std::string& item, bool useCache) override;
  void addResourceHandler(std::shared_ptr<ResourceHandler> handler) override;
  void removeResourceHandler(std::shared_ptr<ResourceHandler> handler) override;
  void forgetDiskCache(DiskCache* cache) override { detachDiskCache(cache); }
  std::string collectionId() const override;
  bool receivePersistentList(const std::string& item, PersistentResourceList& list, float timeout) override;
  bool receivePersistentFile(const std::string& name, PersistentResource& file, float timeout) override;
  // The channels' view.
  std::string collectionPrefix() const override;

  void persistentCallback(const DiskCache::PersistentStatus& status);
  void forceStatelessHttp();
  bool stopRequested() const;
  // Sends the end-of-session packet and waits for it to leave.
  void sendEndOfSession(const Packet& packet);

  std::atomic<int> m_state{Initial};
  ClientConnectionData* m_data;
  std::atomic<DiskCache*> m_diskCache{nullptr};
  std::atomic<ConnectionListener*> m_listener{nullptr};
  std::unique_ptr<NetworkChannelData> m_channelData;
  std::unique_ptr<ClientDispatchThread> m_dispatchThread;
  mutable RecursiveMutex m_mutex; // guards the streaming switches
  bool m_connected = false;       // under m_mutex
  std::atomic<bool> m_dispatchStarted{false};
  bool m_connectionsAllowed; // under m_mutex
  std::atomic<bool> m_needsStreaming{false};
  std::atomic<bool> m_shutDown{false};
  std::atomic<float> m_handshakeTimeout{30.0f};
  std::atomic<float> m_idleTimeout{30.0f};
  std::atomic<float> m_endOfSessionTimeout{2.0f};
};

template <typename T>
bool KorvaneClientProtocol::requestAndReceiveInstance(std::string item, T& instance, float timeout) {
  const std::string type = network_type_id<T>();
  LOG_INFO(10, "requestAndReceiveInstance - typeid: " << typeid(T).name() << ", network type: " << type);
  if (!requestResource(type, item, false))
    return false;
  return receiveInstance(item, instance, timeout);
}

} // namespace korvaneNet
