#pragma once
// The cell cache of one channel of a quadtree dataset. The dataset asks for
// the decoded instance of a cell and gives a slot (an InstanceSlot of the
// requester) that receives it when it is ready; the cache keeps one entry
// per requested cell, sends new entries through the pipeline (read, then
// decode), delivers, counts the requesters holding an instance and takes it
// back when they release it. Idle instances wait in the shared instance
// cache (CacheGroup), raw bytes in the shared compressed cache (keeper).
//
// The stages and their threads come from the cache's pipeline context and
// are shared with the other caches of that context.
//
// Threads: every public operation runs on the render thread (one thread at
// a time for all caches that share stages). Stage threads and back-end
// threads reach the cache through CacheEntryOwner.
//
// Lock order: group eviction lock, keeper lock, cache lock, then an access
// queue's, a stage queue's or the sync set's lock. The back-end lock (for
// back ends that are not thread-safe) is taken with no other lock held, or
// last. The context's lock is taken with no other lock held. Waits
// (synchronous requests, completeRequests) hold no lock.

#include "engine/foundation/threading/Mutex.h"
#include "engine/geodata/pipeline/CacheEntry.h"
#include "engine/geodata/pipeline/PipelineSync.h"
#include "engine/geodata/pipeline/PointerMap.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <unordered_map>
#include <memory>
#include <vector>

class CacheGroup;
class InstantiationCallback;
class PipelineContext;
class PipelineStage;
class PipelineThreadPool;
class QuadtreeIO;
class StreamInstantiator;

class QuadtreeCache : public CacheEntryOwner {
public:
  enum eCachingMode { DEFAULT_CACHING = 0 };

  // Counters for tests and debug views.
  struct Statistics {
    std::uint64_t requests = 0;    // process_request calls that did work
    std::uint64_t delivered = 0;   // instances written for the frame that asked
    std::uint64_t parked = 0;      // decoded after their frame, kept idle
    std::uint64_t readFailures = 0;
    std::uint64_t refused = 0;
    std::uint64_t canceled = 0;
    std::uint64_t errors = 0;
    std::uint64_t backedOff = 0;   // requests answered from a recent read failure
  };

  // The stages come from `context`, the process-wide one when null. Throws
  // std::length_error for more trunk or crown levels than cell addresses
  // allow (quadtree::kMaxAddressLevels, kMaxCrownLevels).
  QuadtreeCache(unsigned trunkLevels, eCachingMode mode, unsigned crownLevels,
                PipelineContext* context = nullptr);
  ~QuadtreeCache() override;
  QuadtreeCache(const QuadtreeCache&) = delete;
  QuadtreeCache& operator=(const QuadtreeCache&) = delete;

  // Attaches the channel: takes the prototype (owned until closeChannel;
  // it and its clones queue their render-thread work with the cache's
  // context) and the back end (not owned). An empty group or a null keeper
  // gets a default one (LRU, 32768 nodes, 64 MiB), owned by this cache.
  // False without prototype or back end, or when a stage has no thread.
  bool initChannel(StreamInstantiator* prototype, QuadtreeIO* backEnd, bool,
                   std::shared_ptr<CacheGroup> group, quadcache::CacheKeeper* keeper);
  // Detaches the channel and discards every entry. Instances still out are
  // no longer known to the cache (a late release is refused).
  void closeChannel();

  // Asks for the instance of a cell. Asynchronous: true when accepted; a
  // stage thread writes the slot if the instance is ready within the frame
  // (completeRequests waits for that), and the requester may read it at
  // any time. Synchronous: blocks until delivered or given up; true when an
  // instance exists. A second request in the same frame changes only the
  // priority.
  bool getNode(unsigned x, unsigned y, unsigned level, InstanceSlot* slot, float priority,
               bool async, InstantiationCallback* = nullptr);
  bool process_request(CellRequest& request, bool async);
  void releaseNode(void* instance, bool modified);
  bool isInstanceOwner(void* instance) const;

  void nextRequestFrame();
  void finishRequestFrame();
  // Waits for the frame's asynchronous requests to be delivered or given
  // up. The timed form is false when time ran out or a request of the
  // frame was not delivered.
  void completeRequests();
  bool completeRequests(float seconds);
  // Evicts this cache's idle instances from the instance cache.
  void flush();

  bool node_exists(unsigned x, unsigned y, unsigned level) const;
  bool isLeaf(unsigned x, unsigned y, unsigned level) const;
  unsigned trunk_levels() const;
  unsigned crown_levels() const;
  unsigned active_node_cnt() const;

  Statistics statistics() const;
  std::shared_ptr<CacheGroup> group() const;
  // The key of a cell in its level's map.
  std::uint64_t cellKey(unsigned x, unsigned y, unsigned level) const;
  // Debug view: whether an entry for the cell exists, and its state.
  bool entryState(unsigned x, unsigned y, unsigned level, CacheEntryState& state) const;
  std::uint64_t frame() const { return m_frame.load(); }
  bool isOpen() const;
  PipelineContext& context() const { return m_context; }

  // CacheEntryOwner
  RecursiveMutex& entry_mutex() const override { return m_mutex; }
  std::uint64_t request_frame() const override { return m_frame.load(); }
  PipelineStage* stage_at(std::uint32_t index) const override;
  quadcache::CacheKeeper* keeper() const override { return m_keeper; }
  void remove_cache_entry(CacheEntryT* entry) override;
  void open_gate(CacheEntryT* entry) override;
  void entry_failed(CacheEntryT* entry, EntryFailure why) override;
  void cache_swap_entry(CacheEntryT* entry, SwapCaller caller) override;
  bool process_instantiated_request(CacheEntryT* entry) override;
  bool read_cell_bytes(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                       utils::ByteBuffer& out) override;
  bool request_cell_bytes(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                          ASyncCallback* callback) override;
  void clear_async_requests() override;

private:
  using Lock = std::unique_lock<RecursiveMutex>;

  bool validCell(unsigned x, unsigned y, unsigned level) const;
  // Cache lock held.
  CacheEntryT* fetch_or_create_cache_entry(unsigned x, unsigned y, unsigned level);
  CacheEntryT* find_entry(unsigned x, unsigned y, unsigned level) const;
  bool deliver_locked(CacheEntryT* entry);
  // Instance address -> entry.
  void record_instance_locked(void* instance, CacheEntryT* entry);
  void register_request_locked(CacheEntryT* entry);
  void settle_request_locked(CacheEntryT* entry, bool delivered);
  void cache_delete_entry(CacheEntryT* entry);
  void compressed_cache_swap_entry(CacheEntryT* entry);
  // Deletes the instance; the bytes to write back when the entry was
  // modified are returned in writeBack (written later, without locks).
  bool instance_cache_swap_entry(CacheEntryT* entry, utils::ByteBuffer& writeBack);
  // Evicts an instantiated entry (keeper and cache locks held).
  bool evict_instance_locked(CacheEntryT* entry, SwapCaller caller, utils::ByteBuffer& writeBack);
  // Waits, releasing `lock`, until the cell's entry is out of the pipeline
  // (or gone); keeps the stages moving meanwhile.
  void wait_for_gate(Lock& lock, unsigned x, unsigned y, unsigned level);
  // Stages paused by the frame are released for a wait; the result says
  // which to pause again.
  std::vector<PipelineStage*> release_paused_stages();
  void keep_stages_moving();
  std::unique_lock<Mutex> lock_back_end() const;

  PipelineContext& m_context;
  mutable RecursiveMutex m_mutex; // the cache lock
  std::condition_variable_any m_gateOpened;
  unsigned m_gateWaiters = 0; // waiting on m_gateOpened; under m_mutex
  mutable Mutex m_ioMutex; // reads of a back end that is not thread-safe
  bool m_lockIO = true;

  std::shared_ptr<PipelineThreadPool> m_instantiationPool;
  std::shared_ptr<PipelineThreadPool> m_ioPool;
  std::unique_ptr<PipelineSyncSet> m_syncSet;
  std::uint64_t m_syncGeneration = 0;
  unsigned m_levels;
  unsigned m_crownLevels;
  std::vector<PipelineStage*> m_stages;
  std::atomic<std::uint64_t> m_frame{0};
  std::vector<std::unordered_map<std::uint64_t, CacheEntryT*>> m_levelMaps;
  PointerMap<CacheEntryT> m_instances; // instances out with requesters
  bool m_open = false;
  bool m_async = false;
  std::shared_ptr<CacheGroup> m_group;
  quadcache::CacheKeeper* m_keeper = nullptr;
  std::unique_ptr<quadcache::CacheKeeper> m_ownKeeper;
  QuadtreeIO* m_io = nullptr;
  StreamInstantiator* m_prototype = nullptr;

  struct Counters {
    std::atomic<std::uint64_t> requests{0}, delivered{0}, parked{0}, readFailures{0},
        refused{0}, canceled{0}, errors{0}, backedOff{0};
  };
  Counters m_counters;
};
