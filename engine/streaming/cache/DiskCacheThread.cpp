/*
 * Runs the disk work of the cache on a thread of its own. The enqueue methods wrap each job in a
 * task object and append it to a queue; thread() takes the tasks out one by one, runs process()
 * and deletes them. Store and delete tasks change the files and then bring the DiskCacheManager's
 * books in line, while the two request tasks answer through the host's deliver or loadFailed. The
 * entry lock of a store or cache request must be held before its task runs, because the task only
 * gives it back.
 */
#include "engine/streaming/cache/DiskCacheThread.h"

#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"
#include "engine/streaming/cache/DiskCacheHost.h"
#include "engine/streaming/cache/DiskCacheManager.h"

#include <boost/filesystem.hpp>

#include <fstream>

namespace fs = boost::filesystem;

namespace korvaneNet {

namespace {

// Gives the entry lock back however a task ends.
class EntryLock {
public:
  // Takes no lock, it only adopts one already held. The id is kept by reference and must outlive
  // this object, as the task's own member does.
  EntryLock(DiskCacheManager& manager, const ResourceIdentifier& id) : m_manager(manager), m_id(id) {}
  ~EntryLock() {
    // An exception leaving a destructor would end the process.
    try {
      m_manager.unlockEntry(m_id);
    } catch (...) {
    }
  }
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;

private:
  DiskCacheManager& m_manager;
  const ResourceIdentifier& m_id;
};

// The folder may hold files of other identifiers, so it goes only once it is empty. Errors are
// ignored.
void removeFileAndEmptyFolder(const fs::path& path) {
  boost::system::error_code ec;
  if (fs::remove(path, ec) && !ec) {
    const fs::path folder = path.parent_path();
    if (fs::is_empty(folder, ec) && !ec)
      fs::remove(folder, ec);
  }
}

} // namespace

DiskCacheManager& DiskCacheTask::getManager(DiskCacheHost* cache) { return cache->getManager(); }

void DiskCacheTask::noteCacheAccess(DiskCacheHost* cache) { cache->noteCacheAccess(); }

// Writes the data from m_offset on, moves it under its cache name and then commits it to the
// books, so an entry appears only after its complete file is in place.
void DiskCacheTaskStore::process(DiskCacheHost* cache) {
  DiskCacheManager& manager = getManager(cache);
  EntryLock lock(manager, m_id);
  // An offset at or past the end gives 0 instead of wrapping around: 100 bytes with offset 16
  // leave 84, with offset 120 none.
  const std::uint64_t n = m_offset < m_data.size() ? m_data.size() - m_offset : 0;
  // Makes sure the reservation is given back exactly once, whether through the normal path or the
  // handler at the end.
  bool reserved = true;
  auto unreserve = [&] {
    if (reserved)
      manager.unreserveEntry(m_id, n);
    reserved = false;
  };
  try {
    const fs::path path = cache->getPathFor(m_id);
    fs::create_directories(path.parent_path());
    // The bytes go to a side file first: a write that breaks off, even by
    // the process dying, never leaves a half file under the cache name.
    fs::path part = path;
    part += ".part";
    std::ofstream out(part.string(), std::ios::binary | std::ios::trunc);
    // Done before the stream is tested, so the early return below needs no call of its own.
    unreserve();
    if (!out)
      return;
    if (n)
      out.write(reinterpret_cast<const char*>(m_data.data() + m_offset), static_cast<std::streamsize>(n));
    out.flush();
    // Taken after the flush, so that a full disk shows up here. The -1 for a failed stream can
    // never equal n.
    const std::streamoff written = out.fail() ? -1 : static_cast<std::streamoff>(out.tellp());
    out.close();
    if (written != static_cast<std::streamoff>(n) || out.fail()) {
      LOG_WARNING(1, "DiskCache: could not write " << n << " bytes of " << m_id.getItemId());
      removeFileAndEmptyFolder(part);
      return;
    }
    boost::system::error_code ec;
    fs::rename(part, path, ec);
    if (ec) {
      LOG_WARNING(1, "DiskCache: could not store " << m_id.getItemId() << ": " << ec.message());
      removeFileAndEmptyFolder(part);
      return;
    }
    // Zero bytes get the CRC 0, the same value the request task assumes for empty data.
    const std::uint32_t crc = n ? utils::calculateCrc32(m_data.data() + m_offset, static_cast<unsigned long>(n)) : 0;
    if (!manager.commitStore(m_id, m_revision, n, crc)) {
      // Removed while it was being written.
      removeFileAndEmptyFolder(path);
      return;
    }
    noteCacheAccess(cache);
  } catch (...) {
    unreserve();
    throw;
  }
}

// Reads a resource back, checks it against the recorded CRC and delivers it. A missing file, a CRC
// mismatch and a failed delivery all end in loadFailed, so the requester is not left waiting.
void DiskCacheTaskRequest::process(DiskCacheHost* cache) {
  EntryLock lock(getManager(cache), m_id);
  utils::ByteBuffer data;
  if (!cache->retrieve(m_id, data)) {
    cache->loadFailed(m_type, m_item);
    return;
  }
  const std::uint32_t crc = data.size() ? utils::calculateCrc32(data.data(), data.size()) : 0;
  const std::uint32_t stored = cache->touch(m_id);
  if (crc != stored) {
    LOG_WARNING(1, "Resource: " << m_type << ", " << m_item << ": "
                                << " CRC error in disk cache.");
    cache->loadFailed(m_type, m_item);
    return;
  }
  try {
    cache->deliver(m_type, m_item, data);
  } catch (const std::exception& e) {
    // Stored as received, so a broken stream from the server passes the
    // CRC; drop the copy rather than deliver it again and again.
    LOG_ERROR("DiskCache: delivering " << m_type << "/" << m_item << " from disk failed: " << e.what());
    cache->loadFailed(m_type, m_item);
    return;
  }
  noteCacheAccess(cache);
}

// Reads from a local quadtree, not from the cache, so there is no entry to unlock and no CRC to
// compare.
void DiskCacheTaskQuadtreeIORequest::process(DiskCacheHost* cache) {
  unsigned length = 0;
  char* bytes = m_io->readCellData(m_x, m_y, m_level, length);
  if (!bytes) {
    cache->loadFailed(m_type, m_item);
    return;
  }
  // Copied because the cell data goes back to its owner before the delivery; an exception from
  // deliver then cannot keep it from being released.
  utils::ByteBuffer buffer = utils::ByteBuffer::copyOf(bytes, length);
  m_io->releaseCellData(m_x, m_y, m_level, bytes);
  cache->deliver(m_type, m_item, buffer, false, false);
}

// The file goes first and the entry after it, and the entry is dropped even if removing the file
// throws.
void DiskCacheTaskDelete::process(DiskCacheHost* cache) {
  DiskCacheManager& manager = getManager(cache);
  try {
    removeFileAndEmptyFolder(cache->getPathFor(m_id));
  } catch (...) {
    manager.removeEntry(m_id);
    throw;
  }
  manager.removeEntry(m_id);
  noteCacheAccess(cache);
}

// The thread must have ended before the queue is emptied here. Tasks still in it are deleted
// without being run.
DiskCacheThread::~DiskCacheThread() {
  join();
  DiskCacheTask* task = nullptr;
  while (m_queue.pop_front(task, 0.0f))
    delete task;
}

void DiskCacheThread::enqueueStore(ResourceIdentifier id, ResourceRevision revision, const utils::ByteBuffer& data,
                                   unsigned offset) {
  LOG_INFO(50, "DiskCacheThread::enqueueStore item " << id.getItemId());
  // The queue holds plain pointers: thread() deletes a task after running it, the destructor
  // deletes the rest.
  m_queue.append(new DiskCacheTaskStore(id, revision, data, offset));
}

void DiskCacheThread::enqueueRequest(const std::string& type, const std::string& item, ResourceIdentifier id) {
  LOG_INFO(50, "DiskCacheThread::enqueueRequest item " << id.getItemId());
  m_queue.append(new DiskCacheTaskRequest(type, item, id));
}

void DiskCacheThread::enqueueRemove(ResourceIdentifier id) {
  LOG_INFO(50, "DiskCacheThread::enqueueRemove item " << id.getItemId());
  m_queue.append(new DiskCacheTaskDelete(id));
}

void DiskCacheThread::enqueueLocalQuadtreeRequest(const std::string& type, const std::string& item, unsigned x,
                                                  unsigned y, unsigned level, QuadtreeIO* io) {
  LOG_INFO(50, "Queueing request for local quadtree cell" << x << ", " << y << "@" << level);
  // The task keeps the bare io pointer, so the QuadtreeIO must live until the task has run.
  m_queue.append(new DiskCacheTaskQuadtreeIORequest(type, item, x, y, level, io));
}

void DiskCacheThread::thread() {
  for (;;) {
    // A stop takes effect only once the queue is empty, so stores already queued are still
    // written.
    if (m_stopRequested && m_queue.empty())
      return;
    DiskCacheTask* task = nullptr;
    // Waits at most a second, so an idle thread notices a stop request in about that time.
    if (!m_queue.pop_front(task, 1.0f))
      continue;
    // No task may end the thread: the cache would stop answering and every
    // entry it holds locked would stay locked.
    try {
      task->process(m_cache);
    } catch (const std::exception& e) {
      LOG_ERROR("DiskCacheThread: task failed: " << e.what());
    } catch (...) {
      LOG_ERROR("DiskCacheThread: task failed with an unknown exception");
    }
    delete task;
  }
}

} // namespace korvaneNet
