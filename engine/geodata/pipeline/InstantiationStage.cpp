/*
 * Turns an entry's compressed bytes into an instance and hands the entry to its owner. promote
 * decodes without a lock, moves the stage index on under the owner's lock and then delivers.
 * demote deletes the instance again, and remove takes an entry out of the queue and gives it back
 * to its owner.
 */
#include "engine/geodata/pipeline/InstantiationStage.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/pipeline/CacheKeeper.h"
#include "engine/geodata/pipeline/StreamInstantiator.h"

#include <exception>
#include <mutex>

InstantiationStage::InstantiationStage() : PipelineStage("pipeline-inst") {}

bool InstantiationStage::promote(CacheEntryT* entry) {
  // The entry is this thread's while it is Promoting: no lock while decoding.
  StreamInstantiator* instantiator = entry->instantiator();
  if (instantiator && !instantiator->instance()) {
    const unsigned char* payload = nullptr;
    std::uint32_t length = 0;
    if (const quadcache::ManagedBuffer* buffer = entry->buffer()) {
      const utils::ByteBuffer& bytes = buffer->bytes();
      // With 100 bytes and offset 4 the decoder gets 96 bytes; an offset at or past the end gives
      // it a null payload of length 0, as does a missing buffer.
      if (buffer->offset() < bytes.size()) {
        payload = bytes.data() + buffer->offset();
        length = bytes.size() - buffer->offset();
      }
    }
    // A decoder that gives up leaves the instance null, which is delivered.
    try {
      instantiator->create_instance(entry->x(), entry->y(), entry->level(), payload, length);
    } catch (const std::exception& e) {
      LOG_ERROR("Decoding cell (" << entry->x() << "," << entry->y() << "@" << entry->level()
                                  << ") failed: " << e.what());
    } catch (...) {
      LOG_ERROR("Decoding cell (" << entry->x() << "," << entry->y() << "@" << entry->level()
                                  << ") failed.");
    }
  } else if (instantiator) {
    LOG_ERROR("InstantiationStage: HAD INSTANCE ALREADY");
  }
  {
    // Index and state must be set before the delivery below, because from then on the entry
    // belongs to its cache.
    std::lock_guard<RecursiveMutex> lock(entry->owner()->entry_mutex());
    entry->setStageIndex(entry->stageIndex() + 1);
    entry->setState(CacheEntryState::Advancing);
  }
  return entry->owner()->process_instantiated_request(entry);
}

// Logs the bare address, since printing the entry itself would read an object that its cache may
// have dropped by now.
void InstantiationStage::after_promotion(CacheEntryT* entry, bool promoted) {
  if (promoted)
    LOG_INFO(10, "Promotion of " << static_cast<const void*>(entry) << " ended.");
  else
    LOG_INFO(50, "Error promoting req " << static_cast<const void*>(entry) << "\n");
}

bool InstantiationStage::demote(CacheEntryT* entry) {
  std::lock_guard<RecursiveMutex> lock(entry->owner()->entry_mutex());
  StreamInstantiator* instantiator = entry->instantiator();
  if (instantiator && instantiator->instance()) {
    instantiator->delete_instance();
    // promote decodes only when the instance is null, so clearing it lets the entry be decoded
    // again.
    instantiator->setInstance(nullptr);
  }
  return true;
}

void InstantiationStage::remove(CacheEntryT* entry) {
  // Out of the queue first: once its bytes are listed the keeper may drop it.
  PipelineStage::remove(entry);
  CacheEntryOwner* owner = entry->owner();
  {
    std::lock_guard<RecursiveMutex> lock(owner->entry_mutex());
    entry->setState(CacheEntryState::Instantiated);
    owner->open_gate(entry);
  }
  // Called after the owner's lock is released, because cache_swap_entry must be entered without a
  // pipeline lock.
  owner->cache_swap_entry(entry, SwapCaller::Stage);
}
