/*
 * Runs the threads of one stage in cycles that the owner switches on and off. A slot opened by
 * finish_requests or request_cycle lets one thread through enter_cycle; process_queue then pops
 * entries, promotes them and hands them to the next stage until the queue gives none or a request
 * phase begins. Slots and running cycles are counted under the stage mutex, so begin_requests can
 * cancel the first and wait for the second. A leave_cycle must follow each enter_cycle that
 * returned true.
 */
#include "engine/geodata/pipeline/PipelineStage.h"

#include "engine/foundation/util/Log.h"

#include <mutex>

namespace {
// The keep-running flag of the stage thread running on this thread, if any.
thread_local const std::atomic<bool>* t_keepRunning = nullptr;
} // namespace

// enter_cycle looks at the flag only on entry and after a wake-up, so whoever clears it must also
// wake the stage, as unblock does.
void PipelineStage::bindThread(const std::atomic<bool>* keepRunning) { t_keepRunning = keepRunning; }

PipelineStage::PipelineStage(std::string name) : m_name(std::move(name)) {}

PipelineStage::~PipelineStage() = default;

// Never zero: 0 or 1 threads give one cycle per release, 4 threads give four.
unsigned PipelineStage::cycleSlots() const {
  const int n = m_threads.load();
  return n > 1 ? static_cast<unsigned>(n) : 1u;
}

void PipelineStage::append(CacheEntryT* entry) {
  cache_entry_enter_stage(entry);
  entry->setState(CacheEntryState::Queued);
  m_queue.insert(entry);
}

void PipelineStage::update(CacheEntryT* entry) {
  std::lock_guard<RecursiveMutex> lock(m_queue.mutex());
  m_queue.update(entry);
}

void PipelineStage::remove(CacheEntryT* entry) {
  std::lock_guard<RecursiveMutex> lock(m_queue.mutex());
  m_queue.remove_unguarded(entry, entry->bin());
}

void PipelineStage::begin_requests() {
  if (m_requestPhase.exchange(true))
    return;
  m_queue.wake();
  std::lock_guard<Mutex> lock(m_stageMutex);
  // A cycle not yet started is called off; a running one is waited for.
  m_slots = 0;
  while (m_active > 0)
    m_stageCondition.wait(m_stageMutex);
}

void PipelineStage::finish_requests() {
  if (!m_requestPhase.exchange(false))
    return;
  m_queue.resetWake();
  std::lock_guard<Mutex> lock(m_stageMutex);
  m_slots = cycleSlots();
  m_stageCondition.broadcast();
}

void PipelineStage::unblock() {
  // The raised request phase ends the loop in process_queue, and the slots opened below let
  // threads waiting in enter_cycle through.
  m_requestPhase.store(true);
  {
    std::lock_guard<Mutex> lock(m_stageMutex);
    if (m_slots == 0)
      m_slots = cycleSlots();
    m_stageCondition.broadcast();
  }
  m_queue.wake();
}

void PipelineStage::request_cycle() {
  std::lock_guard<Mutex> lock(m_stageMutex);
  if (m_requestPhase.load() || m_active > 0 || m_slots > 0)
    return;
  m_slots = cycleSlots();
  m_stageCondition.broadcast();
}

bool PipelineStage::enter_cycle() {
  {
    std::lock_guard<Mutex> lock(m_stageMutex);
    for (;;) {
      if (t_keepRunning && !t_keepRunning->load())
        return false;
      if (m_slots > 0)
        break;
      m_stageCondition.wait(m_stageMutex);
    }
    // The slot becomes an active cycle under one lock, so begin_requests finds either a slot to
    // cancel or a cycle to wait for, with no gap between.
    --m_slots;
    ++m_active;
  }
  m_tokens.grabToken();
  return true;
}

void PipelineStage::leave_cycle() {
  m_tokens.returnToken();
  std::lock_guard<Mutex> lock(m_stageMutex);
  --m_active;
  m_stageCondition.broadcast();
}

bool PipelineStage::claim(CacheEntryT* entry, unsigned snapshotBin,
                          std::unique_lock<RecursiveMutex>& lock) {
  // The owner's lock must come before the queue's, yet the owner can be read only while the queue
  // confirms the entry. So it is read under the queue lock, which is dropped and taken again after
  // the owner's.
  CacheEntryOwner* owner = nullptr;
  {
    std::lock_guard<RecursiveMutex> queueLock(m_queue.mutex());
    if (!m_queue.locate_unguarded(entry, snapshotBin))
      return false;
    owner = entry->owner(); // queued entries are alive
  }
  lock = std::unique_lock<RecursiveMutex>(owner->entry_mutex());
  // Between the two looks another thread of this stage may have taken the
  // entry, and a new one may live at its address.
  std::lock_guard<RecursiveMutex> queueLock(m_queue.mutex());
  if (m_queue.locate_unguarded(entry, snapshotBin) && entry->owner() == owner)
    return true;
  lock.unlock();
  return false;
}

void PipelineStage::take(CacheEntryT* entry) {
  std::lock_guard<RecursiveMutex> queueLock(m_queue.mutex());
  m_queue.remove_unguarded(entry, entry->bin());
}

void PipelineStage::process_queue() {
  if (!enter_cycle())
    return;
  while (!m_requestPhase.load()) {
    CacheEntryT* entry = nullptr;
    if (!m_queue.popHighestPriorityElement(entry))
      break;
    {
      // A popped entry belongs to this thread until it is handed on.
      std::lock_guard<RecursiveMutex> lock(entry->owner()->entry_mutex());
      // An entry of priority 1.5 from an older frame goes back once at priority 0; popped again,
      // it fails the second test and is worked on, so it cannot circle for ever.
      if (entry->lastRequestFrame() != entry->owner()->request_frame() && entry->priority() > 0.0f) {
        // Not wanted in this frame: only worked on when nothing more
        // urgent waits, never dropped here.
        entry->setPriority(0.0f);
        m_queue.insert(entry);
        continue;
      }
      entry->setState(CacheEntryState::Promoting);
    }
    LOG_INFO(10, "Promotion of " << static_cast<const void*>(entry) << " begins.");
    after_promotion(entry, promote(entry));
  }
  leave_cycle();
}

void PipelineStage::after_promotion(CacheEntryT* entry, bool promoted) {
  if (promoted) {
    LOG_INFO(10, "Promotion of " << static_cast<const void*>(entry) << " ended.");
    advance_stage(entry);
  } else {
    LOG_INFO(50, "Error promoting req " << static_cast<const void*>(entry) << "\n");
  }
}

void PipelineStage::advance_stage(CacheEntryT* entry) {
  std::lock_guard<RecursiveMutex> lock(entry->owner()->entry_mutex());
  if (entry->state() == CacheEntryState::Instantiated)
    return;
  const std::uint32_t index = entry->stageIndex() + 1;
  PipelineStage* next = entry->owner()->stage_at(index);
  LOG_INFO(100, *entry << " advances to stage " << index << "@" << static_cast<const void*>(next)
                       << "\n");
  entry->setState(CacheEntryState::Advancing);
  entry->setStageIndex(index);
  if (next)
    next->append(entry);
}

void PipelineStage::remove_cache(CacheEntryOwner* cache) {
  if (m_queue.empty())
    return;
  bool paused = false;
  // A stage that was already paused stays paused afterwards; only a pause made here is undone.
  if (!m_requestPhase.load()) {
    begin_requests();
    m_tokens.grabAll();
    paused = true;
  }
  for (CacheEntryT* entry : m_queue.getAllElements())
    if (entry->owner() == cache)
      remove(entry);
  if (paused) {
    m_tokens.returnAll();
    finish_requests();
  }
}
