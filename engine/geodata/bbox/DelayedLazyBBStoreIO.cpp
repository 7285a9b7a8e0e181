/*
 * Serves subtrees of a compressed bounding-box store that is opened up front. requestBlock() turns
 * a cell into the key of its subtree and queues each key once; thread() waits out the delay, then
 * feeds the queue to getSubtree(), which serializes from m_source and hands the bytes to the
 * callback. The queue, the key set, the callback and m_running are shared under m_mutex.
 */
#include "engine/geodata/bbox/DelayedLazyBBStoreIO.h"

#include "engine/foundation/util/SeekableIO.h"

#include <chrono>

DelayedLazyBBStoreIO::DelayedLazyBBStoreIO(BBStore::CompressedTree* target,
                                           const boost::filesystem::path& path, unsigned delayMs)
    : m_delayMs(delayMs), m_target(target) {
  m_source.open(path.string().c_str());
  start();
}

DelayedLazyBBStoreIO::~DelayedLazyBBStoreIO() {
  // join() calls stop(), then waits for the round in progress.
  join();
}

void DelayedLazyBBStoreIO::stop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_running = false;
  m_wake.notify_all();
}

void DelayedLazyBBStoreIO::registerCallback(Callback callback) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_callback = std::move(callback);
}

void DelayedLazyBBStoreIO::requestBlock(unsigned x, unsigned y, unsigned level) {
  Key key;
  {
    // The key names the subtree by its own cell on its first level, which
    // both the source and the target resolve to that subtree.
    std::lock_guard<std::mutex> treeLock(m_target->getMutex());
    unsigned rx = x, ry = y, rl = level;
    BBStore::CompressedTree::subtree* found = nullptr;
    // A seek that answers 1 without a subtree drops the request, except for the root cell, which
    // goes on to queue the root key.
    if (m_target->seekSubtree(rx, ry, rl, found) == 1 && !found && !(x == 0 && y == 0 && level == 0))
      return;
    if (!found) {
      key = Key(0, 0, 0);
    } else {
      const unsigned trunk = m_target->trunkLevels();
      const unsigned crownOffset = level >= trunk ? level - trunk + 1 : 0;
      const unsigned shift = rl >= crownOffset ? rl - crownOffset : 0;
      // With 4 trunk levels, cell (5, 6) on level 3 and rl = 2 after the seek, crownOffset is 0
      // and shift 2, giving key (1, 1, 1).
      key = Key(x >> shift, y >> shift, level - rl);
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_requested.insert(key).second)
    return;
  m_queue.push_back(key);
  m_wake.notify_all();
}

void DelayedLazyBBStoreIO::waitForFinished() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // A loader whose thread could not start would never drain.
  m_drained.wait(lock, [this] { return m_queue.empty() || !m_running || !isRunning(); });
}

void DelayedLazyBBStoreIO::thread() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // New requests do not shorten the delay, since its predicate looks at m_running alone; they join
  // the coming round.
  while (m_running) {
    // The delay of a round; shutting down cuts it short.
    m_wake.wait_for(lock, std::chrono::milliseconds(m_delayMs), [this] { return !m_running; });
    if (!m_running)
      break;
    while (!m_queue.empty()) {
      const Key key = m_queue.front();
      m_queue.pop_front();
      // m_mutex stays locked during the callback, so waitForFinished() cannot see an empty queue
      // before the last request is served. The callback must not call requestBlock() or
      // registerCallback(): the mutex is not recursive.
      getSubtree(std::get<0>(key), std::get<1>(key), std::get<2>(key));
    }
    m_drained.notify_all();
    if (!m_running)
      break;
    m_wake.wait(lock, [this] { return !m_running || !m_queue.empty(); });
  }
  m_drained.notify_all();
}

void DelayedLazyBBStoreIO::getSubtree(unsigned x, unsigned y, unsigned level) {
  if (!m_callback)
    return;
  utils::ByteBuffer buffer;
  memory_io io(buffer);
  BBStore::CompressedTreeData& source = m_source.getCompressedTreeData();
  if (x == 0 && y == 0 && level == 0) {
    // The root answer alone starts with these 16 bytes, in this order, ahead of the subtree.
    io.write(reinterpret_cast<const char*>(&source.min), 4);
    io.write(reinterpret_cast<const char*>(&source.max), 4);
    io.write(reinterpret_cast<const char*>(&source.step), 4);
    io.write(reinterpret_cast<const char*>(&source.bins), 4);
  }
  source.tree.serializeSubtree(x, y, level, io);
  m_callback(x, y, level, buffer);
}
