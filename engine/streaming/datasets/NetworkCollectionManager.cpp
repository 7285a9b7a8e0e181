/*
 * Runs one streamed collection from connection to opened datasets. A protocol comes from
 * setConnectionData or connect, registerHandler adds the resource handlers, and open then
 * connects, syncs the files on disk, checks the success marker and builds the datasets over the
 * shared protocol. Handlers must be registered before open, because the table of contents is
 * fetched there only if m_main is set. Network streaming runs only while both the connection and
 * the streaming switch are on. The table-of-contents hook is shared by all managers and guarded by
 * its own mutex.
 */
#include "engine/streaming/datasets/NetworkCollectionManager.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/Log.h"
#include "engine/streaming/ConnectionListener.h"
#include "engine/streaming/datasets/NetworkChannelData.h"
#include "engine/streaming/NoteFromServer.h"
#include "engine/streaming/cache/DiskCache.h"
#include "engine/streaming/datasets/NetworkLODMeshDataset.h"
#include "engine/streaming/datasets/NetworkTerrainDataset.h"

#include <boost/filesystem/operations.hpp>

#include <mutex>
#include <stdexcept>

namespace korvaneNet {

namespace fs = boost::filesystem;

namespace {

std::mutex s_hookMutex;
NetworkCollectionManager::TocHandlerHook s_tocHook;

// Returns a copy, so the callbacks run without s_hookMutex held and the copied handler and
// functions stay valid if another thread replaces the hook meanwhile.
NetworkCollectionManager::TocHandlerHook tocHook() {
  std::lock_guard<std::mutex> lock(s_hookMutex);
  return s_tocHook;
}

} // namespace

void NetworkCollectionManager::setTocHandlerHook(const TocHandlerHook& hook) {
  std::lock_guard<std::mutex> lock(s_hookMutex);
  s_tocHook = hook;
}

NetworkCollectionManager::NetworkCollectionManager(bool connectionsAllowed)
    : m_connectionsAllowed(connectionsAllowed) {}

NetworkCollectionManager::~NetworkCollectionManager() {
  // A dataset may keep the protocol alive: it must not call the listener
  // that goes with this manager, and the shared TOC handler must not go on
  // sending through it.
  if (m_protocol)
    m_protocol->attachListener(nullptr);
  const TocHandlerHook hook = tocHook();
  // Only a manager that passed its protocol to setConnection releases it. The handler was given a
  // raw pointer, so this has to happen before m_protocol is reset.
  if (m_main && m_protocol && hook.releaseConnection)
    hook.releaseConnection(m_protocol.get());
  m_protocol.reset();
  m_listener.reset();
}

void NetworkCollectionManager::setConnectionData(ClientConnectionData* data) {
  m_protocol = std::make_shared<KorvaneClientProtocol>(data, m_connectionsAllowed);
}

bool NetworkCollectionManager::connect(ClientConnectionData* data, ConnectionListener* listener) {
  auto protocol = std::make_shared<KorvaneClientProtocol>(data, m_connectionsAllowed);
  if (listener) {
    // The listener hears of the new protocol before m_protocol is switched, so during
    // connectionCreated getClientProtocol still returns the previous one.
    protocol->attachListener(listener);
    listener->connectionCreated(protocol.get());
  }
  if (m_protocol) {
    // The old protocol may live on in a dataset. It has to lose its listener before
    // m_listener.reset below destroys that object.
    m_protocol->attachListener(nullptr);
    m_protocol->handOverConnectionData(data);
  }
  m_protocol = protocol;
  m_listener.reset(listener);
  return true;
}

void NetworkCollectionManager::registerHandler(bool main) {
  auto notes = std::make_shared<NoteFromServerHandler>();
  if (m_listener) {
    // The callback holds only a weak reference, so it does not prolong the listener's life. A note
    // that arrives after the listener is gone is dropped, and lock() keeps the listener alive
    // while a message is being shown.
    std::weak_ptr<ConnectionListener> listener = m_listener;
    NoteFromServerHandler::setCallback(
        [listener](const NoteFromServer& note) {
          if (auto alive = listener.lock())
            alive->displayMessage(note);
        },
        std::weak_ptr<const void>(m_listener));
  }
  m_protocol->registerResourceHandler(notes);
  const TocHandlerHook hook = tocHook();
  if (hook.handler)
    m_protocol->registerResourceHandler(hook.handler);
  // m_main records that the hook really took this protocol. It gates the table of contents, the
  // streaming notice and the release in the destructor, so a hook installed after this call gets
  // none of them from this manager.
  if (main && hook.setConnection) {
    hook.setConnection(m_protocol.get());
    m_main = true;
  }
}

std::string NetworkCollectionManager::successMarkerName(const std::string& collection) {
  // For "region__" the loop removes both underscores and the suffix becomes "_region". Names that
  // differ only in trailing underscores therefore share one marker.
  std::string tag = collection;
  while (!tag.empty() && tag.back() == '_')
    tag.pop_back();
  std::string name = DiskCache::PERSISTENT_RESOURCE_SUCCESS_FILENAME;
  if (!collection.empty())
    name += "_" + tag;
  return name;
}

bool NetworkCollectionManager::checkRequiredPersistents(const std::string& collection) const {
  if (!m_protocol || !m_protocol->getDiskCache())
    return false;
  return checkRequiredPersistents(collection, m_protocol->getDiskCache()->getPersistentPath(""));
}

bool NetworkCollectionManager::checkRequiredPersistents(const std::string& collection,
                                                        const fs::path& persistentDirectory) {
  // The error_code overload does not throw, and an unreadable path counts as a missing marker.
  // symlink_status does not follow links, so a link counts by itself, whatever its target.
  boost::system::error_code error;
  return fs::exists(fs::symlink_status(persistentDirectory / successMarkerName(collection), error));
}

bool NetworkCollectionManager::purgeRequiredPersistents(const std::string& collection,
                                                        const fs::path& persistentDirectory) {
  // This overload throws on a file system error, so false means only that there was no marker.
  return fs::remove(persistentDirectory / successMarkerName(collection));
}

bool NetworkCollectionManager::open() {
  if (m_opened)
    return true;
  bool connected = false;
  try {
    if (m_connectionsAllowed)
      connected = m_protocol->connect();
    // The sync runs even without a connection. Its failure is only logged, since the success
    // marker checked below decides whether the files suffice.
    if (!m_protocol->syncPersistentData())
      LOG_WARNING(1, "Client wants to order persistent data, but downloading associated resources from server failed!");
  } catch (const std::exception& e) {
    // The files already on disk may still be complete.
    LOG_INFO(10, "opening " << m_protocol->getConnectionData()->m_collectionId
                            << " from the files on disk: " << e.what());
    connected = false;
  } catch (...) {
    connected = false;
  }
  // An exception during the sync also clears connected, so no table of contents is requested over
  // a connection that has just failed.
  if (connected && m_main)
    receiveTableOfContents();

  ClientConnectionData* data = m_protocol->getConnectionData();
  // Checked after the sync, which may have completed the files. Returning here leaves m_opened
  // false, so open can be called again.
  if (!checkRequiredPersistents(data->m_collectionId))
    return false;
  m_protocol->loadChannelData();

  LOG_INFO(10, "creating dataset...");
  // The unique_ptrs own both datasets until everything has succeeded. An exception on the way
  // frees them and leaves the member pointers null.
  std::unique_ptr<NetworkTerrainDataset> terrain(new NetworkTerrainDataset());
  if (m_listener)
    m_listener->showSplashScreenMessage(ConnectionListener::CREATING_TERRAIN_DATASET);
  m_protocol->stopNetworkStreaming();
  // The dataset reads the name from its context's settings while it opens.
  terrain->pipelineContext().settings().setString("DATASET_BBNAME", data->m_datasetBBName);
  if (!terrain->open(m_protocol))
    throw std::runtime_error("error opening terrain dataset");

  std::unique_ptr<NetworkLODMeshDataset> lodMeshes;
  if (m_protocol->getChannelData().hasChannelName("lod_meshes")) {
    LOG_INFO(10, "opening LOD mesh dataset...");
    lodMeshes.reset(new NetworkLODMeshDataset());
    lodMeshes->open(m_protocol); // a failure shows in its is_open
  }
  // Dispatch starts only after the table of contents has been read and the datasets have been
  // opened.
  m_protocol->startDispatch();

  // From here the datasets are plain pointers that the destructor does not delete; whoever takes
  // them has to.
  m_terrain = terrain.release();
  m_lodMeshes = lodMeshes.release();
  LOG_INFO(10, "finished NetworkCollectionManager::open");
  m_opened = true;
  return true;
}

void NetworkCollectionManager::receiveTableOfContents() {
  const TocHandlerHook hook = tocHook();
  if (!hook.receiveTableOfContents)
    return;
  // Read before the dispatch starts: until then nobody else takes the
  // protocol's answers.
  if (hook.receiveTableOfContents(m_protocol.get()))
    LOG_INFO(10, "received the shape table of contents of " << m_protocol->getConnectionData()->m_collectionId);
  else
    LOG_ERROR("cannot retrieve the shape table of contents of " << m_protocol->getConnectionData()->m_collectionId);
}

bool NetworkCollectionManager::startProtocolStreaming() {
  const bool started = m_protocol->startNetworkStreaming();
  const TocHandlerHook hook = tocHook();
  // The handler is told only after a successful start, because it may send its waiting requests
  // right away.
  if (started && m_main && hook.streamingStarted)
    hook.streamingStarted(m_protocol.get());
  return started;
}

void NetworkCollectionManager::allowConnections(bool allowed) {
  m_connectionsAllowed = allowed;
  // Switching one permission on starts streaming only if the other is on too, while switching
  // either off stops it at once. With streaming disallowed, allowConnections(true) just stores the
  // flag, and a later allowStreaming(true) does the start.
  if (allowed && m_streamingAllowed)
    startProtocolStreaming();
  else if (!allowed)
    m_protocol->stopNetworkStreaming();
}

void NetworkCollectionManager::allowStreaming(bool allowed) {
  m_streamingAllowed = allowed;
  if (allowed && m_connectionsAllowed)
    startProtocolStreaming();
  else if (!allowed)
    m_protocol->stopNetworkStreaming();
}

bool NetworkCollectionManager::startNetworkStreaming() {
  if (!m_connectionsAllowed || !m_streamingAllowed)
    return false;
  return startProtocolStreaming();
}

bool NetworkCollectionManager::stopNetworkStreaming() { return m_protocol->stopNetworkStreaming(); }

} // namespace korvaneNet
