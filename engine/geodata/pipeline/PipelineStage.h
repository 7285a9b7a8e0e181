#pragma once
// One step of the cell pipeline (read the bytes, decode them): a priority
// queue of cache entries worked on by the stage's threads, in cycles driven
// by the owner's request frames.
//
// The owner (the render thread, through the caches) pauses the stage with
// begin_requests, issues the frame's requests, and releases it with
// finish_requests; each release opens one processing cycle per stage
// thread. begin_requests returns once no cycle runs.
//
// Lock order: an entry owner's lock before the queue's lock; the stage
// mutex is a leaf; the queue's lock is never held while waiting for a cycle.

#include "engine/foundation/threading/ConditionVariable.h"
#include "engine/foundation/threading/Mutex.h"
#include "engine/foundation/threading/TokenPool.h"
#include "engine/geodata/pipeline/BinnedPriorityQueue.h"
#include "engine/geodata/pipeline/CacheEntry.h"

#include <atomic>
#include <cstdint>
#include <string>

class PipelineStage {
public:
  using Queue =
      BinnedPriorityQueue<CacheEntryT*, cache_entry_priority_functor, cache_entry_position_functor>;
  static constexpr float kMaxPriority = 2.0f;
  static constexpr unsigned kBins = 1024;

  // name: the short name given to the stage's threads.
  explicit PipelineStage(std::string name);
  PipelineStage(const PipelineStage&) = delete;
  PipelineStage& operator=(const PipelineStage&) = delete;
  virtual ~PipelineStage();

  virtual void clear() {}
  // Owner's lock held: queues the entry (Queued).
  virtual void append(CacheEntryT* entry);
  // Owner's lock held: moves the entry to the bin of its priority.
  virtual void update(CacheEntryT* entry);
  virtual void remove(CacheEntryT* entry);
  // Owner thread, no lock held (waits for a running cycle).
  virtual void begin_requests();
  virtual void finish_requests();
  // Takes every queued entry of one cache out (its channel closes).
  virtual void remove_cache(CacheEntryOwner* cache);
  // One processing cycle; waits until one may start.
  virtual void process_queue();
  virtual bool promote(CacheEntryT* entry) = 0;
  virtual bool demote(CacheEntryT* entry) = 0;
  virtual void cache_entry_enter_stage(CacheEntryT*) {}
  virtual void cache_entry_leave_stage(CacheEntryT*) {}
  // Lets every stage thread leave its cycle and its waits.
  virtual void unblock();

  // Hands an entry that finished this stage to the next stage of its cache.
  void advance_stage(CacheEntryT* entry);

  // Opens one more cycle when the stage runs (released) and no cycle is
  // under way; lets a waiting owner keep the entries of older cycles moving.
  void request_cycle();

  bool paused() const { return m_requestPhase.load(); }
  Queue& queue() { return m_queue; }
  TokenPool& tokens() { return m_tokens; }
  const std::string& name() const { return m_name; }
  // Number of threads serving the stage (kept by its pool).
  void addThreads(int n) { m_threads.fetch_add(n); }
  int threads() const { return m_threads.load(); }
  // Set on a stage thread: the cycle wait also ends when this turns false.
  static void bindThread(const std::atomic<bool>* keepRunning);

protected:
  // The frame of every cycle: wait until a cycle may start and take a token
  // (false: this thread is stopping); give the token back and end it.
  bool enter_cycle();
  void leave_cycle();
  // How the generic cycle finishes one promoted entry (base: advance it).
  virtual void after_promotion(CacheEntryT* entry, bool promoted);
  // Locks the owner of an entry seen in a snapshot and makes sure the
  // entry still waits in this queue; on success `lock` holds the owner's
  // lock. The entry may have been deleted since the snapshot: it is not
  // touched before the queue confirms it.
  bool claim(CacheEntryT* entry, unsigned snapshotBin,
             std::unique_lock<RecursiveMutex>& lock);
  // Owner's lock held: takes a claimed entry out of the queue.
  void take(CacheEntryT* entry);

  std::atomic<bool> m_requestPhase{true};

private:
  unsigned cycleSlots() const;

  const std::string m_name;
  Mutex m_stageMutex;
  ConditionVariable m_stageCondition;
  unsigned m_slots = 0;  // cycles that may still start in this release
  unsigned m_active = 0; // threads inside a cycle
  TokenPool m_tokens{0};
  std::atomic<int> m_threads{0};
  Queue m_queue{kMaxPriority, kBins};
};
