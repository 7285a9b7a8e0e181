/*
 * Runs the client end of a streaming session: it connects, shakes hands, requests resources and
 * hands the received ones to handlers. A request goes to the disk cache first if one is set, and
 * otherwise through NetBase to the server; waitForCompletedRequest() later takes the answer from
 * the receive queue. When sending fails, m_connected is cleared and the dispatch thread is asked
 * to reconnect. m_mutex guards m_connected and m_connectionsAllowed and is released before network
 * calls, while cache and listener are read through atomic pointers. At the end shutdown() says
 * goodbye while the socket still works, then joins the dispatch thread, then stops the socket
 * thread.
 */
#include "engine/streaming/KorvaneClientProtocol.h"

#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/Log.h"
#include "engine/streaming/ConnectionListener.h"
#include "engine/streaming/datasets/NetworkChannelData.h"
#include "engine/streaming/NetworkTranslator.h"
#include "engine/streaming/datasets/NetworkedQuadtreeIO.h"
#include "engine/streaming/NoteFromServer.h"
#include "engine/streaming/ResourceIdentifier.h"
#include "engine/streaming/SendReceiveThread.h"
#include "engine/streaming/cache/DiskCache.h"

#include <mutex>
#include <stdexcept>

namespace korvaneNet {

// Goes out as the id of the first packet in the stateful branch of handshake(); the stateless
// branch does not send it.
const char* const KorvaneClientProtocol::CLIENT_ID = "korvanevis-QTREE-NETCLIENT-RELEASE_1_2_1";

bool InstanceDecoder<TerrainQuadtreeHeader>::decode(utils::ByteBuffer& data,
                                                    TerrainQuadtreeHeader& header) {
  return deserialize(data, header);
}

KorvaneClientProtocol::KorvaneClientProtocol(ClientConnectionData* data, bool connectionsAllowed)
    : NetBase(data), m_data(data), m_channelData(std::make_unique<NetworkChannelData>()),
      m_connectionsAllowed(connectionsAllowed) {
  // The thread is created last in the constructor, after the members in the initializer list it
  // may reach through this pointer. If it cannot start, construction fails, so a finished object
  // begins its life with a started dispatch thread.
  m_dispatchThread = std::make_unique<ClientDispatchThread>(this);
  if (!m_dispatchThread->start()) {
    m_dispatchThread.reset();
    throw std::runtime_error("error creating dispatch thread");
  }
}

KorvaneClientProtocol::~KorvaneClientProtocol() {
  shutdown();
  // The cache may outlive the protocol; it must not call back into it.
  if (DiskCache* cache = m_diskCache.exchange(nullptr))
    cache->attach(nullptr);
  if (ConnectionListener* listener = m_listener.load())
    listener->connectionDestroying();
}

void KorvaneClientProtocol::shutdown() {
  // The exchange lets only the first caller through, so an explicit shutdown() followed by the
  // destructor does the work once. A second caller returns at once, even if the first is still
  // busy.
  if (m_shutDown.exchange(true))
    return;
  disconnect();
  if (m_dispatchThread)
    m_dispatchThread->join();
  // The socket thread last: the dispatch thread used it up to its end.
  stopThread();
}

void KorvaneClientProtocol::setTimeouts(float handshakeSeconds, float idleSeconds) {
  // Neither value touches a running connection: the handshake timeout is read in the next
  // handshake(), and the idle timeout is passed to the socket thread in the next connect().
  m_handshakeTimeout = handshakeSeconds;
  m_idleTimeout = idleSeconds;
}

bool KorvaneClientProtocol::hasSocketThread() const {
  // The local shared_ptr keeps the thread object alive between the null check and the call, even
  // if the connection is replaced meanwhile.
  const std::shared_ptr<SendReceiveThread> thread = sendReceiveThread();
  return thread && thread->isRunning();
}

bool KorvaneClientProtocol::isConnected() const {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  return m_connected;
}

void KorvaneClientProtocol::forceStatelessHttp() {
  // The server speaks nothing else any more, whatever the settings say.
  // Written only when they differ: on a reconnect the previous socket
  // thread may still be reading them.
  if (!m_data->m_stateless)
    m_data->m_stateless = true;
  if (!m_data->isHttp())
    m_data->setHttp(true);
}

bool KorvaneClientProtocol::stopRequested() const {
  return m_dispatchThread && m_dispatchThread->isStopRequested();
}

// Answers true or throws, never false: code 2 when connecting is not allowed or fails, code 6 when
// the handshake gets no answer in time. Other errors from handshake() pass through. The caller
// therefore needs a catch, as reconnect() and disconnect() have.
bool KorvaneClientProtocol::connect() {
  const std::string host = m_data->m_serverHost;
  const int port = m_data->m_serverPort;
  const std::string proxyHost = m_data->m_proxyHost;
  const int proxyPort = m_data->m_proxyPort;
  forceStatelessHttp();

  bool allowed;
  {
    // Only the flag is copied under the lock; connecting and shaking hands can take long and must
    // not block isConnected() or requests on other threads.
    std::lock_guard<RecursiveMutex> lock(m_mutex);
    allowed = m_connectionsAllowed;
  }
  if (allowed && curlConnectTo(host, static_cast<unsigned>(port), proxyHost,
                               static_cast<unsigned>(proxyPort))) {
    if (const std::shared_ptr<SendReceiveThread> thread = sendReceiveThread())
      thread->setDefaultTimeout(m_idleTimeout);
    if (handshake()) {
      ++m_data->m_connects;
      // Set only after the handshake, so that requestResource() does not send on a connection the
      // server has not yet answered on.
      std::lock_guard<RecursiveMutex> lock(m_mutex);
      m_connected = true;
      return true;
    }
    LOG_ERROR("error establishing stateless connection");
    throw ConnectionError("handshake did not answer", 6);
  }
  LOG_ERROR("could not connect to " << host << ":" << port << " via " << proxyHost << ":"
                                    << proxyPort);
  throw ConnectionError("TCP connection to proxy could not be established", 2);
}

bool KorvaneClientProtocol::handshake() {
  LOG_INFO(10, "Client in handshaking state.");
  if (m_data->m_stateless) {
    m_state = Streaming;
    // Calls the base version on purpose. This class's own requestResource() would refuse, because
    // m_connected is still false during a first handshake, and it would turn an error into a
    // reconnect request instead of letting connect() see it.
    NetBase::requestResource("keep-alive", "message");
  } else {
    sendPacket(Packet(CLIENT_ID));
  }

  Packet answer;
  // A timeout is reported as false and becomes code 6 in connect(); an answer of the wrong kind
  // throws code 256 directly.
  if (!receivePacket(answer, m_handshakeTimeout))
    return false;
  Resource resource;
  if (!answer.isResource() || !answer.toResource(resource))
    throw ConnectionError("answer to handshake was no resource", 256);

  // Any resource is good enough as an answer. Only a note_from_server is unpacked and shown, and
  // without a listener the handshake still succeeds.
  if (ConnectionListener* listener = m_listener.load()) {
    if (resource.type == "note_from_server") {
      utils::ByteBuffer data = unpackResourceData(resource);
      NoteFromServer note;
      deserialize(data, note, 0);
      listener->displayMessage(note);
    }
  } else {
    LOG_ERROR("executing handshake with no ConnectionListener set");
  }
  m_state = Streaming;
  return true;
}

void KorvaneClientProtocol::sendEndOfSession(const Packet& packet) {
  // Fetched before sending, so the wait below is on the thread that was current when the packet
  // was queued, and the pointer keeps it alive. Without a socket thread the method returns after
  // queuing.
  const std::shared_ptr<SendReceiveThread> thread = sendReceiveThread();
  sendPacket(packet);
  // Queued is not sent: the socket goes with the protocol right after this,
  // and statistics the server never saw must not be reported as sent.
  if (thread && !thread->waitUntilSent(m_endOfSessionTimeout))
    throw thread->hasError() ? thread->getError()
                             : ConnectionError("end of session could not be sent", 200);
}

bool KorvaneClientProtocol::disconnect() {
  // A session that never got to startDispatch() has nothing to report, so it just moves to Ended.
  if (m_dispatchStarted) {
    utils::ByteBuffer payload;
    NetworkTranslator writer(payload);
    writer.append(m_data->getStatString());
    Packet packet("end_connection");
    packet.appendPayload(payload);
    try {
      sendEndOfSession(packet);
      m_data->dumpStats();
      if (ConnectionListener* listener = m_listener.load())
        listener->sendEndOfSessionMessage();
    } catch (const ConnectionError& e) {
      LOG_ERROR("Exception while disconnect: '" << e.what() << "', trying reconnect");
      // One more attempt with the same packet, whose statistics were written before the failure.
      // If that fails too, the error is only logged, because closing has to finish either way.
      try {
        connect();
        sendEndOfSession(packet);
      } catch (const ConnectionError& f) {
        LOG_ERROR("Exception while disconnect even after reconnect: '" << f.what() << "'");
        LOG_ERROR("We are no in Kansas anymore, giving up");
      }
    }
  }
  // From here on requestCells() refuses and waitForCompletedRequest() throws.
  m_state = Ended;
  return true;
}

// Tries until connect() succeeds, the listener sets giveUp or the dispatch thread is told to stop.
// There is no pause between attempts here; any waiting has to happen in the listener's
// forwardException().
bool KorvaneClientProtocol::reconnect() {
  forceStatelessHttp();
  for (;;) {
    try {
      connect();
      return true;
    } catch (const ConnectionError& e) {
      bool giveUp = false;
      if (ConnectionListener* listener = m_listener.load())
        listener->forwardException(e, giveUp);
      else
        giveUp = true; // nobody to ask: one attempt per round
      // Closing the connection must not wait for a listener that never
      // gives up.
      if (giveUp || stopRequested())
        return false;
    }
  }
}

// Only leaves a request with the dispatch thread. True means that a reconnect is pending, not that
// the connection is back; several failed sends in a row share one pending request.
bool KorvaneClientProtocol::triggerReconnect() {
  if (!m_dispatchThread || !m_dispatchThread->isRunning())
    return false;
  if (m_dispatchThread->isReconnectRequested())
    return true;
  m_dispatchThread->requestReconnect();
  return true;
}

bool KorvaneClientProtocol::interruptSendReceive() {
  // The functor is held in two places, here and in the socket thread. Both are cleared before the
  // interrupt, so that progress of the broken transfer is not reported through them.
  setProgressFunctor(ProgressFunctor());
  const std::shared_ptr<SendReceiveThread> thread = sendReceiveThread();
  if (!thread)
    return false;
  thread->unregisterProgressFunctor();
  thread->interrupt();
  return true;
}

// Opens no socket itself; it only sets the flags. If sending the next request then fails with a
// ConnectionError, requestResource() starts the reconnect, which is allowed again from here on.
bool KorvaneClientProtocol::startNetworkStreaming() {
  LOG_WARNING(10, "starting network streaming");
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  m_connected = true;
  m_connectionsAllowed = true;
  return true;
}

bool KorvaneClientProtocol::stopNetworkStreaming() {
  LOG_WARNING(10, "stopping network streaming");
  // With both flags cleared, requestResource() answers false for what the cache cannot serve, and
  // connect() throws code 2 until startNetworkStreaming() is called.
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  m_state = Streaming;
  m_connected = false;
  m_connectionsAllowed = false;
  return true;
}

bool KorvaneClientProtocol::startDispatch() {
  if (!m_dispatchThread || !m_dispatchThread->isRunning())
    return false;
  m_dispatchThread->startDispatching();
  m_dispatchStarted = true;
  return true;
}

void KorvaneClientProtocol::setDiskCache(DiskCache* cache) {
  // The old cache is detached before the new one is attached. Setting the same cache again
  // therefore leaves it attached, and null just removes the current one.
  if (DiskCache* previous = m_diskCache.exchange(cache))
    previous->attach(nullptr);
  if (cache)
    cache->attach(this);
}

void KorvaneClientProtocol::detachDiskCache(DiskCache* cache) {
  // Clears the pointer only if it still names this cache, so a late call from a replaced cache
  // does not remove its successor. attach() is not called back. The exchange may overwrite cache
  // on a mismatch, but that is the local copy.
  m_diskCache.compare_exchange_strong(cache, nullptr);
}

void KorvaneClientProtocol::notifyError(const ConnectionError& error) {
  LOG_WARNING(1, "Connection error caught: " << error.what());
  canceledAllRequests();
}

bool KorvaneClientProtocol::requestResource(std::string type, std::string item, bool useCache) {
  ++m_data->m_requests;
  DiskCache* cache = m_diskCache.load();
  // Asked before the connection is checked, so cached resources are available offline. A hit
  // counts in both m_requests and m_cached.
  if (useCache && cache && cache->queue(type, item)) {
    // The cache delivers it from its own thread.
    ++m_data->m_cached;
    return true;
  }
  // Set before the connection check, so the wish for streaming is recorded even when the request
  // is refused.
  m_needsStreaming = true;
  {
    std::lock_guard<RecursiveMutex> lock(m_mutex);
    if (!m_connected)
      return false;
  }
  try {
    return NetBase::requestResource(type, item);
  } catch (const ConnectionError&) {
    {
      // The inner scope releases the lock before triggerReconnect(). Clearing the flag makes later
      // requests fail early instead of each running into the same broken connection.
      std::lock_guard<RecursiveMutex> lock(m_mutex);
      m_connected = false;
    }
    triggerReconnect();
    return false;
  }
}

bool KorvaneClientProtocol::requestResource(const CellRequest& cell) {
  std::string item;
  if (!stringEncode(cell, item))
    return false;
  return requestResource("cell_request", item, true);
}

bool KorvaneClientProtocol::requestResource(const ShapeTocDataRequest& request) {
  std::string item;
  if (!stringEncode(request, item))
    return false;
  return requestResource("shapetoc", item, true);
}

// Takes the same path as the cell requests: the number is encoded as an item and the cache may
// answer.
bool KorvaneClientProtocol::requestShapeTocData(unsigned shape) {
  return requestResource(ShapeTocDataRequest(shape));
}

bool KorvaneClientProtocol::requestCells(const std::vector<CellRequest>& cells) {
  if (m_state == Ended) {
    LOG_WARNING(10, "Client wants to request cells, but session ended already.");
    return false;
  }
  LOG_INFO(100, "Sending cell requests: ");
  for (const CellRequest& cell : cells) {
    LOG_INFO(100, "(" << cell.x << "," << cell.y << "@" << cell.level << ", channel "
                      << cell.channel << ")");
    // Stops at the first failure without taking anything back. If the third of five cells fails,
    // the first two remain requested and the last two are not tried. An empty list gives true.
    if (!requestResource(cell))
      return false;
  }
  return true;
}

void KorvaneClientProtocol::forceResourceNoCache(const std::string& type, const std::string& item) {
  // Removes the stored copy but requests nothing; the caller still has to ask for the resource.
  if (DiskCache* cache = m_diskCache.load())
    cache->remove(type, item);
}

bool KorvaneClientProtocol::handleResource(const Resource& resource) {
  // Kept as received, still scrambled and zipped; the handler gets a copy.
  if (DiskCache* cache = m_diskCache.load())
    cache->store(resource.type, resource.item, resource.revision, resource.data, resource.offset);
  // The cache gets its copy first, so a resource is passed to it even when the handler then
  // reports failure.
  return NetBase::handleResource(resource);
}

bool KorvaneClientProtocol::syncPersistentData() {
  DiskCache* cache = m_diskCache.load();
  if (!cache) {
    LOG_WARNING(1, "Client wants to order persistent data, but has no DiskCache assigned!");
    return false;
  }
  if (isConnected()) {
    try {
      cache->syncPersistent(5.0f, 300.0f,
                            [this](const DiskCache::PersistentStatus& status) { persistentCallback(status); },
                            false);
    } catch (const ConnectionError& e) {
      {
        std::lock_guard<RecursiveMutex> lock(m_mutex);
        m_connected = false;
      }
      // The new exception carries message, code and retry value of the caught one, so the caller
      // can still decide by them.
      throw ConnectionError(e.what(), e.getCode(), e.getRetry());
    }
  }
  setProgressFunctor(ProgressFunctor());
  if (const std::shared_ptr<SendReceiveThread> thread = sendReceiveThread())
    thread->unregisterProgressFunctor();
  if (ConnectionListener* listener = m_listener.load())
    listener->persistentsDownloadSuccessful();
  return true;
}

void KorvaneClientProtocol::persistentCallback(const DiskCache::PersistentStatus& status) {
  ConnectionListener* listener = m_listener.load();
  if (!listener)
    return;
  switch (status.stage) {
  case 2:
    listener->setPersistentResourceSize(status.bytesDone, status.bytesTotal);
    // The functor keeps the plain listener pointer, so the listener must stay alive until the
    // functor is replaced or cleared. syncPersistentData() clears it once the sync has returned
    // normally.
    setProgressFunctor([listener](const std::string& item, DownloadProgress progress) {
      listener->downloadPersistentResourceProgress(item, progress);
    });
    break;
  case 3:
    listener->setPersistentResourceSize(status.bytesDone, status.bytesTotal);
    break;
  default:
    break;
  }
}

bool KorvaneClientProtocol::waitForCompletedRequest(float timeout) {
  // Calling this outside the Streaming state is an error with code 0, whereas a timeout is an
  // ordinary false. False can also mean that a handler failed, so it does not prove that the queue
  // was empty.
  if (m_state != Streaming) {
    LOG_WARNING(1, "KorvaneClientProtocol::waitForCompletedRequests failed: Not in streaming state");
    throw ConnectionError("Not in streaming state", 0);
  }
  Packet packet;
  if (!receivePacket(packet, timeout))
    return false;
  Resource resource;
  if (!packet.isResource() || !packet.toResource(resource)) {
    LOG_WARNING(10, "Dispatcher: Packet in Receive Queue is no resource.");
    throw ConnectionError("Non-Resource packet received", 256);
  }
  // Counted before handling, so resources whose handler fails are included.
  ++m_data->m_resources;
  if (!handleResource(resource)) {
    LOG_ERROR("Error handling resource.");
    return false;
  }
  return true;
}

void KorvaneClientProtocol::loadChannelData() { m_channelData->load(this); }

const NetworkChannelData& KorvaneClientProtocol::getChannelData() const { return *m_channelData; }

bool KorvaneClientProtocol::syncVersionStores() {
  if (!isStreaming()) {
    LOG_WARNING(1, "Client wants to order version stores, but we are not in streaming state!");
    return false;
  }
  if (!m_diskCache.load()) {
    LOG_WARNING(1, "Client wants to order version stores, but has no DiskCache assigned!");
    return false;
  }
  if (m_channelData->getChannelCount() == 0) {
    LOG_WARNING(1, "Client wants to order version stores, but has no channels available!");
    return false;
  }
  return true;
}

std::shared_ptr<MultiChannelIO> KorvaneClientProtocol::createIOBackend(std::string channel) {
  if (!isStreaming())
    return nullptr;
  auto backend = std::make_shared<NetworkedQuadtreeIO>(channel);
  // The backend needs the connection before its state can be judged. It is registered as a handler
  // only once it is initialized, so a failed one is dropped here and the caller gets null.
  backend->setNetworkConnection(this);
  if (!backend->isInitialized())
    return nullptr;
  registerResourceHandler(backend);
  return backend;
}

// This and the four methods below ask for one named resource and decode it into the argument, with
// a fixed limit of 30 seconds. Those for a single channel append its name: channel "a" has its
// index at "node_index_a" and its header at "datasets/channel_header_a".
bool KorvaneClientProtocol::receiveChannelList(ChannelList& list) {
  return requestAndReceiveInstance("datasets/channel_list", list, 30.0f);
}

bool KorvaneClientProtocol::receiveIndexTree(std::string channel, IndexTree& tree) {
  return requestAndReceiveInstance("node_index_" + channel, tree, 30.0f);
}

bool KorvaneClientProtocol::receiveChannelHeader(std::string channel, TerrainQuadtreeHeader& header) {
  return requestAndReceiveInstance("datasets/channel_header_" + channel, header, 30.0f);
}

bool KorvaneClientProtocol::receiveBoundingBoxTree(BoundingBoxTree& tree) {
  return requestAndReceiveInstance("terrain_bb_tree", tree, 30.0f);
}

bool KorvaneClientProtocol::receiveLODMeshBBTree(LODMeshBBTree& tree) {
  return requestAndReceiveInstance("lodmesh_bb_tree", tree, 30.0f);
}

bool KorvaneClientProtocol::deliverFromCache(const std::string& type, const std::string& item, ResourceFlags flags,
                                             const utils::ByteBuffer& data) {
  // Goes to deliverResource() and not to handleResource(), whose override above would hand the
  // data back to the cache it came from.
  return deliverResource(type, item, flags, data, 0);
}

bool KorvaneClientProtocol::requestFromServer(const std::string& type, const std::string& item, bool useCache) {
  // With useCache false the request skips the cache, so a cache that asks for a missing item does
  // not get its own request back.
  return requestResource(type, item, useCache);
}

void KorvaneClientProtocol::addResourceHandler(std::shared_ptr<ResourceHandler> handler) {
  registerResourceHandler(std::move(handler));
}

void KorvaneClientProtocol::removeResourceHandler(std::shared_ptr<ResourceHandler> handler) {
  unregisterResourceHandler(std::move(handler));
}

std::string KorvaneClientProtocol::collectionId() const { return getConnectionData()->m_collectionId; }

std::string KorvaneClientProtocol::collectionPrefix() const { return getConnectionData()->m_collectionPrefix; }

bool KorvaneClientProtocol::receivePersistentList(const std::string& item, PersistentResourceList& list,
                                                  float timeout) {
  // Here and in receivePersistentFile() the caller chooses the timeout, unlike the fixed 30
  // seconds of the channel and tree requests.
  return requestAndReceiveInstance(item, list, timeout);
}

bool KorvaneClientProtocol::receivePersistentFile(const std::string& name, PersistentResource& file,
                                                  float timeout) {
  return requestAndReceiveInstance(name, file, timeout);
}

} // namespace korvaneNet
