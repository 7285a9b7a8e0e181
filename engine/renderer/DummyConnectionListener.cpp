/*
 * Serves a streaming client as its listener: it supplies the disk cache, logs events and forwards
 * synchronisation progress to an optional callback. The first connectionCreated makes the cache
 * and later protocols get the same one. setPersistentResourceSize stores the totals to which the
 * per-file progress is added, and both reports share one time limit. The callback is called with
 * m_mutex held, and that mutex is not recursive, so a callback must not call back into methods
 * that lock it, such as connectionFailed.
 */
#include "engine/renderer/DummyConnectionListener.h"

#include "engine/foundation/services/SyncPersistentsProgressCallback.h"
#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/Log.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/NoteFromServer.h"
#include "engine/streaming/StreamStates.h"
#include "engine/streaming/cache/DiskCache.h"

namespace {
constexpr std::chrono::milliseconds kReportInterval(250);
}

// An empty now is replaced by the steady clock, so m_now can be called without a check. The cache
// is not made here but with the first connection.
DummyConnectionListener::DummyConnectionListener(const std::string& diskCacheDirectory,
                                                 const std::string& persistentDirectory,
                                                 const std::vector<std::string>& ignoredPersistentFiles,
                                                 bool onlySyncOncePerDay, const INIFile& settings, Now now)
    : m_settings(settings), m_persistentDirectory(persistentDirectory), m_diskCacheDirectory(diskCacheDirectory),
      m_ignoredPersistentFiles(ignoredPersistentFiles), m_onlySyncOncePerDay(onlySyncOncePerDay),
      m_now(now ? std::move(now) : Now(&Clock::now)) {}

// Defined here because the header only declares DiskCache, and the unique_ptr needs the complete
// type to delete it.
DummyConnectionListener::~DummyConnectionListener() = default;

void DummyConnectionListener::connectionCreated(korvaneNet::KorvaneClientProtocol* protocol) {
  LOG_INFO(10, "Initializing DiskCache at " << m_diskCacheDirectory << " AND " << m_persistentDirectory);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_diskCache) {
    m_diskCache = std::make_unique<korvaneNet::DiskCache>(m_diskCacheDirectory, m_persistentDirectory,
                                                          m_onlySyncOncePerDay, &m_settings);
    m_diskCache->setIgnoredPersistentFileNames(m_ignoredPersistentFiles);
  }
  // Every protocol of this listener shares the one cache.
  m_protocol = protocol;
  // A null protocol still leaves the cache created; there is just nothing to attach it to.
  if (protocol)
    protocol->setDiskCache(m_diskCache.get());
}

void DummyConnectionListener::sendKeepAlivePacket() { LOG_INFO(10, "sendKeepAlivePacket"); }

void DummyConnectionListener::sendEndOfSessionMessage() { LOG_INFO(10, "sendEndOfSessionMessage"); }

void DummyConnectionListener::displayMessage(const korvaneNet::NoteFromServer& note) {
  LOG_INFO(10, note.getNote());
}

void DummyConnectionListener::showSplashScreenMessage(ConnectionMessage message) {
  LOG_INFO(10, static_cast<int>(message));
}

void DummyConnectionListener::forwardException(const korvaneNet::ConnectionError& error, bool& handled) {
  LOG_ERROR(error.what());
  handled = true;
  // The flag is never reset, so connectionFailed stays true for the rest of the listener's life,
  // also when no callback was there to be told.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_connectionFailed = true;
  if (m_callback)
    m_callback->failed();
}

void DummyConnectionListener::setPersistentResourceSize(unsigned int done, unsigned int total) {
  LOG_INFO(100, done << " of " << total << " bytes complete");
  std::lock_guard<std::mutex> lock(m_mutex);
  // Stored before the callback check, so that a callback set later still gets correct totals.
  m_done = done;
  m_total = total;
  if (!m_callback)
    return;
  const Clock::time_point t = m_now();
  // Only partial counts are held back: 100 ms after a report, 500 of 1000 is dropped but 1000 of
  // 1000 goes through.
  if (done < total && t < m_nextReport)
    return;
  m_callback->progress(done, total);
  m_nextReport = t + kReportInterval;
}

void DummyConnectionListener::downloadPersistentResourceProgress(const std::string& name,
                                                                 korvaneNet::DownloadProgress progress) {
  // The check for 0 avoids a division by zero when the expected size is 0; 50 received of 200
  // gives 25%.
  const double percentage =
      progress.expected == 0 ? 0.0 : double(progress.received) / double(progress.expected) * 100.0;
  LOG_INFO(10, name << "'s status changed to " << progress.status << ": " << percentage << "%");
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_callback)
    return;
  const Clock::time_point t = m_now();
  if (t < m_nextReport)
    return;
  // With 1000 bytes done and 50 received of the current file, 1050 is reported. The sum is not
  // stored; m_done moves only in setPersistentResourceSize.
  m_callback->progress(m_done + progress.received, m_total);
  m_nextReport = t + kReportInterval;
}

// This overload only logs; its fraction never reaches the callback.
void DummyConnectionListener::downloadPersistentResourceProgress(const std::string& name, float fraction) {
  LOG_INFO(10, fraction * 100 << "% of " << name << " complete");
}

void DummyConnectionListener::connectionDestroying() {
  LOG_INFO(10, "connectionDestroying");
  // The cache stays until the listener goes: the protocol may still hold
  // it while it winds down, and the destructor releases it once.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_protocol = nullptr;
}

void DummyConnectionListener::persistentsDownloadSuccessful() {
  LOG_INFO(10, "persistentsDownloadSuccessful");
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_callback)
    m_callback->succeeded();
}

void DummyConnectionListener::tocDownloadSuccessful() { LOG_INFO(10, "tocDownloadSuccessful"); }

// Null detaches the callback. As callbacks run under the same mutex, no call into the old one is
// still running when this returns. A new callback waits 250 ms for its first partial report.
void DummyConnectionListener::setSyncPersistentsProgressCallback(SyncPersistentsProgressCallback* callback) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_callback = callback;
  if (callback)
    m_nextReport = m_now() + kReportInterval;
}

bool DummyConnectionListener::connectionFailed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connectionFailed;
}

// Null until the first connectionCreated. The listener keeps ownership, so the pointer is valid
// only as long as the listener exists.
korvaneNet::DiskCache* DummyConnectionListener::diskCache() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_diskCache.get();
}
