#pragma once
// The instance cache shared by the caches of all channels: an access queue
// of idle decoded instances, evicted while it holds node-limit entries or
// byte-limit bytes (a limit reached, not only exceeded, starts eviction).

#include "engine/foundation/threading/Mutex.h"
#include "engine/geodata/pipeline/AccessQueue.h"

#include <cstdint>
#include <memory>
#include <set>

class CacheGroup {
public:
  // An unknown scheme leaves the group without a queue; it must not be used.
  CacheGroup(int scheme, unsigned nodeLimit, unsigned byteLimit);
  CacheGroup(const CacheGroup&) = delete;
  CacheGroup& operator=(const CacheGroup&) = delete;
  ~CacheGroup();

  void addUser(CacheEntryOwner* cache);
  void removeUser(CacheEntryOwner* cache);
  // Evicts until both limits are respected. Call without any cache lock;
  // evictions of the group run one at a time, which also keeps a closing
  // channel (which takes mutex()) from losing entries under an eviction.
  void swap_entries();

  AccessQueue* accessQueue() const { return m_queue.get(); }
  Mutex& mutex() { return m_mutex; }
  int users() const;
  unsigned nodeLimit() const { return m_nodeLimit; }
  unsigned byteLimit() const { return m_byteLimit; }

private:
  Mutex m_mutex;
  std::unique_ptr<AccessQueue> m_queue;
  mutable Mutex m_usersMutex;
  std::int32_t m_users = 0;
  std::set<CacheEntryOwner*> m_userSet;
  std::uint32_t m_byteLimit;
  std::uint32_t m_nodeLimit;
};
