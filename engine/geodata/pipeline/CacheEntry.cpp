/*
 * Ties a cell's record to its compressed bytes. New bytes enter through cache_consume, which keeps
 * the entry's buffer pointer and the keeper's totals in step, and takeBuffer detaches them again.
 * The stage lookups translate the entry's stage index through its owner.
 */
#include "engine/geodata/pipeline/CacheEntry.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/pipeline/StreamInstantiator.h"

#include <mutex>
#include <ostream>

CacheEntryOwner::~CacheEntryOwner() = default;

void CacheEntryOwner::evict_entry(CacheEntryT* entry) { cache_swap_entry(entry, SwapCaller::Keeper); }

CacheEntryT::CacheEntryT(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                         const StreamInstantiator* prototype, CacheEntryOwner* cache)
    : m_instantiator(prototype ? prototype->boundClone() : nullptr), m_x(x), m_y(y), m_level(level),
      m_cache(cache) {}

// Neither delete tells the keeper, so a listed buffer must be forgotten there first, or the
// keeper's list would hold a dangling pointer.
CacheEntryT::~CacheEntryT() {
  delete m_buffer;
  delete m_instantiator;
}

quadcache::ManagedBuffer* CacheEntryT::takeBuffer() {
  quadcache::ManagedBuffer* buffer = m_buffer;
  m_buffer = nullptr;
  return buffer;
}

void CacheEntryT::cache_consume(utils::ByteBuffer bytes, unsigned offset) {
  quadcache::ManagedBuffer* old = m_buffer;
  if (old)
    LOG_WARNING(1, "associating buffer with cacheEntry which already has a buffer!");
  auto* buffer = new quadcache::ManagedBuffer(this, m_cache, bytes, offset);
  quadcache::CacheKeeper* keeper = m_cache ? m_cache->keeper() : nullptr;
  if (!keeper) {
    m_buffer = buffer;
    delete old;
    return;
  }
  {
    // The old cost leaves before the new one is counted: with a total of 1000, replacing 300 by
    // 500 goes through 700 to 1200, not through 1500, which could evict other entries needlessly.
    std::lock_guard<Mutex> lock(*keeper);
    // The replaced bytes leave the totals; nothing else refers to them.
    if (old)
      keeper->forget(old);
    m_buffer = buffer;
    keeper->add(buffer);
  }
  delete old;
}

PipelineStage* CacheEntryT::current_stage() const {
  return m_cache ? m_cache->stage_at(m_stageIndex) : nullptr;
}

// A fresh entry has index kNoStage, and adding 1 wraps it to 0, so its next stage is the first
// one.
PipelineStage* CacheEntryT::next_stage() const {
  return m_cache ? m_cache->stage_at(m_stageIndex + 1) : nullptr;
}

std::ostream& operator<<(std::ostream& out, const CacheEntryT& entry) {
  return out << "Node " << static_cast<const void*>(&entry) << ": (" << entry.x() << ","
             << entry.y() << "@" << entry.level() << "), cache == "
             << static_cast<const void*>(entry.owner()) << ", prio == " << entry.priority()
             << " at stage " << entry.stageIndex();
}
