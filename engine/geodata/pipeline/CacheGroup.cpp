/*
 * Holds the shared access queue and trims it on demand: swap_entries evicts one entry after
 * another under the group's mutex, while the set of users has a lock of its own.
 */
#include "engine/geodata/pipeline/CacheGroup.h"

#include <mutex>

CacheGroup::CacheGroup(int scheme, unsigned nodeLimit, unsigned byteLimit)
    : m_queue(AccessQueue::createInstance(scheme)), m_byteLimit(byteLimit),
      m_nodeLimit(nodeLimit) {}

CacheGroup::~CacheGroup() = default;

void CacheGroup::addUser(CacheEntryOwner* cache) {
  std::lock_guard<Mutex> lock(m_usersMutex);
  if (m_userSet.insert(cache).second)
    ++m_users;
}

void CacheGroup::removeUser(CacheEntryOwner* cache) {
  std::lock_guard<Mutex> lock(m_usersMutex);
  m_userSet.erase(cache);
  --m_users;
}

int CacheGroup::users() const {
  std::lock_guard<Mutex> lock(m_usersMutex);
  return m_users;
}

void CacheGroup::swap_entries() {
  if (!m_queue || !m_queue->overLimits(m_nodeLimit, m_byteLimit))
    return;
  std::lock_guard<Mutex> lock(m_mutex);
  // With a node limit of 100, eviction goes on until at most 99 entries remain; the empty test
  // ends the loop when a limit is 0.
  while (!m_queue->empty() &&
         (m_queue->entries() >= m_nodeLimit || m_queue->size() >= m_byteLimit))
    m_queue->swapOut();
}
