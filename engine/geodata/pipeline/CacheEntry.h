#pragma once
// The record of one requested cell (CacheEntryT) with its state machine, the
// record of one request (CellRequest), and CacheEntryOwner: what the stages,
// the instance cache and the compressed cache need of the cache that owns an
// entry (QuadtreeCache, or a small stand-in in tests).
//
// Locking. The owner's entry_mutex() guards an entry's state, stage index,
// slot pointer, dirty flag, gate, failure record and its instantiator's
// fields. The slot itself is the requester's, read without that lock, and
// so an InstanceSlot.
// The priority and the last request frame are atomics, because stage queues
// read them under their own locks. The bin belongs to the lock of the stage
// queue that holds the entry, the access-queue position to the access
// queue's lock. The compressed buffer and the instance are written without
// a lock only by the one thread that holds the entry Promoting (a stage's
// worker or an asynchronous read); everybody else reads them under the
// owner's lock.

#include "engine/foundation/threading/Mutex.h"
#include "engine/foundation/util/ByteBuffer.h"
#include "engine/geodata/pipeline/CacheKeeper.h"
#include "engine/geodata/pipeline/InstanceSlot.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <list>

class ASyncCallback;
class CacheEntryT;
class PipelineStage;
class QuadtreeCache;
class StreamInstantiator;

enum class CacheEntryState : std::uint32_t {
  New = 0,          // outside the pipeline, no bytes wanted yet
  Queued = 1,       // waiting in a stage's queue
  Promoting = 2,    // worked on by a stage, or its asynchronous read is out
  Advancing = 3,    // handed on to a stage
  Compressed = 4,   // only its bytes remain, listed with the keeper ("InCache")
  Instantiated = 5, // its instantiator holds the decoded instance (maybe null)
  Removed = 6,      // being deleted
};

constexpr std::uint32_t kNoStage = 0xFFFFFFFFu;
constexpr std::uint64_t kNoFrame = 0xFFFFFFFFFFFFFFFFull;

// Why an entry left the pipeline undelivered.
enum class EntryFailure {
  ReadFailed, // the synchronous back end had no bytes
  Refused,    // the asynchronous back end did not take the request
  Canceled,   // the asynchronous request was withdrawn
  Error,      // the asynchronous read failed
};

// Who asks an owner to evict an entry.
enum class SwapCaller {
  AccessQueue, // the instance cache; the entry was marked for eviction
  Keeper,      // the compressed cache; its lock is held
  Stage,       // a stage taking the entries of a closing channel
};

struct CellRequest {
  CellRequest(std::uint32_t x, std::uint32_t y, std::uint32_t level, InstanceSlot* slot,
              QuadtreeCache* cache, float priority)
      : x(x), y(y), level(level), cache(cache), priority(priority), slot(slot) {}
  std::uint32_t x, y, level;
  QuadtreeCache* cache;
  float priority;
  InstanceSlot* slot;
};

class CacheEntryOwner : public quadcache::BufferOwner {
public:
  virtual ~CacheEntryOwner();

  // The keeper's eviction of an entry's bytes, as cache_swap_entry(entry,
  // SwapCaller::Keeper).
  void evict_entry(CacheEntryT* entry) final;

  virtual RecursiveMutex& entry_mutex() const = 0;
  virtual std::uint64_t request_frame() const = 0;
  // The stage at index, or null past the end of the stage list.
  virtual PipelineStage* stage_at(std::uint32_t index) const = 0;
  virtual quadcache::CacheKeeper* keeper() const = 0;

  // With entry_mutex() held:
  // erases the entry and deletes it.
  virtual void remove_cache_entry(CacheEntryT* entry) = 0;
  virtual void open_gate(CacheEntryT* entry) = 0;
  // Returns the entry to New with its gate open; it can be asked again.
  virtual void entry_failed(CacheEntryT* entry, EntryFailure why) = 0;

  // Without any lock of the pipeline held (except the keeper's lock, which
  // the compressed cache holds when it calls with SwapCaller::Keeper):
  virtual void cache_swap_entry(CacheEntryT* entry, SwapCaller caller) = 0;
  // Delivery after decoding; true when the frame that asked still runs.
  virtual bool process_instantiated_request(CacheEntryT* entry) = 0;
  // The cell's bytes from the back end, copied.
  virtual bool read_cell_bytes(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                               utils::ByteBuffer& out) = 0;
  // Hands callback to the back end, which owns it from then on.
  virtual bool request_cell_bytes(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                                  ASyncCallback* callback) = 0;
  virtual void clear_async_requests() = 0;
};

// One record of an instance-cache access queue.
struct AccessRecord {
  CacheEntryOwner* cache;
  CacheEntryT* entry;
  unsigned bytes; // the instance's cost when it was listed
};
using AccessList = std::list<AccessRecord>;

enum class AccessMark : std::uint8_t {
  Outside,  // not in the access queue
  Queued,   // idle in the access queue
  Evicting, // taken out by an eviction that has not reached its owner yet
};

class CacheEntryT {
public:
  // Takes a clone of the prototype, bound to its context (the prototype
  // may be null in tests).
  CacheEntryT(std::uint32_t x, std::uint32_t y, std::uint32_t level,
              const StreamInstantiator* prototype, CacheEntryOwner* cache);
  // Deletes the instantiator clone and the compressed buffer; the owner
  // has deleted the instance before.
  ~CacheEntryT();
  CacheEntryT(const CacheEntryT&) = delete;
  CacheEntryT& operator=(const CacheEntryT&) = delete;

  // Takes a cell's bytes as the compressed buffer, counted with the
  // keeper (which may evict other entries). Called by the thread that
  // holds the entry Promoting, without locks.
  void cache_consume(utils::ByteBuffer bytes, unsigned offset);

  // Owner's lock held:
  PipelineStage* current_stage() const;
  PipelineStage* next_stage() const;

  std::uint32_t x() const { return m_x; }
  std::uint32_t y() const { return m_y; }
  std::uint32_t level() const { return m_level; }
  CacheEntryOwner* owner() const { return m_cache; }
  float priority() const { return m_priority.load(std::memory_order_relaxed); }
  void setPriority(float p) { m_priority.store(p, std::memory_order_relaxed); }
  std::uint64_t lastRequestFrame() const { return m_lastRequestFrame.load(std::memory_order_relaxed); }
  void setLastRequestFrame(std::uint64_t f) { m_lastRequestFrame.store(f, std::memory_order_relaxed); }

  // Owner's lock held for the rest.
  CacheEntryState state() const { return m_state; }
  void setState(CacheEntryState state) { m_state = state; }
  std::uint32_t stageIndex() const { return m_stageIndex; }
  void setStageIndex(std::uint32_t index) { m_stageIndex = index; }
  bool gateClosed() const { return m_busy; }
  bool dirty() const { return m_dirty != 0; }
  void setDirty(bool dirty) { m_dirty = dirty ? 1u : 0u; }
  InstanceSlot* slot() const { return m_slot; }
  void setSlot(InstanceSlot* slot) { m_slot = slot; }
  StreamInstantiator* instantiator() const { return m_instantiator; }
  quadcache::ManagedBuffer* buffer() const { return m_buffer; }
  // Detaches the compressed buffer; the caller deletes it.
  quadcache::ManagedBuffer* takeBuffer();
  unsigned bin() const { return m_bin; }

private:
  friend class QuadtreeCache;
  friend class AccessQueue;
  friend struct cache_entry_position_functor;

  quadcache::ManagedBuffer* m_buffer = nullptr;
  std::uint32_t m_dirty = 0;
  StreamInstantiator* m_instantiator = nullptr;
  InstanceSlot* m_slot = nullptr;
  AccessList::iterator m_queuePos{};
  AccessMark m_queueMark = AccessMark::Outside;
  bool m_busy = false; // the gate: closed while the entry travels the pipeline
  const std::uint32_t m_x, m_y, m_level;
  CacheEntryOwner* const m_cache;
  std::atomic<float> m_priority{0.0f};
  std::atomic<std::uint64_t> m_lastRequestFrame{kNoFrame};
  CacheEntryState m_state = CacheEntryState::New;
  std::uint32_t m_stageIndex = kNoStage;
  unsigned m_bin = 0;
  // The sync set this entry's request is registered in (0: none).
  std::uint64_t m_syncGeneration = 0;
  // Failed reads in a row, and the first frame that may read again.
  std::uint32_t m_failures = 0;
  std::uint64_t m_retryFrame = 0;
};

// "Node <address>: (x,y@level), cache == <address>, prio == p at stage s".
// Reads the stage index without a lock: log lines only.
std::ostream& operator<<(std::ostream& out, const CacheEntryT& entry);

struct cache_entry_priority_functor {
  float operator()(CacheEntryT* const& entry) const { return entry->priority(); }
};
struct cache_entry_position_functor {
  unsigned& operator()(CacheEntryT* const& entry) const { return entry->m_bin; }
};
