#pragma once
// One streamed collection as the renderer and the region service handle it:
// its client protocol and connection listener, its resource handlers, the
// one opening (connection, persistent files, channel data, datasets) and
// the streaming switches.

#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/ResourceHandler.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <memory>
#include <string>

// The host's progress receiver; shared with the display information service.
class SyncPersistentsProgressCallback;

namespace korvaneNet {

class ConnectionListener;
class NetworkLODMeshDataset;
class NetworkTerrainDataset;

class NetworkCollectionManager {
public:
  // The one handler of shape table-of-contents answers, shared by every
  // collection; it lives with the shapes, above this library, and plugs
  // itself in here. setConnection points it at the main collection,
  // releaseConnection lets go of it when its manager goes. The main
  // collection fetches the table of contents once its connection is up and
  // before its answers are dispatched (the shape database reads it after
  // the open), and tells the handler when streaming starts, since requests
  // made while it was off wait for it.
  struct TocHandlerHook {
    std::shared_ptr<ResourceHandler> handler;
    std::function<void(KorvaneClientProtocol*)> setConnection;
    std::function<void(KorvaneClientProtocol*)> releaseConnection;
    std::function<bool(KorvaneClientProtocol*)> receiveTableOfContents;
    std::function<void(KorvaneClientProtocol*)> streamingStarted;
  };
  static void setTocHandlerHook(const TocHandlerHook& hook);

  explicit NetworkCollectionManager(bool connectionsAllowed);
  // Releases the protocol (whose last holder may be a dataset) and destroys
  // the listener; the datasets belong to whoever took them.
  virtual ~NetworkCollectionManager();
  NetworkCollectionManager(const NetworkCollectionManager&) = delete;
  NetworkCollectionManager& operator=(const NetworkCollectionManager&) = delete;

  // A protocol without listener, for opening from the files on disk.
  void setConnectionData(ClientConnectionData* data);
  // A protocol with the listener (owned from now on); nothing is sent yet.
  bool connect(ClientConnectionData* data, ConnectionListener* listener);
  KorvaneClientProtocol* getClientProtocol() const { return m_protocol.get(); }
  std::shared_ptr<KorvaneClientProtocol> getSharedClientProtocol() const { return m_protocol; }

  void registerHandler(bool main);

  bool checkRequiredPersistents(const std::string& collection) const;
  static bool checkRequiredPersistents(const std::string& collection,
                                       const boost::filesystem::path& persistentDirectory);
  // Deletes the collection's success marker; false when there was none.
  static bool purgeRequiredPersistents(const std::string& collection,
                                       const boost::filesystem::path& persistentDirectory);
  // The marker's file name: ".success", then "_" and the collection name
  // without its trailing underscores unless that is empty.
  static std::string successMarkerName(const std::string& collection);

  // Opens the collection once: false without complete persistent files,
  // std::runtime_error "error opening terrain dataset", or a
  // ConnectionError for the caller to retry.
  bool open();
  bool isOpened() const { return m_opened; }

  void allowConnections(bool allowed);
  bool connectionsAllowed() const { return m_connectionsAllowed; }
  void allowStreaming(bool allowed);
  bool startNetworkStreaming();
  bool stopNetworkStreaming();

  NetworkTerrainDataset* getTerrainDataset() const { return m_terrain; }
  NetworkLODMeshDataset* getLODMeshDataset() const { return m_lodMeshes; }
  ConnectionListener* getConnectionListener() const { return m_listener.get(); }
  void setSyncPersistentsProgressCallback(SyncPersistentsProgressCallback* callback) { m_syncCallback = callback; }
  SyncPersistentsProgressCallback* getSyncPersistentsProgressCallback() const { return m_syncCallback; }

private:
  // The main collection's table of contents into the shape handler.
  void receiveTableOfContents();
  bool startProtocolStreaming();

  std::shared_ptr<KorvaneClientProtocol> m_protocol;
  bool m_opened = false;
  bool m_main = false; // the TOC handler was pointed at this protocol
  NetworkTerrainDataset* m_terrain = nullptr;
  NetworkLODMeshDataset* m_lodMeshes = nullptr;
  std::shared_ptr<ConnectionListener> m_listener;
  bool m_connectionsAllowed;
  bool m_streamingAllowed = true;
  SyncPersistentsProgressCallback* m_syncCallback = nullptr;
};

} // namespace korvaneNet
