/*
 * Keeps idle cache entries in one list and picks which to evict; the schemes differ in which end
 * swapOut takes from and whether a touch moves a queued entry. An entry's mark goes from Outside
 * to Queued on append and to Evicting when it is picked, and the owner's cache_swap_entry is then
 * called without the queue's lock. In that gap reclaim can call the eviction off, which
 * confirmEviction reports as false. List, marks and totals change under m_mutex.
 */
#include "engine/geodata/pipeline/AccessQueue.h"

#include "engine/geodata/pipeline/StreamInstantiator.h"

#include <mutex>

namespace {
// An entry without an instantiator counts as 0 bytes but still adds one to the entry count.
unsigned consumption(const CacheEntryT* entry) {
  const StreamInstantiator* inst = entry->instantiator();
  return inst ? inst->reportMemoryConsumption() : 0;
}
} // namespace

AccessQueue* AccessQueue::createInstance(int scheme) {
  switch (scheme) {
  case FIFO: return new FIFOQueue();
  case LRU: return new LRUQueue();
  case MRU: return new MRUQueue();
  default: return nullptr;
  }
}

AccessQueue::~AccessQueue() = default;

void AccessQueue::appendLocked(CacheEntryOwner* cache, CacheEntryT* entry) {
  // The size is fixed in the record here, and takeOutLocked subtracts that same figure. An entry
  // queued at 300 bytes that later reports 500 still takes 300 off, so the total cannot drift.
  const unsigned bytes = consumption(entry);
  if (m_spare.empty()) {
    m_list.push_back(AccessRecord{cache, entry, bytes});
  } else {
    // Splicing moves a used list node without allocating and leaves iterators to the other records
    // valid.
    m_list.splice(m_list.end(), m_spare, m_spare.begin());
    m_list.back() = AccessRecord{cache, entry, bytes};
  }
  entry->m_queuePos = std::prev(m_list.end());
  entry->m_queueMark = AccessMark::Queued;
  m_count.fetch_add(1, std::memory_order_relaxed);
  m_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

void AccessQueue::takeOutLocked(CacheEntryT* entry, AccessMark mark) {
  const unsigned bytes = entry->m_queuePos->bytes;
  m_spare.splice(m_spare.begin(), m_list, entry->m_queuePos);
  entry->m_queuePos = AccessList::iterator{};
  entry->m_queueMark = mark;
  m_count.fetch_sub(1, std::memory_order_relaxed);
  m_bytes.fetch_sub(bytes, std::memory_order_relaxed);
}

void AccessQueue::touchEntry(CacheEntryOwner* cache, CacheEntryT* entry) {
  std::lock_guard<Mutex> lock(m_mutex);
  if (entry->m_queueMark == AccessMark::Queued)
    takeOutLocked(entry, AccessMark::Outside);
  appendLocked(cache, entry);
}

// With A queued before B, touching A leaves A at the front and next to go; under LRU the same
// touch would make B next.
void FIFOQueue::touchEntry(CacheEntryOwner* cache, CacheEntryT* entry) {
  std::lock_guard<Mutex> lock(m_mutex);
  if (!queuedLocked(entry))
    appendLocked(cache, entry);
}

void AccessQueue::appendEntry(CacheEntryOwner* cache, CacheEntryT* entry) {
  std::lock_guard<Mutex> lock(m_mutex);
  appendLocked(cache, entry);
}

void AccessQueue::initEntry(CacheEntryT* entry) {
  entry->m_queueMark = AccessMark::Outside;
  entry->m_queuePos = AccessList::iterator{};
}

void AccessQueue::removeEntry(CacheEntryT* entry) {
  std::lock_guard<Mutex> lock(m_mutex);
  if (entry->m_queueMark == AccessMark::Queued)
    takeOutLocked(entry, AccessMark::Outside);
}

bool AccessQueue::reclaim(CacheEntryT* entry) {
  std::lock_guard<Mutex> lock(m_mutex);
  switch (entry->m_queueMark) {
  case AccessMark::Queued: takeOutLocked(entry, AccessMark::Outside); return true;
  // The evicting thread may already be inside cache_swap_entry; resetting the mark is what makes
  // its confirmEviction fail.
  case AccessMark::Evicting: entry->m_queueMark = AccessMark::Outside; return true;
  case AccessMark::Outside: return false;
  }
  return false;
}

bool AccessQueue::confirmEviction(CacheEntryT* entry) {
  std::lock_guard<Mutex> lock(m_mutex);
  if (entry->m_queueMark != AccessMark::Evicting)
    return false;
  entry->m_queueMark = AccessMark::Outside;
  return true;
}

void AccessQueue::evict(std::unique_lock<Mutex>& lock, AccessList::iterator record) {
  // Both pointers are copied first, because takeOutLocked moves the record to m_spare, where
  // another thread may overwrite it once the lock is released.
  CacheEntryOwner* cache = record->cache;
  CacheEntryT* entry = record->entry;
  takeOutLocked(entry, AccessMark::Evicting);
  lock.unlock();
  cache->cache_swap_entry(entry, SwapCaller::AccessQueue);
}

void AccessQueue::removeCache(CacheEntryOwner* cache) {
  std::unique_lock<Mutex> lock(m_mutex);
  for (;;) {
    auto record = m_list.begin();
    while (record != m_list.end() && record->cache != cache)
      ++record;
    if (record == m_list.end())
      return;
    // evict returns with the lock released, hence the relock below. The record has left the list
    // by then, so each round makes progress.
    evict(lock, record);
    // Other threads may have changed the list meanwhile: walk from the front.
    lock.lock();
  }
}

bool AccessQueue::empty() const {
  std::lock_guard<Mutex> lock(m_mutex);
  return m_list.empty();
}

unsigned AccessQueue::entries() const {
  std::lock_guard<Mutex> lock(m_mutex);
  return m_count.load(std::memory_order_relaxed);
}

bool AccessQueue::contains(const CacheEntryT* entry) const {
  if (!entry)
    return false;
  std::lock_guard<Mutex> lock(m_mutex);
  return entry->m_queueMark == AccessMark::Queued;
}

void LRUQueue::swapOut() {
  std::unique_lock<Mutex> lock(m_mutex);
  if (m_list.empty())
    return;
  evict(lock, m_list.begin());
}

void MRUQueue::swapOut() {
  std::unique_lock<Mutex> lock(m_mutex);
  if (m_list.empty())
    return;
  evict(lock, std::prev(m_list.end()));
}
