/*
 * Keeps the books of the disk cache in memory: which resources are stored, how many bytes they use
 * and in what order they were last used, oldest first. A store reserves its bytes, which may evict
 * old cells, and later commits its entry. A removal first marks the entry, which hides it and
 * gives its bytes back, and then erases it. One recursive mutex guards this state, because the
 * methods call each other while holding it. The books are saved to an index file with a backup.
 */
#include "engine/streaming/cache/DiskCacheManager.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/BinaryStream.h"
#include "engine/foundation/util/Log.h"
#include "engine/streaming/cache/DiskCacheHost.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace korvaneNet {

const char* const DiskCacheManager::INDEX_FILE_NAME = "index.dat";
const char* const DiskCacheManager::INDEX_FILE_NAME_BACKUP = "index.bak";

DiskCacheEntry::DiskCacheEntry(binarystream::IStreamWrapper& in) { in >> *this; }

// Lays out one record at fixed offsets: scrambled identifier at 0, size at 8, revision at 16,
// checksum at 20. The order must match operator>>, which readIndexFile uses to take it in again.
void DiskCacheEntry::toBinary(char* out) const {
  static_assert(sizeof m_size + sizeof m_revision + sizeof m_crc + 8 == BINARY_SIZE,
                "an index record is 24 bytes");
  const std::uint64_t scrambled = m_id.getIdentifier() ^ ResourceIdentifier::SCRAMBLE;
  for (int i = 0; i < 8; ++i)
    out[i] = static_cast<char>((scrambled >> (8 * i)) & 0xFF);
  std::memcpy(out + 8, &m_size, sizeof m_size);
  std::memcpy(out + 16, &m_revision, sizeof m_revision);
  std::memcpy(out + 20, &m_crc, sizeof m_crc);
}

binarystream::OStreamWrapper& operator<<(binarystream::OStreamWrapper& out, const DiskCacheEntry& entry) {
  out.write(entry.getIdentifier());
  out.write(entry.getSize());
  out.write(entry.getRevision());
  out.write(entry.getCrc());
  return out;
}

binarystream::IStreamWrapper& operator>>(binarystream::IStreamWrapper& in, DiskCacheEntry& entry) {
  in.read(entry.m_id);
  in.read(entry.m_size);
  in.read(entry.m_revision);
  in.read(entry.m_crc);
  return in;
}

DiskCacheManager::DiskCacheManager(DiskCacheHost* cache, const INIFile* ini) : m_cache(cache) {
  if (!ini)
    return;
  // The setting counts units of 1048576 bytes, so 512 becomes 536870912.
  if (ini->hasParam("NETWORK/DISKCACHE_MAX_SIZE_IN_MB"))
    m_maximumSize = ini->get<std::uint64_t>("NETWORK/DISKCACHE_MAX_SIZE_IN_MB") * 1048576ull;
  if (ini->hasParam("NETWORK/DISKCACHE_MIN_LEVEL"))
    m_minimumLevel = ini->get<std::uint32_t>("NETWORK/DISKCACHE_MIN_LEVEL");
}

DiskCacheManager::~DiskCacheManager() = default;

bool DiskCacheManager::isLocked(const ResourceIdentifier& id) {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  return m_locked.count(id.getIdentifier()) != 0;
}

// Locks are counted, so each call needs its own unlockEntry. Meanwhile clearEntries passes the
// entry over, and markEntryRemoved takes the lock as a sign of a store in flight.
void DiskCacheManager::lockEntry(const ResourceIdentifier& id) {
  const utils::BoundedLogCount::Turn turn = m_loggedLocks.next();
  if (turn.logged)
    LOG_INFO(8, "DiskCacheManager::lockEntry item " << id.getItemId() << turn.countNote("locks"));
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  ++m_locked[id.getIdentifier()];
}

void DiskCacheManager::unlockEntry(const ResourceIdentifier& id) {
  const utils::BoundedLogCount::Turn turn = m_loggedUnlocks.next();
  if (turn.logged)
    LOG_INFO(8, "DiskCacheManager::unlockEntry item " << id.getItemId() << turn.countNote("unlocks"));
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  auto found = m_locked.find(id.getIdentifier());
  if (found == m_locked.end())
    return;
  // A count of zero must leave the map, since the other methods only test whether the key is
  // present.
  if (--found->second == 0)
    m_locked.erase(found);
}

// A removal mark wins over an entry still waiting to be erased, and a mere reservation already
// counts as cached.
bool DiskCacheManager::isCached(const ResourceIdentifier& id) {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  const std::uint64_t key = id.getIdentifier();
  if (m_removed.count(key))
    return false;
  if (m_reserved.count(key) || m_entries.count(key)) {
    LOG_INFO(8, "Released mutex");
    return true;
  }
  return false;
}

bool DiskCacheManager::getRevision(const ResourceIdentifier& id, ResourceRevision& revision) {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  const std::uint64_t key = id.getIdentifier();
  if (m_removed.count(key) || m_reserved.count(key))
    return false;
  auto found = m_entries.find(key);
  if (found == m_entries.end())
    return false;
  revision = found->second.m_revision;
  return true;
}

std::uint32_t DiskCacheManager::touchEntry(const ResourceIdentifier& id) {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  auto found = m_entries.find(id.getIdentifier());
  if (found == m_entries.end())
    return 0;
  DiskCacheEntry& entry = found->second;
  // An entry marked as removed has left the order, so its m_position is no longer usable. The
  // splice moves the node without invalidating m_position.
  if (entry.m_inOrder)
    m_accessOrder.splice(m_accessOrder.end(), m_accessOrder, entry.m_position);
  return entry.m_crc;
}

// Claims space ahead of commitStore. It fails for a resource larger than the whole cache or one
// already reserved, and then charges nothing; after a success the same byte count must go to
// unreserveEntry.
bool DiskCacheManager::reserveEntry(const ResourceIdentifier& id, std::uint64_t bytes) {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  const std::uint64_t r = roundedSize(bytes);
  if (r > m_maximumSize)
    return false;
  // With a maximum of 100, 90 used and r = 20, the target is 80. The check above keeps the
  // subtraction from wrapping below zero.
  if (m_usedSize + r > m_maximumSize)
    clearEntries(m_maximumSize - r);
  if (!m_reserved.insert(id.getIdentifier()).second) {
    LOG_INFO(8, "Released mutex");
    return false;
  }
  m_usedSize += r;
  LOG_INFO(8, "Released mutex");
  return true;
}

// Gives the bytes back even when the reservation is already gone, because markEntryRemoved drops a
// reservation without touching m_usedSize. The result tells whether it was still there.
bool DiskCacheManager::unreserveEntry(const ResourceIdentifier& id, std::uint64_t bytes) {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  const std::uint64_t r = roundedSize(bytes);
  m_usedSize = r > m_usedSize ? 0 : m_usedSize - r;
  return m_reserved.erase(id.getIdentifier()) != 0;
}

// Appends the entry as the most recently used. m_accessOrder holds pointers to the values inside
// m_entries, so an entry must be unlinked before it is erased.
void DiskCacheManager::addEntry(const DiskCacheEntry& entry) {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  const std::uint64_t r = roundedSize(entry.m_size);
  if (m_usedSize + r > m_maximumSize) {
    LOG_WARNING(1, "Bad state: need to free space in addEntry - disk space invariant not guaranteed");
    clearEntries(m_maximumSize > r ? m_maximumSize - r : 0);
  }
  auto inserted = m_entries.emplace(entry.m_id.getIdentifier(), entry);
  // commitStore erases an older entry first and so avoids this; an index file that lists an
  // identifier twice ends here, and readIndexFile rejects it.
  if (!inserted.second)
    throw std::runtime_error("inconsistent state - resource cached again");
  DiskCacheEntry& stored = inserted.first->second;
  stored.m_position = m_accessOrder.insert(m_accessOrder.end(), &stored);
  stored.m_inOrder = true;
  m_usedSize += r;
}

void DiskCacheManager::addEntry(const ResourceIdentifier& id, ResourceRevision revision, std::uint64_t size,
                                std::uint32_t crc) {
  addEntry(DiskCacheEntry(id, size, revision, crc));
}

// Turns a finished store into an entry; false means the resource was removed meanwhile and nothing
// was added. The size is charged afresh, so reserved bytes stay counted until unreserveEntry is
// called.
bool DiskCacheManager::commitStore(const ResourceIdentifier& id, ResourceRevision revision, std::uint64_t size,
                                   std::uint32_t crc) {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  const std::uint64_t key = id.getIdentifier();
  auto found = m_entries.find(key);
  if (m_removed.count(key)) {
    // Removed while the store was in flight. With no entry behind the mark,
    // the mark belongs to this store and ends here; otherwise the pending
    // delete confirms it.
    if (found == m_entries.end())
      m_removed.erase(key);
    return false;
  }
  // The old entry and its bytes go first: if it took 40 and the new one takes 60, the total rises
  // by 20.
  if (found != m_entries.end()) {
    unlinkFromOrder(found->second);
    const std::uint64_t old = roundedSize(found->second.m_size);
    m_usedSize = old > m_usedSize ? 0 : m_usedSize - old;
    m_entries.erase(found);
  }
  addEntry(DiskCacheEntry(id, size, revision, crc));
  return true;
}

void DiskCacheManager::unlinkFromOrder(DiskCacheEntry& entry) {
  if (!entry.m_inOrder)
    return;
  m_accessOrder.erase(entry.m_position);
  entry.m_inOrder = false;
}

// First half of a removal. True only when this call newly marks an existing entry, which then
// stays in m_entries until removeEntry, although its bytes are given back at once.
bool DiskCacheManager::markEntryRemoved(const ResourceIdentifier& id) {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  const std::uint64_t key = id.getIdentifier();
  if (!m_removed.insert(key).second)
    return false;
  auto found = m_entries.find(key);
  if (found != m_entries.end()) {
    const std::uint64_t r = roundedSize(found->second.m_size);
    m_usedSize = r > m_usedSize ? 0 : m_usedSize - r;
    unlinkFromOrder(found->second);
    return true;
  }
  // A store in flight: its task gives the bytes back and, finding the mark,
  // adds nothing (commitStore).
  const bool reserved = m_reserved.erase(key) != 0;
  // Nothing cached and nothing on its way (a store holds its reservation,
  // then its identifier's lock, until it is done): the mark would guard
  // nothing, and it stayed for the session, refusing the next store of a
  // fresh copy; a server that spoilt every record of a long table left
  // millions of them.
  if (!reserved && !m_locked.count(key))
    m_removed.erase(key);
  return false;
}

void DiskCacheManager::removeEntry(const ResourceIdentifier& id) {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  const std::uint64_t key = id.getIdentifier();
  auto found = m_entries.find(key);
  if (found == m_entries.end())
    return;
  unlinkFromOrder(found->second);
  // A mark means that markEntryRemoved already gave the bytes back; without one they are
  // subtracted here, so they are not returned twice.
  if (m_removed.erase(key) == 0) {
    const std::uint64_t r = roundedSize(found->second.m_size);
    m_usedSize = r > m_usedSize ? 0 : m_usedSize - r;
  }
  m_entries.erase(found);
}

// With a host the removal goes through it, and the recursive mutex lets it call back into this
// class on the same thread. Without one, only the books change and no file is touched.
void DiskCacheManager::evictOne(const ResourceIdentifier& id) {
  if (m_cache) {
    m_cache->remove(id);
  } else if (markEntryRemoved(id)) {
    removeEntry(id);
  }
}

// Walks from the least recently used entry until m_usedSize is at or below target. Locked entries,
// resources that are not cells and cells below m_minimumLevel stay, so the walk can end above the
// target with just a warning.
void DiskCacheManager::clearEntries(std::uint64_t target) {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  auto it = m_accessOrder.begin();
  while (it != m_accessOrder.end()) {
    DiskCacheEntry* entry = *it;
    ++it; // removal unlinks the entry
    const std::uint64_t value = entry->m_id.getIdentifier();
    if (m_locked.count(value))
      continue;
    if (!ResourceIdentifier::isCellRequest(value))
      continue;
    // Bits 52 to 56 of a cell's identifier give its level; with a minimum of 3, levels 0 to 2 are
    // kept.
    if (((value >> 52) & 31) < m_minimumLevel)
      continue;
    const ResourceIdentifier id = entry->m_id; // the entry may go
    evictOne(id);
    if (m_usedSize <= target)
      return;
  }
  LOG_WARNING(10, "cache dilemma: no entries in queue but above target size");
}

// Accepts exactly eight lowercase hexadecimal digits: "0a1b2c3d" passes, "0A1B2C3D" does not.
// removeCacheFiles deletes by this test, so loosening it would put foreign files at risk.
bool DiskCacheManager::isCacheName(const std::string& name) {
  if (name.size() != 8)
    return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Collects paths before deleting, so that no folder changes while it is iterated. symlink_status
// looks at the link itself, which leaves linked files and folders alone.
void DiskCacheManager::removeCacheFiles(const fs::path& dir) {
  boost::system::error_code ec;
  if (!fs::is_directory(dir, ec))
    return;
  fs::remove(dir / INDEX_FILE_NAME, ec);
  fs::remove(dir / INDEX_FILE_NAME_BACKUP, ec);
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (isCacheName(it->path().filename().string()) && fs::is_directory(it->symlink_status()))
      folders.push_back(it->path());
  }
  for (const fs::path& folder : folders) {
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      const std::string part = ".part";
      // "0a1b2c3d.part" is judged as "0a1b2c3d", so unfinished files go too.
      if (name.size() > part.size() && name.compare(name.size() - part.size(), part.size(), part) == 0)
        name.resize(name.size() - part.size());
      if (isCacheName(name) && fs::is_regular_file(it->symlink_status()))
        files.push_back(it->path());
    }
    for (const fs::path& file : files)
      fs::remove(file, ec);
    if (fs::is_empty(folder, ec))
      fs::remove(folder, ec);
  }
}

void DiskCacheManager::readIndexData(const fs::path& dir) {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  // The backup is read only when the main index fails. Each attempt starts with clearState, so
  // entries of a half-read file do not linger.
  if (readIndexFile(dir / INDEX_FILE_NAME) || readIndexFile(dir / INDEX_FILE_NAME_BACKUP))
    return;
  // Only what we wrote goes: the folder comes from the configuration and
  // may hold anything else.
  clearState();
  removeCacheFiles(dir);
  fs::create_directories(dir);
}

bool DiskCacheManager::readIndexFile(const fs::path& path) {
  clearState();
  try {
    binarystream::IStreamWrapper in(path);
    std::uint32_t marker = 0;
    in.read(marker);
    if (marker != INDEX_FILE_MARKER)
      return false;
    in.read(m_maximumSize);
    std::uint32_t count = 0;
    in.read(count);
    // Room for the entries the file can hold, whatever its count says.
    boost::system::error_code ec;
    const std::uint64_t bytes = fs::file_size(path, ec);
    // A count of 4000000000 in a file of 2400 bytes reserves room for 100 entries, since 2400 / 24
    // = 100.
    if (!ec)
      m_entries.reserve(static_cast<std::size_t>(
          std::min<std::uint64_t>(count, bytes / DiskCacheEntry::BINARY_SIZE)));
    // Records were written oldest first and addEntry appends, so the access order survives a
    // restart.
    for (std::uint32_t i = 0; i < count; ++i) {
      DiskCacheEntry entry;
      in >> entry;
      addEntry(entry);
    }
    return true;
  } catch (const std::runtime_error& e) {
    LOG_ERROR(e.what());
  } catch (...) {
  }
  return false;
}

// Saves what is in m_accessOrder, which leaves out entries marked as removed. Throws
// std::runtime_error when the file cannot be opened or written.
void DiskCacheManager::writeIndexData(const fs::path& dir) {
  std::unique_lock<RecursiveMutex> lock(m_mutex);
  const fs::path index = dir / INDEX_FILE_NAME;
  const fs::path backup = dir / INDEX_FILE_NAME_BACKUP;
  // Only an index with a valid marker may become the backup; a broken one is overwritten instead,
  // and the older backup stays.
  if (fs::is_regular_file(index) && isValidIndexFile(index)) {
    fs::remove(backup);
    fs::rename(index, backup);
  }
  auto file = std::make_shared<std::ofstream>(index.string(), std::ios::binary | std::ios::trunc);
  if (!*file)
    throw std::runtime_error("OStreamWrapper: error opening file stream");
  binarystream::OStreamWrapper out(file);
  out.write(std::uint32_t(0));
  out.write(m_maximumSize);
  out.write(static_cast<std::uint32_t>(m_accessOrder.size()));
  // The records go to the file in one write: a stream call per field cost
  // several times the write itself.
  std::string records(m_accessOrder.size() * std::size_t{DiskCacheEntry::BINARY_SIZE}, '\0');
  char* record = &records[0];
  for (const DiskCacheEntry* entry : m_accessOrder) {
    entry->toBinary(record);
    record += DiskCacheEntry::BINARY_SIZE;
  }
  file->write(records.data(), static_cast<std::streamsize>(records.size()));
  // The marker goes last, after everything else reached the file, so that
  // a write that broke off leaves an invalid index and the backup is read.
  file->flush();
  if (!*file)
    throw std::runtime_error("OStreamWrapper::write: error during output");
  out.seek(0);
  out.write(INDEX_FILE_MARKER);
  // The books are no longer needed from here on, so other threads need not wait for the close.
  lock.unlock();
  file->close();
  if (file->fail())
    throw std::runtime_error("OStreamWrapper::write: error during output");
}

bool DiskCacheManager::isValidIndexFile(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  std::uint32_t marker = 0;
  if (!in || !binarystream::read(in, marker))
    return false;
  return marker == INDEX_FILE_MARKER;
}

void DiskCacheManager::clearState() {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  m_usedSize = 0;
  m_accessOrder.clear();
  m_entries.clear();
  m_locked.clear();
}

std::uint64_t DiskCacheManager::getUsedSize() {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  return m_usedSize;
}

std::uint64_t DiskCacheManager::getMaximumSize() {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  return m_maximumSize;
}

// Evicts nothing by itself; a lower limit is applied by the next reserveEntry or addEntry.
void DiskCacheManager::setMaximumSize(std::uint64_t bytes) {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  m_maximumSize = bytes;
}

std::uint32_t DiskCacheManager::getMinimumLevel() {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  return m_minimumLevel;
}

void DiskCacheManager::setMinimumLevel(std::uint32_t level) {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  m_minimumLevel = level;
}

// Includes entries marked as removed until removeEntry erases them, so it can exceed the length of
// getAccessOrder.
std::size_t DiskCacheManager::getEntryCount() {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  return m_entries.size();
}

std::vector<std::uint64_t> DiskCacheManager::getAccessOrder() {
  std::lock_guard<RecursiveMutex> lock(m_mutex);
  std::vector<std::uint64_t> order;
  order.reserve(m_accessOrder.size());
  for (const DiskCacheEntry* entry : m_accessOrder)
    order.push_back(entry->m_id.getIdentifier());
  return order;
}

} // namespace korvaneNet
