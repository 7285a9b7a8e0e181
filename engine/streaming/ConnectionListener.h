#pragma once
// What the streaming client tells its owner. The slot order is fixed:
// implementations live above the client (the renderer's listener).

#include <string>

// The host's progress receiver; shared with the display information service.
class SyncPersistentsProgressCallback;

namespace korvaneNet {

class ConnectionError;
class KorvaneClientProtocol;
class NoteFromServer;
struct DownloadProgress;

class ConnectionListener {
public:
  enum ConnectionMessage {
    // The only one the client sends: the terrain dataset is being created.
    CREATING_TERRAIN_DATASET = 3,
  };

  virtual ~ConnectionListener() = default;
  virtual void connectionCreated(KorvaneClientProtocol* protocol) = 0;
  virtual void sendKeepAlivePacket() = 0;
  virtual void sendEndOfSessionMessage() = 0;
  virtual void displayMessage(const NoteFromServer& note) = 0;
  virtual void showSplashScreenMessage(ConnectionMessage message) = 0;
  virtual void forwardException(const ConnectionError& error, bool& giveUp) = 0;
  virtual void setPersistentResourceSize(unsigned int done, unsigned int total) = 0;
  virtual void downloadPersistentResourceProgress(const std::string& item, DownloadProgress progress) = 0;
  virtual void connectionDestroying() = 0;
  virtual void persistentsDownloadSuccessful() = 0;
  virtual void tocDownloadSuccessful() = 0;
  virtual void setSyncPersistentsProgressCallback(SyncPersistentsProgressCallback* callback) = 0;
  virtual void downloadPersistentResourceProgress(const std::string& item, float progress) = 0;
};

} // namespace korvaneNet
