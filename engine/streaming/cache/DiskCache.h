#pragma once
// The disk cache of one data-server connection: a copy on disk of the
// resources the connection receives, answered later from disk instead of
// from the server; stale cells are recognised by the revision the
// collection's version stores expect. It also owns the collection's
// persistent folder and keeps it in step with the server's list.
//
// All file work on cached resources runs on the cache's own thread; the
// bookkeeping is the DiskCacheManager.

#include "engine/foundation/threading/Mutex.h"
#include "engine/foundation/util/ByteBuffer.h"
#include "engine/streaming/ResourceIdentifier.h"
#include "engine/streaming/cache/DiskCacheHost.h"
#include "engine/streaming/cache/DiskCacheManager.h"
#include "engine/streaming/cache/DiskCacheThread.h"
#include "engine/streaming/cache/PersistentResource.h"
#include "engine/streaming/cache/PersistentResourceList.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class QuadtreeIO;
class VersionStore;

namespace korvaneNet {

class DiskCacheConnection;

class DiskCache : public DiskCacheTypes, public DiskCacheHost {
public:
  struct PersistentStatus {
    std::uint32_t stage = 0; // 0 list requested, 1 list received, 2 plan known, 3 downloading
    std::uint32_t filesDone = 0;
    std::uint32_t filesTotal = 0;
    std::uint32_t bytesDone = 0;
    std::uint32_t bytesTotal = 0;
  };

  struct OptionalRequestArgument {
    std::string name;
  };

  struct OptionalPersistentRequest {
    OptionalRequestArgument argument;
    PersistentResourceList::Entry entry;
    std::function<void(const OptionalRequestArgument&)> callback;
  };

  static const char* const PERSISTENT_RESOURCE_INDEX_FILENAME;   // ".persistent"
  static const char* const PERSISTENT_RESOURCE_CONFIG_FILENAME;  // ".conf"
  static const char* const PERSISTENT_RESOURCE_SUCCESS_FILENAME; // ".success"

  // The settings give the manager its limits (read once, here); not kept.
  DiskCache(const boost::filesystem::path& cacheDir, const boost::filesystem::path& persistentDir,
            bool onlySyncOncePerDay, const INIFile* settings = nullptr);
  ~DiskCache() override;
  DiskCache(const DiskCache&) = delete;
  DiskCache& operator=(const DiskCache&) = delete;

  void attach(DiskCacheConnection* protocol);
  void setIgnoredPersistentFileNames(std::vector<std::string> names);
  void addVersionStore(const std::string& channelName, std::shared_ptr<VersionStore> store);
  // Local cell back ends answer cell requests of their channel before the
  // disk. Not owned; remove one before it goes.
  void addLocalBackend(unsigned channel, QuadtreeIO* io);
  void removeLocalBackend(QuadtreeIO* io);

  // ---- the request road ----
  bool queue(const std::string& type, const std::string& item);
  void store(const std::string& type, const std::string& item, ResourceRevision revision,
             const utils::ByteBuffer& data, unsigned offset);
  void remove(ResourceIdentifier id) override;
  void remove(const std::string& type, const std::string& item);
  bool isCached(ResourceIdentifier id);
  std::uint32_t touch(ResourceIdentifier id) override;
  bool retrieve(ResourceIdentifier id, utils::ByteBuffer& data) override;
  boost::filesystem::path getPathFor(ResourceIdentifier id) const override;
  std::uint32_t getExpectedRevision(unsigned x, unsigned y, unsigned level, unsigned channel) const;
  bool providedByLocalDataset(unsigned& x, unsigned& y, unsigned& level, unsigned channel, QuadtreeIO*& io);
  bool deliver(const std::string& type, const std::string& item, const utils::ByteBuffer& data, bool descramble,
               bool inflate) override;
  bool deliver(const std::string& type, const std::string& item, const utils::ByteBuffer& data) override;
  void loadFailed(const std::string& type, const std::string& item) override;
  void noteCacheAccess() override;

  // ---- persistent files ----
  // Raises std::runtime_error for a collection id that could leave its folder.
  std::string getCollectionSuffix() const;
  boost::filesystem::path getPersistentPath(const std::string& relative) const override;
  bool retrievePersistent(const std::string& relative, utils::ByteBuffer& data) const;

  std::uint32_t syncPersistent(float listTimeout, float downloadTimeout,
                               const std::function<void(const PersistentStatus&)>& progress, bool);
  // Whether a marker written at `marker` counts as today's run at `now`
  // (UTC seconds); the day turns at 05:00 UTC.
  static bool syncedSince(std::time_t marker, std::time_t now);
  boost::filesystem::path getSuccessFilePath() const;
  boost::filesystem::path getTempSyncPath() const;
  bool processConfiguration(PersistentResourceList& list, std::set<std::string>& optional, float timeout);
  bool verifyPersistentResource(const std::string& name, unsigned crc, unsigned size);
  bool downloadPersistentResource(const std::string& name, float timeout);
  void removePersistentsNotInList(const boost::filesystem::path& dir, const PersistentResourceList& list);
  void movePersistents(const boost::filesystem::path& from, const boost::filesystem::path& to) const;
  std::set<boost::filesystem::path> getDirectoryEntries(const boost::filesystem::path& dir) const;
  void addDirectoryEntries(const boost::filesystem::path& dir, const boost::filesystem::path& prefix,
                           std::set<boost::filesystem::path>& files,
                           std::vector<boost::filesystem::path>& subdirectories) const;
  void pruneEmptyDirectories(const boost::filesystem::path& dir, bool removeSelf) const;
  void optionalPersistentResourceFinished(const std::string& name);
  // As above; a file that could not be written is not recorded (the next
  // run fetches it again).
  void optionalPersistentResourceFinished(const std::string& name, bool written) override;
  // Files a request for an optional file and asks the server for it; the
  // handler writes it when it arrives. False without a protocol or for an
  // unsafe name.
  bool requestOptionalPersistentResource(const std::string& name, const PersistentResourceList::Entry& entry,
                                         std::function<void(const OptionalRequestArgument&)> callback = {});
  bool hasOptionalRequest(const std::string& name) override;

  // Collection ids go into file names: letters, digits, '-', '_' and '.',
  // not "." or "..".
  static bool isSafeCollectionId(const std::string& id);

  const boost::filesystem::path& getCacheDirectory() const { return m_cacheDirectory; }
  const boost::filesystem::path& getPersistentDirectory() const { return m_persistentDirectory; }
  DiskCacheManager& getManager() override { return m_manager; }
  DiskCacheThread& getThread() { return m_thread; }
  PersistentResourceHandler& getPersistentResourceHandler() { return m_persistentHandler; }
  const std::string& getLastFailedPersistentResource() const { return m_lastFailedPersistentResource; }

private:
  std::uint32_t runSync(float listTimeout, float downloadTimeout,
                        const std::function<void(const PersistentStatus&)>& progress, std::string& current,
                        bool& listReceived);
  // The steps of a run, in their order.
  struct SyncPlan {
    std::vector<PersistentResourceList::Entry> downloads;
    std::vector<PersistentResourceList::Entry> changedOptional; // asked for after the run
  };
  // Whether the success marker says this day's run is done.
  bool syncedToday() const;
  // The server's list without unsafe names; throws ConnectionError when it does not come.
  PersistentResourceList receiveServerList(float timeout, std::string& current);
  // What the server lists that neither the installed nor the half-done
  // temporary list has, or whose file on disk does not match.
  SyncPlan planSync(const PersistentResourceList& server, const PersistentResourceList& installed,
                    const PersistentResourceList& temporary, const std::set<std::string>& optional);
  // Downloads into the temporary folder, recording each file that arrived
  // in `temporary` (saved now and then and at the end); false at the first
  // file that fails.
  bool downloadInto(const boost::filesystem::path& temp, const std::string& listName,
                    const std::vector<PersistentResourceList::Entry>& downloads, float timeout,
                    PersistentResourceList& temporary, PersistentStatus& status,
                    const std::function<void()>& report, std::string& current);
  // Deletes installed files the server no longer lists, but never ignored ones.
  void removeSuperfluous(const PersistentResourceList& installed, const PersistentResourceList& server);
  static PersistentResourceList recordedList(const PersistentResourceList& server,
                                             const PersistentResourceList& installed,
                                             const std::vector<PersistentResourceList::Entry>& changedOptional);
  static bool writeSuccessMarker(const boost::filesystem::path& marker);
  std::shared_ptr<ResourceHandler> handlerReference();

  boost::filesystem::path m_cacheDirectory;
  boost::filesystem::path m_persistentDirectory;
  boost::filesystem::path m_persistentParentDirectory;
  // Read by the cache thread and the dispatch thread, set by the owner.
  std::atomic<DiskCacheConnection*> m_pClientProtocol{nullptr};
  DiskCacheThread m_thread;
  DiskCacheManager m_manager;
  int m_accessCounter = 0;
  std::map<std::uint32_t, std::shared_ptr<VersionStore>> m_versionStores;
  Mutex m_optionalRequestMutex;
  std::map<std::string, OptionalPersistentRequest> m_optionalRequests;
  PersistentResourceHandler m_persistentHandler;
  std::vector<std::string> m_ignoredPersistentFileNames;
  std::vector<std::vector<QuadtreeIO*>> m_localBackends;
  Mutex m_localBackendMutex;
  std::string m_lastFailedPersistentResource;
  bool m_onlySyncOncePerDay;
};

} // namespace korvaneNet
