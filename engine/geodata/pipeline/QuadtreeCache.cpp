/*
 * Hands out instances of tree cells and keeps one entry per cell in a table per level.
 * process_request creates or finds the entry and queues it at a stage; finished work returns
 * through process_instantiated_request or entry_failed, which settle the frame's sync set and wake
 * synchronous waiters. Instances nobody holds wait in the group's access queue, and
 * cache_swap_entry turns them into compressed entries listed with the keeper, or deletes them.
 * Locks are taken in the order group, keeper, cache, and the cache lock is dropped before any wait
 * for a stage. initChannel must succeed before requests are accepted.
 */
#include "engine/geodata/pipeline/QuadtreeCache.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/pipeline/AsyncIOStage.h"
#include "engine/geodata/pipeline/CacheGroup.h"
#include "engine/geodata/pipeline/CacheKeeper.h"
#include "engine/geodata/pipeline/IOStage.h"
#include "engine/geodata/pipeline/InstantiationStage.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/geodata/pipeline/PipelineStage.h"
#include "engine/geodata/pipeline/StreamInstantiator.h"
#include "engine/geodata/pipeline/ThreadPool.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"
#include "engine/geodata/quadtree/QuadtreeShape.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

constexpr unsigned kDefaultNodeLimit = 32768;
constexpr unsigned kDefaultByteLimit = 67108864; // 64 MiB
// Waiting owners look after the stages this often (seconds).
constexpr float kWaitSlice = 0.005f;

// Frames to wait before reading a cell again after n failed reads in a row.
std::uint64_t retryDelay(std::uint32_t failures) {
  // The delay doubles with each failure and stops growing at 64 frames: 1 failure gives 1 frame, 3
  // give 4, 7 give 64, and 8 or more still give 64.
  const std::uint32_t doublings = failures > 7 ? 6 : (failures > 0 ? failures - 1 : 0);
  return std::uint64_t{1} << doublings;
}

// Levels below the last trunk level share its grid. With 5 trunk levels, level 3 gives 3 and level
// 7 gives 4; without a trunk the result is 0.
unsigned shiftFor(unsigned level, unsigned trunkLevels) {
  const unsigned deepestTrunk = trunkLevels > 0 ? trunkLevels - 1 : 0;
  return std::min(level, deepestTrunk);
}

bool insideGrid(unsigned x, unsigned y, unsigned shift) {
  // From 32 bits on the grid holds every 32-bit coordinate, and returning here also keeps the
  // shift below from reaching the width of its type. A shift of 3 accepts coordinates 0 to 7.
  if (shift >= 32)
    return true;
  const std::uint64_t n = std::uint64_t{1} << shift;
  return x < n && y < n;
}

// The cache keeps a table per level: a count no container holds comes from
// a damaged source and must not size them.
unsigned checkedLevels(unsigned trunkLevels, unsigned crownLevels) {
  if (trunkLevels > quadtree::kMaxAddressLevels || crownLevels > quadtree::kMaxCrownLevels)
    throw std::length_error("QuadtreeCache: " + std::to_string(trunkLevels) + " trunk and " +
                            std::to_string(crownLevels) + " crown levels");
  return trunkLevels + crownLevels;
}

} // namespace

// The level tables are sized from m_levels, so that member has to be declared, and thereby
// initialised, before m_levelMaps.
QuadtreeCache::QuadtreeCache(unsigned trunkLevels, eCachingMode /*mode*/, unsigned crownLevels,
                             PipelineContext* context)
    : m_context(PipelineContext::orShared(context)),
      m_levels(checkedLevels(trunkLevels, crownLevels)), m_crownLevels(crownLevels),
      m_levelMaps(m_levels) {}

QuadtreeCache::~QuadtreeCache() { closeChannel(); }

// Numbers the cells of a level row by row: x 5, y 2 at shift 3 gives 5 + 16 = 21. The key is
// unique only for cells that pass validCell; x 8, y 0 would share key 8 with x 0, y 1.
std::uint64_t QuadtreeCache::cellKey(unsigned x, unsigned y, unsigned level) const {
  const unsigned shift = shiftFor(level, m_levels - m_crownLevels);
  return std::uint64_t(x) + (shift < 32 ? (std::uint64_t(y) << shift) : 0u);
}

bool QuadtreeCache::validCell(unsigned x, unsigned y, unsigned level) const {
  return level < m_levels && insideGrid(x, y, shiftFor(level, m_levels - m_crownLevels));
}

bool QuadtreeCache::isOpen() const {
  Lock lock(m_mutex);
  return m_open;
}

std::shared_ptr<CacheGroup> QuadtreeCache::group() const {
  Lock lock(m_mutex);
  return m_group;
}

// Null past the last stage, which PipelineStage::advance_stage takes as having nowhere to append
// the entry.
PipelineStage* QuadtreeCache::stage_at(std::uint32_t index) const {
  return index < m_stages.size() ? m_stages[index] : nullptr;
}

// For a back end that is thread-safe by its own account the returned lock is empty, so callers use
// it the same way in both cases.
std::unique_lock<Mutex> QuadtreeCache::lock_back_end() const {
  return m_lockIO ? std::unique_lock<Mutex>(m_ioMutex) : std::unique_lock<Mutex>();
}

// Takes over the prototype, which is deleted on every failing path here and by closeChannel
// otherwise. The back end and a keeper passed in stay the caller's and must outlive the channel.
// An earlier channel is closed first, so after a false return the cache is closed.
bool QuadtreeCache::initChannel(StreamInstantiator* prototype, QuadtreeIO* backEnd, bool,
                                std::shared_ptr<CacheGroup> group,
                                quadcache::CacheKeeper* keeper) {
  closeChannel();
  if (!prototype || !backEnd) {
    LOG_ERROR("Cannot attach a channel without " << (prototype ? "back end" : "instantiator")
                                                 << " to cache " << static_cast<const void*>(this));
    delete prototype;
    return false;
  }
  const bool async = backEnd->supportsAsyncRequests();
  PipelineContext* context = &m_context;
  // The factory captures the context and nothing of this cache, so a pool does not depend on the
  // lifetime of the cache that first asked for it.
  std::shared_ptr<PipelineThreadPool> ioPool = m_context.ioPool(async, [context, async] {
    auto pool = std::make_shared<PipelineThreadPool>(
        async ? static_cast<PipelineStage*>(new AsyncIOStage(context)) : new IOStage(), context);
    pool->launch(1);
    return pool;
  });
  std::shared_ptr<PipelineThreadPool> instantiationPool = m_context.instantiationPool([context] {
    auto pool = std::make_shared<PipelineThreadPool>(new InstantiationStage(), context);
    pool->launch(context->instantiationThreads());
    return pool;
  });
  if (ioPool->size() == 0 || instantiationPool->size() == 0) {
    // Nothing would ever be read or decoded: requests would wait for ever.
    LOG_ERROR("No pipeline thread for cache " << static_cast<const void*>(this)
                                              << "; the channel stays closed.");
    delete prototype;
    return false;
  }
  prototype->setPipelineContext(&m_context);

  if (!group)
    group = std::make_shared<CacheGroup>(LRU, kDefaultNodeLimit, kDefaultByteLimit);
  {
    Lock lock(m_mutex);
    m_prototype = prototype;
    m_io = backEnd;
    m_async = async;
    m_lockIO = !backEnd->is_io_threadsafe();
    m_group = group;
    if (keeper) {
      m_keeper = keeper;
    } else {
      // The cache made it, so the cache owns it.
      m_ownKeeper.reset(new quadcache::CacheKeeper(kDefaultNodeLimit, kDefaultByteLimit));
      m_keeper = m_ownKeeper.get();
    }
    m_ioPool = ioPool;
    m_instantiationPool = instantiationPool;
    // The order is the stage index: process_request starts new entries at 0, the reading stage,
    // and advance_stage moves them on to 1.
    m_stages = {ioPool->stage(), instantiationPool->stage()};
    m_open = true;
  }
  group->addUser(this);
  return true;
}

// Also runs from the destructor and at the start of initChannel, when there may be no channel: the
// stage list and tables are then empty and the group and keeper null. The stages pause first, then
// this cache's entries leave the access queue and the stage queues, and only after that are they
// deleted.
void QuadtreeCache::closeChannel() {
  LOG_INFO(1, "Closing cache: " << static_cast<const void*>(this));
  std::vector<PipelineStage*> stages;
  {
    Lock lock(m_mutex);
    stages = m_stages;
  }
  // No cycle runs from here until the stages are released again.
  for (PipelineStage* stage : stages)
    stage->begin_requests();
  // Withdrawn asynchronous requests come back as cancellations.
  clear_async_requests();
  // flush locks the group's mutex itself, so it has to run before the block below that holds the
  // same mutex.
  flush();
  for (PipelineStage* stage : stages)
    stage->remove_cache(this);
  // The stage queues no longer hold entries of this cache, so the stages may go on working for
  // others while the entries are deleted.
  for (PipelineStage* stage : stages)
    stage->finish_requests();

  std::shared_ptr<CacheGroup> group;
  {
    group = this->group();
    std::unique_lock<Mutex> evictions;
    if (group)
      evictions = std::unique_lock<Mutex>(group->mutex());
    std::unique_lock<Mutex> keeperLock;
    if (m_keeper)
      keeperLock = std::unique_lock<Mutex>(*m_keeper);
    Lock lock(m_mutex);
    for (auto& levelMap : m_levelMaps) {
      for (auto& item : levelMap) {
        CacheEntryT* entry = item.second;
        // The access queue and the keeper hold bare pointers to the entry and its buffer, so both
        // must let go before the entry is deleted.
        if (entry->m_queueMark == AccessMark::Queued && group && group->accessQueue())
          group->accessQueue()->removeEntry(entry);
        if (entry->m_buffer && m_keeper)
          m_keeper->forget(entry->m_buffer);
        cache_delete_entry(entry);
      }
      levelMap.clear();
    }
    if (!m_instances.empty())
      LOG_WARNING(1, "Closing cache " << static_cast<const void*>(this) << " with "
                                      << m_instances.size()
                                      << " instances still out; their release is refused.");
    m_instances.clear();
    m_syncSet.reset();
    m_stages.clear();
    m_open = false;
  }
  // Requesters in wait_for_gate wake, see m_open false and give up.
  m_gateOpened.notify_all();
  if (group)
    group->removeUser(this);

  // The pools and the keeper are moved out under the lock but destroyed after it: joining a pool
  // thread while holding the cache lock could wait for a thread that needs that very lock.
  std::shared_ptr<PipelineThreadPool> ioPool, instantiationPool;
  std::unique_ptr<quadcache::CacheKeeper> ownKeeper;
  {
    Lock lock(m_mutex);
    m_group.reset();
    delete m_prototype;
    m_prototype = nullptr;
    m_io = nullptr;
    m_keeper = nullptr;
    ownKeeper.swap(m_ownKeeper);
    ioPool.swap(m_ioPool);
    instantiationPool.swap(m_instantiationPool);
  }
  // The last holder of a pool stops and joins its thread here.
  ioPool.reset();
  instantiationPool.reset();
}

bool QuadtreeCache::getNode(unsigned x, unsigned y, unsigned level, InstanceSlot* slot,
                            float priority, bool async, InstantiationCallback*) {
  CellRequest request(x, y, level, slot, this, priority);
  return process_request(request, async);
}

// Expects the cache lock to be held. Only the level is checked here; coordinates outside the grid
// must be refused by the caller, as process_request does with validCell.
CacheEntryT* QuadtreeCache::find_entry(unsigned x, unsigned y, unsigned level) const {
  if (level >= m_levelMaps.size())
    return nullptr;
  const auto& levelMap = m_levelMaps[level];
  auto found = levelMap.find(cellKey(x, y, level));
  return found == levelMap.end() ? nullptr : found->second;
}

CacheEntryT* QuadtreeCache::fetch_or_create_cache_entry(unsigned x, unsigned y, unsigned level) {
  if (CacheEntryT* entry = find_entry(x, y, level))
    return entry;
  auto* entry = new CacheEntryT(x, y, level, m_prototype, this);
  AccessQueue::initEntry(entry);
  entry->m_state = CacheEntryState::New;
  // With no frame noted, the first request counts as new in whatever frame it comes; otherwise
  // process_request would take it for a repeat and return before queueing it.
  entry->setLastRequestFrame(kNoFrame);
  m_levelMaps[level][cellKey(x, y, level)] = entry;
  return entry;
}

// An asynchronous request returns true once it is registered or delivered, and false when refused,
// backed off or repeated within the frame. A synchronous one waits for the cell and returns
// whether it has an instance. The public operations are expected on one thread, and no cache lock
// may be held by the caller, since the wait has to free it.
bool QuadtreeCache::process_request(CellRequest& request, bool async) {
  const unsigned x = request.x, y = request.y, level = request.level;
  std::unique_lock<Mutex> keeperLock;
  Lock lock(m_mutex);
  if (!m_open || !validCell(x, y, level)) {
    LOG_WARNING(1, "Request for cell (" << x << "," << y << "@" << level << ") refused by "
                                        << (m_open ? "" : "closed ") << "cache "
                                        << static_cast<const void*>(this));
    return false;
  }
  // Only initChannel and closeChannel change the group, on this thread (the
  // public operations run on one thread): a plain pointer outlives the call
  // without a reference count's two atomic updates per look-up.
  CacheGroup* const group = m_group.get();
  CacheEntryT* entry = nullptr;
  for (;;) {
    entry = fetch_or_create_cache_entry(x, y, level);
    // A synchronous request first waits out work already under way on the cell, then starts over,
    // because the entry may be gone or in another state. The keeper lock is given back beforehand,
    // as wait_for_gate releases only the cache lock.
    if (!async && entry->m_busy) {
      if (keeperLock.owns_lock())
        keeperLock.unlock();
      wait_for_gate(lock, x, y, level);
      if (!m_open)
        return false;
      continue;
    }
    if (entry->m_state == CacheEntryState::Compressed && !keeperLock.owns_lock()) {
      // Keeper before cache: the entry may be evicted meanwhile, so look again.
      lock.unlock();
      keeperLock = std::unique_lock<Mutex>(*m_keeper);
      lock.lock();
      if (!m_open)
        return false;
      continue;
    }
    break;
  }

  const float oldPriority = entry->priority();
  entry->setPriority(request.priority);
  const std::uint64_t frame = m_frame.load();
  // A repeat within the frame changes only the priority; the slot and the registration stay as the
  // first request left them.
  if (entry->lastRequestFrame() == frame)
    return !async;
  // After a third failed read in frame 20 the retry frame is 24: requests in frames 20 to 23 end
  // here, and frame 24 reads again.
  if (entry->m_state == CacheEntryState::New && entry->m_retryFrame > frame) {
    // Its last read failed a moment ago; asked again in a later frame.
    ++m_counters.backedOff;
    return false;
  }
  ++m_counters.requests;
  entry->setSlot(request.slot);
  entry->setLastRequestFrame(frame);
  // An instance at hand is delivered below, under this lock: nothing can
  // wait for it, so it never joins the frame's sync set (a registration
  // settled at once closed and opened the set's gate, two locks each).
  if (async && entry->m_state != CacheEntryState::Instantiated)
    register_request_locked(entry);

  bool evictAfter = false;
  // Only New and Compressed entries start work, and they are marked busy for it. A Queued entry
  // may just change its bin, and one that is Promoting or Advancing carries on and uses the new
  // slot and frame when it is delivered.
  switch (entry->m_state) {
  case CacheEntryState::New:
    entry->m_state = CacheEntryState::Advancing;
    entry->m_stageIndex = 0;
    entry->m_busy = true;
    if (PipelineStage* stage = stage_at(0))
      stage->append(entry);
    break;
  case CacheEntryState::Queued:
    // Moves the entry only for a change that matters at its new priority: 0.5 to 0.6 gives 0.06
    // and moves it, while 1.0 to 1.005 gives about 0.005 and leaves it in its bin.
    if (request.priority * std::fabs(request.priority - oldPriority) > 0.01f)
      if (PipelineStage* stage = entry->current_stage())
        stage->update(entry);
    break;
  case CacheEntryState::Promoting:
  case CacheEntryState::Advancing:
    break;
  case CacheEntryState::Compressed:
    // Off the keeper's list (still counted): it backs an instance again.
    if (entry->m_buffer)
      m_keeper->unlist(entry->m_buffer);
    entry->m_state = CacheEntryState::Advancing;
    entry->m_busy = true;
    if (PipelineStage* stage = entry->current_stage())
      stage->append(entry);
    break;
  case CacheEntryState::Instantiated:
    // Also calls off an eviction that has taken it but not reached us yet.
    if (group && group->accessQueue())
      group->accessQueue()->reclaim(entry);
    deliver_locked(entry);
    evictAfter = true;
    break;
  case CacheEntryState::Removed:
    break;
  }
  if (keeperLock.owns_lock())
    keeperLock.unlock();

  bool result = true;
  if (!async) {
    // For an instance delivered above the entry is no longer busy and this returns at once.
    // Otherwise the lock was dropped meanwhile, so the entry pointer may be dead and the cell is
    // looked up again.
    wait_for_gate(lock, x, y, level);
    result = false;
    if (CacheEntryT* done = find_entry(x, y, level)) {
      // Forgetting the frame lets another request for this cell in the same frame run in full
      // instead of being cut short as a repeat.
      done->setLastRequestFrame(kNoFrame);
      result = done->m_instantiator && done->m_instantiator->instance();
    }
  }
  // swap_entries can lead back into cache_swap_entry, which takes the keeper lock before the cache
  // lock, so neither may be held here.
  lock.unlock();
  if (evictAfter && group)
    group->swap_entries();
  return result;
}

void QuadtreeCache::register_request_locked(CacheEntryT* entry) {
  if (!m_syncSet) {
    m_syncSet.reset(new PipelineSyncSet());
    ++m_syncGeneration;
  }
  // One registration per entry and set, however often it is asked for.
  if (entry->m_syncGeneration != m_syncGeneration) {
    m_syncSet->registerRequest();
    entry->m_syncGeneration = m_syncGeneration;
  }
}

// Ignores a registration from an earlier set: an entry registered in generation 4 that finishes
// while set 5 is current must not lower the count of set 5. Zero marks an entry without a
// registration, so settling twice counts once.
void QuadtreeCache::settle_request_locked(CacheEntryT* entry, bool delivered) {
  if (m_syncSet && entry->m_syncGeneration != 0 && entry->m_syncGeneration == m_syncGeneration)
    m_syncSet->completeRequest(delivered);
  entry->m_syncGeneration = 0;
}

// Decides by the frame of the last request whether a finished instance is still wanted. If so, it
// goes into the requester's slot; if not, it is parked in the access queue, where it can be
// evicted or reclaimed by a later request. Either way the entry ends Instantiated and no longer
// busy. The caller holds the cache lock.
bool QuadtreeCache::deliver_locked(CacheEntryT* entry) {
  StreamInstantiator* instantiator = entry->m_instantiator;
  const bool wanted = entry->lastRequestFrame() == m_frame.load();
  if (wanted) {
    LOG_INFO(100, "Finalizing " << *entry);
    void* instance = instantiator ? instantiator->instance() : nullptr;
    // A positive reference count means the instance is already recorded, so only its first
    // delivery writes the record. Null serves as a key too and is recorded anew each time.
    if (instantiator && (instantiator->referenceCount() == 0 || !instance))
      record_instance_locked(instance, entry);
    // A request without a slot counts as delivered but takes no reference; releaseNode allows for
    // a count of zero.
    if (entry->m_slot) {
      // Published: the requester reads the slot without our lock.
      entry->m_slot->store(instance);
      if (instantiator)
        instantiator->setReferenceCount(instantiator->referenceCount() + 1);
    }
    settle_request_locked(entry, true);
    entry->m_failures = 0;
    ++m_counters.delivered;
  } else {
    LOG_INFO(50, "Not storing instance ptr for " << *entry << " because past lifetime.");
    if (m_group && m_group->accessQueue())
      m_group->accessQueue()->appendEntry(this, entry);
    // A registration left over from its frame would keep an untimed wait
    // waiting: it ends undelivered.
    settle_request_locked(entry, false);
    ++m_counters.parked;
  }
  entry->m_state = CacheEntryState::Instantiated;
  open_gate(entry);
  return wanted;
}

void QuadtreeCache::record_instance_locked(void* instance, CacheEntryT* entry) {
  m_instances.set(instance, entry);
}

bool QuadtreeCache::process_instantiated_request(CacheEntryT* entry) {
  bool wanted = false;
  std::shared_ptr<CacheGroup> group;
  {
    Lock lock(m_mutex);
    wanted = deliver_locked(entry);
    // Held by shared pointer, unlike in process_request, so the group survives swap_entries even
    // if the channel closes meanwhile.
    group = m_group;
  }
  if (group)
    group->swap_entries();
  return wanted;
}

void QuadtreeCache::open_gate(CacheEntryT* entry) {
  entry->m_busy = false;
  // Under the entry lock, as the waiters count themselves: a notification
  // takes the condition's own lock, which every delivery paid for nothing.
  if (m_gateWaiters > 0)
    m_gateOpened.notify_all();
}

// Every failure puts the entry back to New, so a later request starts again at stage 0, and frees
// both the frame's sync set and synchronous waiters. Only a failed read adds a delay. The caller
// holds the cache lock.
void QuadtreeCache::entry_failed(CacheEntryT* entry, EntryFailure why) {
  switch (why) {
  case EntryFailure::ReadFailed:
    ++m_counters.readFailures;
    ++entry->m_failures;
    entry->m_retryFrame = m_frame.load() + retryDelay(entry->m_failures);
    break;
  case EntryFailure::Refused: ++m_counters.refused; break;
  case EntryFailure::Canceled: ++m_counters.canceled; break;
  case EntryFailure::Error: ++m_counters.errors; break;
  }
  entry->m_state = CacheEntryState::New;
  entry->m_stageIndex = kNoStage;
  settle_request_locked(entry, false);
  open_gate(entry);
}

void QuadtreeCache::releaseNode(void* instance, bool modified) {
  std::unique_lock<Mutex> keeperLock;
  // Keeper before cache, as everywhere: a modified release gives up the bytes.
  if (modified && m_keeper)
    keeperLock = std::unique_lock<Mutex>(*m_keeper);
  Lock lock(m_mutex);
  CacheEntryT* entry = m_instances.find(instance);
  // An unknown address, or an entry no longer Instantiated, is refused; a leftover record is
  // dropped so that the address is not found again.
  if (!entry || entry->m_state != CacheEntryState::Instantiated) {
    LOG_ERROR("Could not find " << instance);
    if (entry)
      m_instances.erase(instance);
    return;
  }
  CacheGroup* const group = m_group.get(); // as in process_request
  LOG_INFO(100, "releaseNode: " << *entry);
  if (modified) {
    // The keeper has to forget the buffer before it is deleted. With the old bytes gone and the
    // entry dirty, eviction serializes the changed instance instead.
    if (entry->m_buffer) {
      if (m_keeper)
        m_keeper->forget(entry->m_buffer);
      delete entry->takeBuffer();
    }
    entry->setDirty(true);
  }
  StreamInstantiator* instantiator = entry->m_instantiator;
  std::uint32_t count = instantiator->referenceCount();
  bool lastGone = false;
  // An instance delivered into two slots has count 2: the first release leaves 1, the second
  // reaches 0 and is the last. One delivered without a slot still has count 0, and its single
  // release is the last as well.
  if (count > 0) {
    instantiator->setReferenceCount(--count);
    lastGone = count == 0;
  } else if (!instantiator->instance()) {
    instantiator->setReferenceCount(0xFFFFFFFFu);
  } else {
    lastGone = true;
  }
  // The instance is not destroyed here, whatever the log line says. It leaves the record of
  // handed-out instances and waits in the access queue, so a new request can still have it without
  // reading or decoding.
  if (lastGone) {
    LOG_INFO(100, "releaseNode: deleting active instance (" << instance << ") of entry "
                                                           << static_cast<const void*>(entry));
    m_instances.erase(instance);
    if (group && group->accessQueue())
      group->accessQueue()->touchEntry(this, entry);
  }
  lock.unlock();
  if (keeperLock.owns_lock())
    keeperLock.unlock();
  if (group)
    group->swap_entries();
}

// Looks only among recorded instances: after the last release this is false, even while the entry
// still keeps the instance.
bool QuadtreeCache::isInstanceOwner(void* instance) const {
  Lock lock(m_mutex);
  return m_instances.find(instance) != nullptr;
}

unsigned QuadtreeCache::active_node_cnt() const {
  Lock lock(m_mutex);
  return static_cast<unsigned>(m_instances.size());
}

// The way in for evictions. A call from the keeper arrives with the keeper's lock held, so that
// branch takes only the cache lock; the other callers get both locks here, keeper first. Entries
// in a stage are refused.
void QuadtreeCache::cache_swap_entry(CacheEntryT* entry, SwapCaller caller) {
  if (caller == SwapCaller::Keeper) {
    // The keeper holds its lock and took the buffer off its list.
    Lock lock(m_mutex);
    LOG_INFO(50, "cache_swap_entry " << static_cast<const void*>(entry) << " with state "
                                     << static_cast<unsigned>(entry->m_state));
    if (entry->m_state == CacheEntryState::Compressed) {
      LOG_INFO(50, "Cache swap: releasing io buffer.");
      compressed_cache_swap_entry(entry);
    } else if (entry->m_state == CacheEntryState::New) {
      LOG_INFO(10, "Cache swap: deleting entry struct.");
      remove_cache_entry(entry);
    } else {
      LOG_ERROR("Cache swap of entry " << static_cast<const void*>(entry) << " in state "
                                       << static_cast<unsigned>(entry->m_state) << " refused.");
    }
    return;
  }

  std::shared_ptr<CacheGroup> group = this->group();
  quadcache::CacheKeeper* keeper = m_keeper;
  std::unique_lock<Mutex> keeperLock;
  if (keeper)
    keeperLock = std::unique_lock<Mutex>(*keeper);
  Lock lock(m_mutex);
  // A request may have taken the entry back since the queue let it go.
  if (caller == SwapCaller::AccessQueue &&
      (!group || !group->accessQueue() || !group->accessQueue()->confirmEviction(entry)))
    return;
  LOG_INFO(50, "cache_swap_entry " << static_cast<const void*>(entry) << " with state "
                                   << static_cast<unsigned>(entry->m_state));
  utils::ByteBuffer writeBack;
  // Copied now because the switch may delete the entry, while the write back happens after it.
  const std::uint32_t x = entry->x(), y = entry->y(), level = entry->level();
  switch (entry->m_state) {
  case CacheEntryState::Instantiated:
    evict_instance_locked(entry, caller, writeBack);
    break;
  case CacheEntryState::Compressed:
    LOG_INFO(50, "Cache swap: releasing io buffer.");
    compressed_cache_swap_entry(entry);
    break;
  case CacheEntryState::New:
    LOG_INFO(10, "Cache swap: deleting entry struct.");
    remove_cache_entry(entry);
    break;
  default:
    // In a stage or in flight: deleting it would pull it from under its worker.
    LOG_ERROR("Cache swap of entry " << static_cast<const void*>(entry) << " in state "
                                     << static_cast<unsigned>(entry->m_state) << " refused.");
    break;
  }
  QuadtreeIO* io = m_io;
  // Only the cache lock goes: keeper->swap() can call back with SwapCaller::Keeper, a path that
  // counts on the keeper's lock being held and takes the cache lock itself.
  lock.unlock();
  if (keeper)
    keeper->swap();
  if (keeperLock.owns_lock())
    keeperLock.unlock();
  // Written without locks: a back end may call into the pipeline under its own.
  if (!writeBack.empty() && io) {
    auto backEndLock = lock_back_end();
    io->writeCellData(x, y, level, reinterpret_cast<char*>(writeBack.data()), writeBack.size());
  }
}

// Leaves the entry untouched and returns false while it is busy. Otherwise the instance goes, and
// the entry either stays as Compressed with its buffer or, having none, is deleted, so the caller
// must not use it afterwards.
bool QuadtreeCache::evict_instance_locked(CacheEntryT* entry, SwapCaller,
                                          utils::ByteBuffer& writeBack) {
  LOG_INFO(50, "Releasing instance, cache swap to compressed cache"
                   << static_cast<const void*>(entry));
  if (!instance_cache_swap_entry(entry, writeBack))
    return false;
  entry->m_stageIndex -= 1;
  if (!entry->m_buffer) {
    // A modified release dropped its bytes: nothing to fall back on. The
    // next request reads the cell anew (written back above if needed).
    entry->m_state = CacheEntryState::Removed;
    remove_cache_entry(entry);
    return true;
  }
  // The state changes before the buffer is listed, since a swap by the keeper refuses entries that
  // are neither Compressed nor New.
  entry->m_state = CacheEntryState::Compressed;
  open_gate(entry);
  if (m_keeper)
    m_keeper->list(entry->m_buffer);
  return true;
}

bool QuadtreeCache::instance_cache_swap_entry(CacheEntryT* entry, utils::ByteBuffer& writeBack) {
  if (entry->m_busy) {
    LOG_WARNING(0, "instance_cache_swap_entry called on unfinished node in pipeline");
    return false;
  }
  StreamInstantiator* instantiator = entry->m_instantiator;
  // The bytes are copied because they are written only after the locks are gone, when the instance
  // or buffer may no longer exist. With a buffer, the part from its offset on is taken: 100 bytes
  // at offset 20 give 80. Serializing has to come before delete_instance below.
  if (entry->dirty()) {
    if (const quadcache::ManagedBuffer* buffer = entry->m_buffer) {
      const utils::ByteBuffer& bytes = buffer->bytes();
      if (buffer->offset() < bytes.size())
        writeBack = utils::ByteBuffer::copyOf(bytes.data() + buffer->offset(),
                                              bytes.size() - buffer->offset());
    } else if (instantiator) {
      std::uint32_t size = 0;
      if (const unsigned char* bytes = instantiator->serialize_instance(size))
        writeBack = utils::ByteBuffer::copyOf(bytes, size);
    }
    entry->setDirty(false);
  }
  if (instantiator && instantiator->instance()) {
    LOG_INFO(100, "Releasing instance of " << static_cast<const void*>(entry));
    instantiator->delete_instance();
    instantiator->setInstance(nullptr);
  }
  return true;
}

void QuadtreeCache::compressed_cache_swap_entry(CacheEntryT* entry) {
  if (entry->m_state != CacheEntryState::Compressed) {
    LOG_ERROR("Trying to swap out entry " << static_cast<const void*>(entry)
                                          << " which is not in InCache state.");
    return;
  }
  entry->m_state = CacheEntryState::Removed;
  remove_cache_entry(entry);
}

void QuadtreeCache::remove_cache_entry(CacheEntryT* entry) {
  // The eviction paths already hold this mutex when they get here, so it must stay recursive.
  Lock lock(m_mutex);
  if (entry->level() < m_levelMaps.size()) {
    auto& levelMap = m_levelMaps[entry->level()];
    auto found = levelMap.find(cellKey(entry->x(), entry->y(), entry->level()));
    // The address is compared as well as the key, so a different entry filed under the same key is
    // left in place.
    if (found != levelMap.end() && found->second == entry)
      levelMap.erase(found);
  }
  cache_delete_entry(entry);
}

// Does not touch the level table: remove_cache_entry erases the record before the call and
// closeChannel clears the table after it, both under the cache lock. An open registration is
// settled as undelivered, so a wait on the sync set does not hang on a deleted entry.
void QuadtreeCache::cache_delete_entry(CacheEntryT* entry) {
  if (entry->m_buffer) {
    LOG_INFO(50, "Cache delete entry:" << static_cast<const void*>(entry));
    delete entry->takeBuffer();
  }
  settle_request_locked(entry, false);
  const bool waitedFor = entry->m_busy;
  delete entry;
  // Synchronous requesters look again and find it gone.
  if (waitedFor)
    m_gateOpened.notify_all();
}

void QuadtreeCache::nextRequestFrame() {
  std::vector<PipelineStage*> stages;
  {
    Lock lock(m_mutex);
    // Entries last requested in the previous frame stop matching from here on: process_queue
    // lowers their priority to zero and deliver_locked parks them.
    ++m_frame;
    stages = m_stages;
  }
  // Done without the cache lock, because begin_requests waits for running cycles and their threads
  // need the lock of the entries' owner to finish.
  for (PipelineStage* stage : stages)
    stage->begin_requests();
}

void QuadtreeCache::finishRequestFrame() {
  std::vector<PipelineStage*> stages;
  {
    Lock lock(m_mutex);
    stages = m_stages;
  }
  for (PipelineStage* stage : stages)
    stage->finish_requests();
}

// Returns just the stages it released, so that the caller pauses these again and leaves alone
// those that were running already.
std::vector<PipelineStage*> QuadtreeCache::release_paused_stages() {
  std::vector<PipelineStage*> stages, released;
  {
    Lock lock(m_mutex);
    stages = m_stages;
  }
  for (PipelineStage* stage : stages) {
    if (stage->paused()) {
      stage->finish_requests();
      released.push_back(stage);
    }
  }
  return released;
}

// A cycle ends when its queue is empty, so an entry advanced to the next stage after that stage's
// cycle ended would lie there. A further cycle picks it up; stages that are paused or busy ignore
// the call.
void QuadtreeCache::keep_stages_moving() {
  std::vector<PipelineStage*> stages;
  {
    Lock lock(m_mutex);
    stages = m_stages;
  }
  for (PipelineStage* stage : stages)
    stage->request_cycle();
}

// The lock must be held exactly once: the mutex is recursive, and a second hold would survive the
// unlocking here and keep the stage threads out. It is held again on return, but entry pointers
// from before the call may be dead.
void QuadtreeCache::wait_for_gate(Lock& lock, unsigned x, unsigned y, unsigned level) {
  // A request waits for the stages, which run only between request frames
  // and once per release: paused ones are released for the wait, and
  // finished cycles are started again, so the wait ends.
  std::vector<PipelineStage*> released;
  bool looked = false;
  for (;;) {
    CacheEntryT* entry = find_entry(x, y, level);
    if (!m_open || !entry || !entry->m_busy)
      break;
    // Stages are released only when there is something to wait for. The lock was dropped for that,
    // so the cell is looked at again before sleeping.
    if (!looked) {
      looked = true;
      lock.unlock();
      released = release_paused_stages();
      lock.lock();
      continue;
    }
    // Raised under the lock that the wait gives up, so open_gate cannot miss a waiter when it
    // decides whether to notify.
    ++m_gateWaiters;
    const std::cv_status waited =
        m_gateOpened.wait_for(lock, std::chrono::duration<float>(kWaitSlice));
    --m_gateWaiters;
    if (waited == std::cv_status::timeout) {
      lock.unlock();
      keep_stages_moving();
      lock.lock();
    }
  }
  // Stages found paused are paused again, so the caller's request phase goes on as before; this
  // too waits for cycles and needs the lock free.
  if (!released.empty()) {
    lock.unlock();
    for (PipelineStage* stage : released)
      stage->begin_requests();
    lock.lock();
  }
}

void QuadtreeCache::completeRequests() {
  PipelineSyncSet* set = nullptr;
  {
    Lock lock(m_mutex);
    set = m_syncSet.get();
  }
  if (set) {
    // Only this thread deletes the set, so it outlives the wait.
    const std::vector<PipelineStage*> released = release_paused_stages();
    while (!set->wait(kWaitSlice))
      keep_stages_moving();
    for (PipelineStage* stage : released)
      stage->begin_requests();
  }
  // A worker settles requests under this lock. Taking it before the set is deleted makes sure the
  // worker that opened the gate has already left completeRequest.
  Lock lock(m_mutex);
  m_syncSet.reset();
}

// True only if every registered request was delivered in time. The set is dropped in any case;
// requests still under way are not cancelled and finish without one.
bool QuadtreeCache::completeRequests(float seconds) {
  PipelineSyncSet* set = nullptr;
  {
    Lock lock(m_mutex);
    set = m_syncSet.get();
  }
  if (!set)
    return true;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const std::vector<PipelineStage*> released = release_paused_stages();
  // Asked before the clock, so a set already settled succeeds even with a time of zero or less.
  bool finished = set->hasFinished();
  while (!finished) {
    const float left = seconds - std::chrono::duration<float>(Clock::now() - start).count();
    if (!(left > 0.0f))
      break;
    // Sleeps in slices to look after the stages in between: 0.012 seconds become two waits of
    // 0.005 and one of at most 0.002.
    finished = set->wait(std::min(left, kWaitSlice));
    if (!finished)
      keep_stages_moving();
  }
  for (PipelineStage* stage : released)
    stage->begin_requests();
  const bool result = finished && set->undelivered() == 0;
  Lock lock(m_mutex);
  LOG_INFO(50, "deleting sync_set with " << set->count() << " users");
  m_syncSet.reset();
  return result;
}

void QuadtreeCache::flush() {
  std::shared_ptr<CacheGroup> group = this->group();
  if (!group || !group->accessQueue())
    return;
  AccessQueue* queue = group->accessQueue();
  LOG_INFO(1, "Flush: flushing " << queue->entries() << " cache entries ("
                                 << queue->size() / 1024 << " kb"
                                 << ") ...");
  // The group's mutex ranks before the cache lock, which must not be held by this thread here.
  std::lock_guard<Mutex> evictions(group->mutex());
  queue->removeCache(this);
}

bool QuadtreeCache::node_exists(unsigned x, unsigned y, unsigned level) const {
  if (!m_io || level >= m_levels)
    return false;
  if (!insideGrid(x, y, shiftFor(level, m_levels - m_crownLevels)))
    return false;
  auto backEndLock = lock_back_end();
  return m_io->hasCellData(x, y, level);
}

// Cells outside the tree and cells of a closed cache count as leaves, so a descent stops there.
bool QuadtreeCache::isLeaf(unsigned x, unsigned y, unsigned level) const {
  const unsigned trunk = m_levels - m_crownLevels;
  if (level >= m_levels || !insideGrid(x, y, shiftFor(level, trunk)))
    return true;
  if (!m_io)
    return true;
  auto backEndLock = lock_back_end();
  // Asks the back end directly, since trunk_levels() would take the back-end lock a second time.
  // With 5 trunk levels in the back end, cells from level 4 on are leaves.
  const unsigned backEndTrunk = m_io->trunk_levels();
  if (backEndTrunk == 0 || level >= backEndTrunk - 1)
    return true;
  const unsigned child = level + 1;
  if (child >= m_levels)
    return true;
  const unsigned childShift = shiftFor(child, trunk);
  // The four children lie on the doubled grid: cell (3,1) has (6,2), (7,2), (6,3) and (7,3). One
  // with data is enough to make the cell an inner node.
  const unsigned cx[4] = {2 * x, 2 * x + 1, 2 * x, 2 * x + 1};
  const unsigned cy[4] = {2 * y, 2 * y, 2 * y + 1, 2 * y + 1};
  for (int i = 0; i < 4; ++i)
    if (insideGrid(cx[i], cy[i], childShift) && m_io->hasCellData(cx[i], cy[i], child))
      return false;
  return true;
}

// Reports what the back end holds, which can differ from the level count given to the constructor;
// 0 without a channel.
unsigned QuadtreeCache::trunk_levels() const {
  if (!m_io)
    return 0;
  auto backEndLock = lock_back_end();
  return m_io->trunk_levels();
}

unsigned QuadtreeCache::crown_levels() const {
  if (!m_io)
    return 0;
  auto backEndLock = lock_back_end();
  return m_io->crown_levels();
}

// The bytes belong to the back end, so they are copied and given back under the same back-end
// lock. Null means the read failed, while a non-null result of size 0 is a success with an empty
// buffer.
bool QuadtreeCache::read_cell_bytes(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                                    utils::ByteBuffer& out) {
  QuadtreeIO* io = m_io;
  if (!io)
    return false;
  auto backEndLock = lock_back_end();
  unsigned size = 0;
  char* data = io->readCellData(x, y, level, size);
  if (!data)
    return false;
  out = utils::ByteBuffer::copyOf(data, size);
  io->releaseCellData(x, y, level, data);
  return true;
}

// The callback is given up in either case: deleted here when there is no back end, otherwise
// passed on to it.
bool QuadtreeCache::request_cell_bytes(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                                       ASyncCallback* callback) {
  QuadtreeIO* io = m_io;
  if (!io) {
    delete callback;
    return false;
  }
  return io->requestCellData(x, y, level, callback);
}

void QuadtreeCache::clear_async_requests() {
  QuadtreeIO* io = nullptr;
  {
    Lock lock(m_mutex);
    io = m_io;
  }
  // Called without the cache lock, because withdrawn requests come back as cancellations and
  // settling them needs that lock.
  if (io)
    io->clearAsyncRequests();
}

// Each counter is read on its own, so while stages run the numbers need not add up with one
// another.
QuadtreeCache::Statistics QuadtreeCache::statistics() const {
  Statistics s;
  s.requests = m_counters.requests.load();
  s.delivered = m_counters.delivered.load();
  s.parked = m_counters.parked.load();
  s.readFailures = m_counters.readFailures.load();
  s.refused = m_counters.refused.load();
  s.canceled = m_counters.canceled.load();
  s.errors = m_counters.errors.load();
  s.backedOff = m_counters.backedOff.load();
  return s;
}

// Leaves state untouched when the cell has no entry.
bool QuadtreeCache::entryState(unsigned x, unsigned y, unsigned level,
                               CacheEntryState& state) const {
  Lock lock(m_mutex);
  const CacheEntryT* entry = find_entry(x, y, level);
  if (entry)
    state = entry->m_state;
  return entry != nullptr;
}
