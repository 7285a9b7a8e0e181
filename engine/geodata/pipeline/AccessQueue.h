#pragma once
// The instance cache's eviction orders: idle decoded instances of every
// channel, oldest first (LRU, FIFO) or newest first (MRU). Each entry keeps
// its own list position, so touch, append and removal are constant time.
//
// Lock order: a cache's lock before the queue's lock. The queue never holds
// its lock while it calls an owner's cache_swap_entry.

#include "engine/foundation/threading/Mutex.h"
#include "engine/geodata/pipeline/CacheEntry.h"

#include <atomic>
#include <cstdint>

enum eSwappingScheme { FIFO = 0, LRU = 1, MRU = 2 };

class AccessQueue {
public:
  // Null for an unknown scheme.
  static AccessQueue* createInstance(int scheme);

  AccessQueue() = default;
  AccessQueue(const AccessQueue&) = delete;
  AccessQueue& operator=(const AccessQueue&) = delete;
  virtual ~AccessQueue();

  // Moves (or puts) the entry to the back.
  virtual void touchEntry(CacheEntryOwner* cache, CacheEntryT* entry);
  // Evicts one entry; nothing on an empty queue.
  virtual void swapOut() = 0;

  // For entries that are outside the queue.
  void appendEntry(CacheEntryOwner* cache, CacheEntryT* entry);
  static void initEntry(CacheEntryT* entry);
  // Callers check contains() first.
  void removeEntry(CacheEntryT* entry);
  // Evicts every entry of one cache.
  void removeCache(CacheEntryOwner* cache);
  // Takes the entry back for its owner: out of the queue, and a pending
  // eviction of it is called off. Owner's lock held. True when it was
  // queued or being evicted.
  bool reclaim(CacheEntryT* entry);
  // Ends a pending eviction; false when the entry was reclaimed meanwhile
  // (the eviction must then leave it alone). Owner's lock held.
  bool confirmEviction(CacheEntryT* entry);

  bool empty() const;
  unsigned entries() const;
  // Whether an eviction is due: at least nodeLimit entries or byteLimit
  // bytes. Read without the lock; the thread that pushes the queue over a
  // limit looks again itself.
  bool overLimits(unsigned nodeLimit, unsigned byteLimit) const {
    const unsigned count = m_count.load(std::memory_order_relaxed);
    return count != 0 && (count >= nodeLimit || size() >= byteLimit);
  }
  // Byte total; read without the lock, a moment-old value is good enough.
  unsigned size() const { return m_bytes.load(std::memory_order_relaxed); }
  bool contains(const CacheEntryT* entry) const;

protected:
  static bool queuedLocked(const CacheEntryT* entry) { return entry->m_queueMark == AccessMark::Queued; }
  // Queue's lock held.
  void appendLocked(CacheEntryOwner* cache, CacheEntryT* entry);
  void takeOutLocked(CacheEntryT* entry, AccessMark mark);
  // Takes the record out, marks it for eviction, releases the lock and
  // asks the owner to evict it.
  void evict(std::unique_lock<Mutex>& lock, AccessList::iterator record);

  mutable Mutex m_mutex;
  AccessList m_list;
  // Records taken out, kept for reuse: an entry goes in and out of the
  // queue every time it is handed out and given back.
  AccessList m_spare;
  std::atomic<std::uint32_t> m_count{0};
  std::atomic<std::uint32_t> m_bytes{0};
};

// Evicts the entry touched longest ago.
class LRUQueue : public AccessQueue {
public:
  void swapOut() override;
};

// Evicts the entry touched last.
class MRUQueue : public AccessQueue {
public:
  void swapOut() override;
};

// Evicts the entry that entered first; touching a queued entry keeps its place.
class FIFOQueue : public LRUQueue {
public:
  void touchEntry(CacheEntryOwner* cache, CacheEntryT* entry) override;
};
