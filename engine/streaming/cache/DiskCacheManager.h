#pragma once
// The bookkeeping half of the disk cache: which resources are on disk with
// their size, revision and CRC-32, the order of their last use, the size
// limit with least-recently-used eviction of cell data, and the in-flight
// states that keep a resource from being read, written and deleted at once.
// It never touches a cached file itself; it asks its DiskCache to remove
// one, and it reads and writes the index "index.dat" (backup "index.bak").

#include "engine/foundation/threading/Mutex.h"
#include "engine/foundation/util/BoundedLogCount.h"
#include "engine/streaming/ResourceIdentifier.h"
#include "engine/streaming/cache/DiskCacheTypes.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace binarystream {
class IStreamWrapper;
class OStreamWrapper;
} // namespace binarystream

class INIFile;

namespace korvaneNet {

class DiskCacheHost;

class DiskCacheEntry {
public:
  DiskCacheEntry() = default;
  DiskCacheEntry(const ResourceIdentifier& id, std::uint64_t size, ResourceRevision revision,
                 std::uint32_t crc)
      : m_id(id), m_size(size), m_revision(revision), m_crc(crc) {}
  explicit DiskCacheEntry(binarystream::IStreamWrapper& in);

  const ResourceIdentifier& getIdentifier() const { return m_id; }
  std::uint64_t getSize() const { return m_size; }
  ResourceRevision getRevision() const { return m_revision; }
  std::uint32_t getCrc() const { return m_crc; }

  // 24 bytes: scrambled identifier, size, revision, CRC-32.
  static constexpr unsigned BINARY_SIZE = 24;
  // Writes those BINARY_SIZE bytes at out, as operator<< writes them.
  void toBinary(char* out) const;

private:
  friend class DiskCacheManager;
  friend binarystream::IStreamWrapper& operator>>(binarystream::IStreamWrapper&, DiskCacheEntry&);

  ResourceIdentifier m_id;
  std::list<DiskCacheEntry*>::iterator m_position;
  bool m_inOrder = false;
  std::uint64_t m_size = 0;
  ResourceRevision m_revision = 0;
  std::uint32_t m_crc = 0;
};

binarystream::OStreamWrapper& operator<<(binarystream::OStreamWrapper& out, const DiskCacheEntry& entry);
binarystream::IStreamWrapper& operator>>(binarystream::IStreamWrapper& in, DiskCacheEntry& entry);

class DiskCacheManager : public DiskCacheTypes {
public:
  static const char* const INDEX_FILE_NAME;        // "index.dat"
  static const char* const INDEX_FILE_NAME_BACKUP; // "index.bak"
  static constexpr std::uint32_t INDEX_FILE_MARKER = 0xFA57F012;
  static constexpr std::uint64_t BLOCK_SIZE = 4096;

  // Without a cache, evicted entries are dropped from the books at once.
  // The size limit and the lowest evictable level are read once from the
  // settings; without settings the defaults hold.
  explicit DiskCacheManager(DiskCacheHost* cache, const INIFile* settings = nullptr);
  ~DiskCacheManager() override;
  DiskCacheManager(const DiskCacheManager&) = delete;
  DiskCacheManager& operator=(const DiskCacheManager&) = delete;

  static std::uint64_t roundedSize(std::uint64_t size) {
    return (size + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE;
  }

  bool isLocked(const ResourceIdentifier& id);
  void lockEntry(const ResourceIdentifier& id);
  void unlockEntry(const ResourceIdentifier& id);
  bool isCached(const ResourceIdentifier& id);
  bool getRevision(const ResourceIdentifier& id, ResourceRevision& revision);
  std::uint32_t touchEntry(const ResourceIdentifier& id);
  bool reserveEntry(const ResourceIdentifier& id, std::uint64_t bytes);
  bool unreserveEntry(const ResourceIdentifier& id, std::uint64_t bytes);
  // Raises "inconsistent state - resource cached again" for a known id.
  void addEntry(const DiskCacheEntry& entry);
  void addEntry(const ResourceIdentifier& id, ResourceRevision revision, std::uint64_t size, std::uint32_t crc);
  // The end of a store: replaces an older entry of the id instead of
  // raising, and refuses (false) when the id was removed while the store
  // was in flight, so that no entry outlives its removal.
  bool commitStore(const ResourceIdentifier& id, ResourceRevision revision, std::uint64_t size, std::uint32_t crc);
  bool markEntryRemoved(const ResourceIdentifier& id);
  void removeEntry(const ResourceIdentifier& id);
  void clearEntries(std::uint64_t target);

  void readIndexData(const boost::filesystem::path& dir);
  bool readIndexFile(const boost::filesystem::path& path);
  void writeIndexData(const boost::filesystem::path& dir);
  static bool isValidIndexFile(const boost::filesystem::path& path);
  void clearState();

  // Deletes the cache-shaped entries of dir (hhhhhhhh/llllllll files, their
  // emptied folders and the two index files) and nothing else.
  static void removeCacheFiles(const boost::filesystem::path& dir);
  static bool isCacheName(const std::string& name);

  std::uint64_t getUsedSize();
  std::uint64_t getMaximumSize();
  void setMaximumSize(std::uint64_t bytes);
  std::uint32_t getMinimumLevel();
  void setMinimumLevel(std::uint32_t level);
  std::size_t getEntryCount();
  // Identifiers least recently used first.
  std::vector<std::uint64_t> getAccessOrder();

private:
  void unlinkFromOrder(DiskCacheEntry& entry);
  void evictOne(const ResourceIdentifier& id);

  RecursiveMutex m_mutex;
  std::uint64_t m_usedSize = 0;
  std::uint64_t m_maximumSize = 100ull * 1048576ull;
  std::uint32_t m_minimumLevel = 6;
  std::unordered_map<std::uint64_t, DiskCacheEntry> m_entries;
  std::list<DiskCacheEntry*> m_accessOrder;
  // How often each identifier is locked: a read and a store of one record
  // may hold it at once, and a large table of contents holds many at once.
  std::unordered_map<std::uint64_t, std::uint32_t> m_locked;
  std::unordered_set<std::uint64_t> m_reserved;
  std::unordered_set<std::uint64_t> m_removed;
  DiskCacheHost* m_cache;
  // Every read and store of a record locks and unlocks it: the first few of
  // each are logged, then each tenfold count.
  static constexpr std::uint64_t kLoggedLocks = 20;
  utils::BoundedLogCount m_loggedLocks{kLoggedLocks};
  utils::BoundedLogCount m_loggedUnlocks{kLoggedLocks};
};

} // namespace korvaneNet
