/*
 * Keeps node and byte totals over counted buffers and a recency list over those that may go. add
 * raises the totals, list makes a buffer evictable, forget undoes both, and swap enforces the
 * limits after an add or a limit change. An eviction goes through the buffer to its owner, which
 * drops entry and buffer together.
 */
#include "engine/geodata/pipeline/CacheKeeper.h"

#include "engine/foundation/util/Log.h"

#include <mutex>

namespace quadcache {

Consumer::~Consumer() = default;

ManagedBuffer::ManagedBuffer(CacheEntryT* entry, BufferOwner* owner, utils::ByteBuffer bytes, unsigned offset)
    : m_entry(entry), m_owner(owner), m_bytes(bytes), m_offset(offset) {}

void ManagedBuffer::swap() const {
  // The owner deletes the entry and with it this buffer: touch nothing after.
  m_owner->evict_entry(m_entry);
}

ManagedStorage::~ManagedStorage() = default;

CacheKeeper::CacheKeeper(unsigned nodeLimit, unsigned costLimit) {
  m_nodeLimit = nodeLimit;
  m_costLimit = costLimit;
}

CacheKeeper::~CacheKeeper() {
  // The guard ends with this body, before the Mutex base it locks is destroyed.
  std::lock_guard<Mutex> lock(*this);
  m_nodeLimit = 0;
  swap();
  m_list.clear();
}

void CacheKeeper::setNodeLimit(unsigned limit) {
  std::lock_guard<Mutex> lock(*this);
  m_nodeLimit = limit;
  swap();
}

void CacheKeeper::setCostLimit(unsigned limit) {
  std::lock_guard<Mutex> lock(*this);
  m_costLimit = limit;
  swap();
}

void CacheKeeper::swap() {
  while (m_nodes > m_nodeLimit || m_cost > m_costLimit) {
    if (m_list.empty()) {
      LOG_INFO(10, "Cache dilemma, nothing to swap out!");
      return;
    }
    Consumer* victim = m_list.back();
    m_list.pop_back();
    const unsigned cost = victim->cost();
    m_cost = cost <= m_cost ? m_cost - cost : 0;
    m_nodes = m_nodes > 0 ? m_nodes - 1 : 0;
    if (auto* buffer = dynamic_cast<ManagedBuffer*>(victim)) {
      // Both flags are cleared so that a forget for this buffer during the eviction finds nothing
      // to erase or subtract a second time.
      buffer->m_listed = false;
      buffer->m_counted = false;
    }
    victim->swap();
  }
}

void CacheKeeper::add(ManagedBuffer* buffer) {
  if (!buffer->m_counted) {
    buffer->m_counted = true;
    m_cost += buffer->cost();
    ++m_nodes;
  }
  // A new buffer is not listed yet, so it cannot be the victim itself; with nothing else listed
  // the totals stay over the limit.
  swap();
}

void CacheKeeper::list(ManagedBuffer* buffer) {
  // Erased before m_position is overwritten, or the old node would stay in the list as a
  // duplicate.
  if (buffer->m_listed)
    m_list.erase(buffer->m_position);
  m_list.push_front(buffer);
  buffer->m_position = m_list.begin();
  buffer->m_listed = true;
}

void CacheKeeper::unlist(ManagedBuffer* buffer) {
  if (!buffer->m_listed)
    return;
  m_list.erase(buffer->m_position);
  buffer->m_listed = false;
}

void CacheKeeper::forget(ManagedBuffer* buffer) {
  unlist(buffer);
  if (buffer->m_counted) {
    buffer->m_counted = false;
    const unsigned cost = buffer->cost();
    m_cost = cost <= m_cost ? m_cost - cost : 0;
    m_nodes = m_nodes > 0 ? m_nodes - 1 : 0;
  }
}

} // namespace quadcache
