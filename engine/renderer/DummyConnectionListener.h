#pragma once
// The connection listener the renderer gives every streamed collection. It
// owns the collection's disk cache, which it attaches to each protocol it is
// told of, logs what the client reports and passes the persistent-file
// synchronisation's progress to the host's callback, at most every 250 ms
// except the report that completes a size.
//
// Called on the streaming client's threads; the callback and the progress
// state are guarded by the listener's own mutex.

#include "engine/streaming/ConnectionListener.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class INIFile;

namespace korvaneNet {
class DiskCache;
}

class DummyConnectionListener : public korvaneNet::ConnectionListener {
public:
  using Clock = std::chrono::steady_clock;
  // What the rate limit reads; the steady clock when none is given.
  using Now = std::function<Clock::time_point()>;

  // The settings give the disk cache its limits; they must outlive the
  // listener.
  DummyConnectionListener(const std::string& diskCacheDirectory, const std::string& persistentDirectory,
                          const std::vector<std::string>& ignoredPersistentFiles, bool onlySyncOncePerDay,
                          const INIFile& settings, Now now = {});
  ~DummyConnectionListener() override;
  DummyConnectionListener(const DummyConnectionListener&) = delete;
  DummyConnectionListener& operator=(const DummyConnectionListener&) = delete;

  void connectionCreated(korvaneNet::KorvaneClientProtocol* protocol) override;
  void sendKeepAlivePacket() override;
  void sendEndOfSessionMessage() override;
  void displayMessage(const korvaneNet::NoteFromServer& note) override;
  void showSplashScreenMessage(ConnectionMessage message) override;
  void forwardException(const korvaneNet::ConnectionError& error, bool& handled) override;
  void setPersistentResourceSize(unsigned int done, unsigned int total) override;
  void downloadPersistentResourceProgress(const std::string& name, korvaneNet::DownloadProgress progress) override;
  void connectionDestroying() override;
  void persistentsDownloadSuccessful() override;
  void tocDownloadSuccessful() override;
  void setSyncPersistentsProgressCallback(SyncPersistentsProgressCallback* callback) override;
  void downloadPersistentResourceProgress(const std::string& name, float fraction) override;

  bool connectionFailed() const;
  korvaneNet::DiskCache* diskCache() const;
private:

  mutable std::mutex m_mutex;
  korvaneNet::KorvaneClientProtocol* m_protocol = nullptr;
  std::unique_ptr<korvaneNet::DiskCache> m_diskCache;
  const INIFile& m_settings;
  std::string m_persistentDirectory;
  std::string m_diskCacheDirectory;
  bool m_connectionFailed = false;
  std::vector<std::string> m_ignoredPersistentFiles;
  SyncPersistentsProgressCallback* m_callback = nullptr;
  unsigned int m_done = 0;
  unsigned int m_total = 0;
  Clock::time_point m_nextReport = Clock::time_point::max();
  bool m_onlySyncOncePerDay;
  const Now m_now;
};
