/*
 * Answers streaming requests from files on disk. queue() picks the source: a local quadtree first,
 * then the cache entry if its revision still fits, otherwise it returns false. The calling thread
 * only consults and marks the index in m_manager, while loads, stores and removals are queued to
 * m_thread. Results go back through deliver() to the attached connection, and loadFailed() drops
 * the entry and asks the server instead. Persistent files sit in a separate directory and are read
 * directly, without the index.
 */
#include "engine/streaming/cache/DiskCache.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"
#include "engine/geodata/quadtree/VersionStore.h"
#include "engine/streaming/ChannelNameMapping.h"
#include "engine/streaming/cache/DiskCacheConnection.h"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace fs = boost::filesystem;

namespace korvaneNet {

namespace {

// The registry must never delete the handler: the cache owns it.
struct NoOpDelete {
  void operator()(ResourceHandler*) const {}
};

// Fails for anything but a regular file of at most 4294967295 bytes, since the size must fit an
// unsigned. An empty file succeeds with empty data. After a failed read, data is already resized
// and may be partly filled, so callers must go by the result.
bool readWholeFile(const fs::path& path, utils::ByteBuffer& data) {
  // One open, one fstat and the reads: every cache hit comes through here.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  // Closes the descriptor on every return path below.
  struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<std::uintmax_t>(info.st_size) > 0xFFFFFFFFu)
    return false;
  const auto size = static_cast<unsigned>(info.st_size);
  data.resize(size);
  unsigned done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, data.data() + done, size - done);
    // A signal can interrupt a read before any byte arrives; that is no failure, so the same read
    // is repeated.
    if (got < 0 && errno == EINTR)
      continue;
    // A file that shrank meanwhile is no copy of what the index describes.
    if (got <= 0)
      return false;
    done += static_cast<unsigned>(got);
  }
  return true;
}

} // namespace

DiskCache::DiskCache(const fs::path& cacheDir, const fs::path& persistentDir, bool onlySyncOncePerDay,
                     const INIFile* settings)
    : m_cacheDirectory(fs::absolute(cacheDir)),
      m_persistentDirectory(fs::absolute(persistentDir)),
      m_persistentParentDirectory(fs::absolute(m_persistentDirectory / "..").lexically_normal()),
      m_thread(this),
      m_manager(this, settings),
      m_persistentHandler(this),
      m_onlySyncOncePerDay(onlySyncOncePerDay) {
  fs::create_directories(m_cacheDirectory);
  m_manager.readIndexData(m_cacheDirectory);
  // Started last: the worker gets this cache by pointer, so the members must be built and the
  // index loaded before it runs.
  m_thread.start();
}

// The order matters: the connection lets go of the handler and the cache first, then the worker is
// joined, and only then is the index written, so the worker cannot change entries during the
// write. The exception is caught because one leaving a destructor would end the program.
DiskCache::~DiskCache() {
  if (DiskCacheConnection* protocol = m_pClientProtocol.load()) {
    protocol->removeResourceHandler(handlerReference());
    protocol->forgetDiskCache(this);
  }
  m_thread.join();
  try {
    m_manager.writeIndexData(m_cacheDirectory);
  } catch (const std::exception& e) {
    LOG_ERROR("DiskCache: could not write the index: " << e.what());
  }
}

// Every call makes a new shared_ptr with its own count, yet all of them point to the same member
// and so compare equal. None of them keeps the cache alive.
std::shared_ptr<ResourceHandler> DiskCache::handlerReference() {
  return std::shared_ptr<ResourceHandler>(&m_persistentHandler, NoOpDelete());
}

void DiskCache::attach(DiskCacheConnection* protocol) { m_pClientProtocol = protocol; }

void DiskCache::setIgnoredPersistentFileNames(std::vector<std::string> names) {
  m_ignoredPersistentFileNames = std::move(names);
}

void DiskCache::addVersionStore(const std::string& channelName, std::shared_ptr<VersionStore> store) {
  const auto channel = static_cast<std::uint32_t>(ChannelNameMapping::instance().nameToIndex(channelName));
  m_versionStores[channel] = std::move(store);
  LOG_INFO(10, "attached version store for channel '" << channelName << "'");
}

void DiskCache::addLocalBackend(unsigned channel, QuadtreeIO* io) {
  if (channel == 0 || !io)
    return;
  std::lock_guard<Mutex> lock(m_localBackendMutex);
  // Channels count from 1 and slots from 0: adding channel 3 to an empty list makes three slots
  // and fills the last.
  if (m_localBackends.size() < channel)
    m_localBackends.resize(channel);
  m_localBackends[channel - 1].push_back(io);
}

void DiskCache::removeLocalBackend(QuadtreeIO* io) {
  std::lock_guard<Mutex> lock(m_localBackendMutex);
  for (auto& slot : m_localBackends)
    slot.erase(std::remove(slot.begin(), slot.end(), io), slot.end());
}

// True means the request was handed to the worker; false leaves the caller to get the resource
// elsewhere.
bool DiskCache::queue(const std::string& type, const std::string& item) {
  const ResourceIdentifier id = ResourceIdentifier::fromType(type, item);
  if (id.isNull()) {
    LOG_INFO(50, "cannot map resource identifier: (" << type << "," << item << ")");
    return false;
  }
  if (ResourceIdentifier::isCellRequest(id.getIdentifier())) {
    std::uint32_t x = 0, y = 0, level = 0, channel = 0;
    id.getCellRequestData(x, y, level, channel);
    QuadtreeIO* io = nullptr;
    // Copies, because the lookup takes its coordinates by reference; the revision check below
    // needs the requested x, y and level.
    unsigned ux = x, uy = y, ulevel = level;
    if (providedByLocalDataset(ux, uy, ulevel, channel, io)) {
      LOG_ERROR("Got node " << ux << "," << uy << "@" << ulevel << " from local quadtree.");
      m_thread.enqueueLocalQuadtreeRequest(type, item, ux, uy, ulevel, io);
      return true;
    }
    ResourceRevision stored = 0;
    if (m_manager.getRevision(id, stored)) {
      const std::uint32_t expected = getExpectedRevision(x, y, level, channel);
      // An expected revision of 0 means there is nothing to compare with. With 7 expected and 5
      // stored, the entry is removed and the request counts as a miss.
      if (expected != 0 && expected != stored) {
        remove(id);
        return false;
      }
    }
  }
  // Locked before the check, so that the entry is already held when it is found. On a hit the lock
  // stays held after the return; on a miss it is released here.
  m_manager.lockEntry(id);
  if (isCached(id)) {
    m_thread.enqueueRequest(type, item, id);
    return true;
  }
  m_manager.unlockEntry(id);
  return false;
}

// Data for an entry that is already locked is dropped without notice. When the reservation
// succeeds, the lock stays held for the queued write; otherwise it is released at once.
void DiskCache::store(const std::string& type, const std::string& item, ResourceRevision revision,
                      const utils::ByteBuffer& data, unsigned offset) {
  const ResourceIdentifier id = ResourceIdentifier::fromType(type, item);
  if (revision == 0 || id.isNull())
    return;
  if (m_manager.isLocked(id))
    return;
  m_manager.lockEntry(id);
  // Bytes before offset do not count: 100 bytes with offset 20 reserve 80, and an offset at or
  // past the end reserves 0.
  const std::uint64_t bytes = offset < data.size() ? data.size() - offset : 0;
  if (m_manager.reserveEntry(id, bytes))
    m_thread.enqueueStore(id, revision, data, offset);
  else
    m_manager.unlockEntry(id);
}

void DiskCache::remove(ResourceIdentifier id) {
  if (id.isNull())
    return;
  // The index is marked at once, while the file is left to the worker, and only if the marking
  // succeeded.
  if (m_manager.markEntryRemoved(id))
    m_thread.enqueueRemove(id);
}

void DiskCache::remove(const std::string& type, const std::string& item) {
  remove(ResourceIdentifier::fromType(type, item));
}

bool DiskCache::isCached(ResourceIdentifier id) {
  if (id.isNull())
    return false;
  return m_manager.isCached(id);
}

std::uint32_t DiskCache::touch(ResourceIdentifier id) { return m_manager.touchEntry(id); }

bool DiskCache::retrieve(ResourceIdentifier id, utils::ByteBuffer& data) {
  return readWholeFile(getPathFor(id), data);
}

fs::path DiskCache::getPathFor(ResourceIdentifier id) const { return m_cacheDirectory / id.getPath(); }

// Returns the tree's value plus one, which keeps 0 free for "no version information": a value of 6
// gives 7.
std::uint32_t DiskCache::getExpectedRevision(unsigned x, unsigned y, unsigned level, unsigned channel) const {
  auto found = m_versionStores.find(channel);
  if (found == m_versionStores.end() || !found->second)
    return 0;
  auto tree = found->second->getQuadtree();
  if (!tree)
    return 0;
  // Lookups move the tree's cursor; requests come from several threads.
  std::lock_guard<std::mutex> lock(tree->getMutex());
  // A cell the tree does not know counts as revision 0.
  if (!tree->hasData(x, y, level))
    return 1;
  return static_cast<std::uint32_t>(tree->getData(x, y, level)) + 1;
}

bool DiskCache::providedByLocalDataset(unsigned& x, unsigned& y, unsigned& level, unsigned channel,
                                       QuadtreeIO*& io) {
  std::lock_guard<Mutex> lock(m_localBackendMutex);
  if (channel == 0 || channel > m_localBackends.size())
    return false;
  // Backends are asked in the order they were added, and the first with data for the cell wins.
  for (QuadtreeIO* backend : m_localBackends[channel - 1]) {
    if (backend->hasCellData(x, y, level)) {
      io = backend;
      return true;
    }
  }
  io = nullptr;
  return false;
}

bool DiskCache::deliver(const std::string& type, const std::string& item, const utils::ByteBuffer& data,
                        bool descramble, bool inflate) {
  DiskCacheConnection* protocol = m_pClientProtocol.load();
  if (!protocol) {
    LOG_WARNING(50, "WARNING: DiskCache::deliver called with no m_pClientProtocol set");
    return false;
  }
  const ResourceFlags flags = (descramble ? RESOURCE_DESCRAMBLE : 0) | (inflate ? RESOURCE_INFLATE : 0);
  return protocol->deliverFromCache(type, item, flags, data);
}

bool DiskCache::deliver(const std::string& type, const std::string& item, const utils::ByteBuffer& data) {
  return deliver(type, item, data, true, true);
}

void DiskCache::loadFailed(const std::string& type, const std::string& item) {
  DiskCacheConnection* protocol = m_pClientProtocol.load();
  if (!protocol) {
    LOG_WARNING(50, "WARNING: DiskCache::loadFailed called with no m_pClientProtocol set");
    return;
  }
  remove(type, item);
  if (protocol->requestFromServer(type, item, true))
    return;
  // Not sent (no connection): whoever waits for it is told now, with an
  // empty answer, instead of waiting for ever.
  protocol->deliverFromCache(type, item, 0, utils::ByteBuffer());
}

void DiskCache::noteCacheAccess() {
  // True when the low byte of the old count is 255, as at 255 and 511, so the index is written on
  // one call in 256.
  const bool write = (m_accessCounter & 0xFF) == 0xFF;
  ++m_accessCounter;
  if (!write)
    return;
  try {
    m_manager.writeIndexData(m_cacheDirectory);
  } catch (const std::exception& e) {
    // The previous index stays as the backup; the next write tries again.
    LOG_ERROR("DiskCache: could not write the index: " << e.what());
  }
}

// Accepts ASCII letters, digits, '-', '_' and '.', up to 255 characters. An empty id passes too,
// and getCollectionSuffix() turns it into an empty suffix.
bool DiskCache::isSafeCollectionId(const std::string& id) {
  if (id == "." || id == ".." || id.size() > 255)
    return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

std::string DiskCache::getCollectionSuffix() const {
  DiskCacheConnection* protocol = m_pClientProtocol.load();
  if (!protocol)
    throw std::runtime_error("DiskCache::getCollectionSuffix: no protocol attached");
  const std::string id = protocol->collectionId();
  if (!isSafeCollectionId(id))
    throw std::runtime_error("DiskCache: refusing collection id '" + id + "'");
  if (id.empty())
    return std::string();
  // Trailing underscores are cut: "abc__" gives "_abc", and an id of underscores alone gives just
  // "_".
  const std::size_t last = id.find_last_not_of('_');
  return "_" + (last == std::string::npos ? std::string() : id.substr(0, last + 1));
}

fs::path DiskCache::getPersistentPath(const std::string& relative) const {
  if (relative.empty())
    return m_persistentDirectory;
  return m_persistentDirectory / relative;
}

// The name is checked here because getPersistentPath() joins whatever it is given.
bool DiskCache::retrievePersistent(const std::string& relative, utils::ByteBuffer& data) const {
  if (!isSafeRelativeName(relative))
    return false;
  return readWholeFile(getPersistentPath(relative), data);
}

} // namespace korvaneNet
