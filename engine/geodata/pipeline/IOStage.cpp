/*
 * Works through a snapshot of the queue in up to three passes, one per request age, so that fresh
 * requests are read before older ones. An entry whose turn has come is read through promote, which
 * stores the bytes with cache_consume, and then advances or is reported as failed. State changes
 * happen under the owner's lock, the read itself without it.
 */
#include "engine/geodata/pipeline/IOStage.h"

#include "engine/foundation/util/Log.h"

#include <mutex>
#include <vector>

IOStage::IOStage() : PipelineStage("pipeline-io") {}

void IOStage::process_queue() {
  if (!enter_cycle())
    return;
  // Entries queued after the snapshot wait for the next cycle.
  const auto snapshot = queue().snapshot(Queue::kNoLowest);
  std::vector<char> done(snapshot.size(), 0);
  bool stopped = false;
  for (std::uint64_t pass = 0; pass < 3 && !stopped; ++pass) {
    for (std::size_t i = 0; i < snapshot.size() && !stopped; ++i) {
      if (done[i])
        continue;
      CacheEntryT* entry = snapshot[i].first;
      std::unique_lock<RecursiveMutex> lock;
      if (!claim(entry, snapshot[i].second, lock)) {
        done[i] = 1;
      } else {
        CacheEntryOwner* owner = entry->owner();
        // At frame 10, an entry last requested in frame 9 has age 1 and waits for the second pass;
        // one from frame 7 has age 3 and is removed once it is claimed.
        const std::uint64_t age = owner->request_frame() - entry->lastRequestFrame();
        if (age == pass && !m_requestPhase.load()) {
          take(entry);
          entry->setState(CacheEntryState::Promoting);
          // Released because cache_consume takes the keeper's lock, which comes before a cache's
          // lock in the lock order.
          lock.unlock();
          done[i] = 1;
          if (promote(entry)) {
            advance_stage(entry);
          } else {
            std::lock_guard<RecursiveMutex> relock(owner->entry_mutex());
            LOG_WARNING(1, "Error promoting req " << *entry << "\n");
            // Not left in the pipeline for good: reported, and readable again.
            owner->entry_failed(entry, EntryFailure::ReadFailed);
          }
        } else if (age > 2) {
          take(entry);
          entry->setState(CacheEntryState::Removed);
          // The held lock outlives the deleted entry, since its mutex belongs to the owner.
          owner->remove_cache_entry(entry);
          done[i] = 1;
        }
      }
      // The first pass runs to its end even during a request phase, when it reads nothing but
      // still drops stale entries; a later pass ends the cycle.
      if (pass > 0 && m_requestPhase.load())
        stopped = true;
    }
  }
  leave_cycle();
}

bool IOStage::sync_process_io_request(CacheEntryT* entry) {
  if (sync_read_cache_entry(entry))
    return true;
  LOG_WARNING(1, "READ FAILED FOR " << *entry << "\n");
  return false;
}

bool IOStage::sync_read_cache_entry(CacheEntryT* entry) {
  utils::ByteBuffer bytes;
  if (!entry->owner()->read_cell_bytes(entry->x(), entry->y(), entry->level(), bytes))
    return false;
  entry->cache_consume(bytes, 0);
  std::lock_guard<RecursiveMutex> lock(entry->owner()->entry_mutex());
  entry->setDirty(false);
  return true;
}

bool IOStage::demote(CacheEntryT* entry) {
  std::lock_guard<RecursiveMutex> lock(entry->owner()->entry_mutex());
  if (entry->buffer())
    LOG_ERROR("IOStage::demote called with living consumer: HANDLE THIS!!!");
  return true;
}
