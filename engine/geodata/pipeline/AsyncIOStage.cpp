/*
 * Sends queued cell requests to asynchronous back ends and routes the answers to their entries. On
 * the stage thread, process_queue sorts a snapshot by how recently entries were requested, and
 * process_list claims them and sends them while places are free. Each request has a ticket in the
 * shared Tracker, and its phase settles whether the dispatcher, the callback or a closing channel
 * deals with the outcome. Data is consumed and the entry advances to its next stage; a failure
 * makes the entry New again or, when it is stale, removes it.
 */
#include "engine/geodata/pipeline/AsyncIOStage.h"

#include "engine/foundation/threading/ConditionVariable.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/pipeline/PipelineContext.h"

#include <list>
#include <mutex>
#include <vector>

// Phases change under the tracker's mutex. Whoever sets Running handles the outcome alone and must
// call end() afterwards, because orphan() waits for that.
struct AsyncIOStage::Ticket {
  enum class Phase {
    Submitting, // requestCellData has not returned yet
    Accepted,   // out at the back end
    Running,    // an answer is being handled
    Finished,   // handled; its in-flight place is given back
    Orphaned,   // its channel closed or the stage went: answers are ignored
  };
  CacheEntryT* entry = nullptr;
  CacheEntryOwner* owner = nullptr;
  Phase phase = Phase::Submitting;
  bool droppedEarly = false; // callback destroyed unanswered before acceptance
  std::list<std::shared_ptr<Ticket>>::iterator position{};
};

// In-flight bookkeeping shared by the stage and its callbacks. Its mutex is
// held only around this bookkeeping and the 1 ms wait: no other lock is
// taken under it.
struct AsyncIOStage::Tracker {
  using Phase = Ticket::Phase;
  Mutex mutex;
  ConditionVariable changed;
  // Null once the stage is being destroyed. Callbacks share ownership of the tracker, so they can
  // still check this after the stage is gone.
  AsyncIOStage* stage = nullptr;
  unsigned inFlight = 0;
  unsigned maxInFlight = 0;
  std::list<std::shared_ptr<Ticket>> live;

  std::shared_ptr<Ticket> open(CacheEntryT* entry) {
    auto ticket = std::make_shared<Ticket>();
    ticket->entry = entry;
    ticket->owner = entry->owner();
    std::lock_guard<Mutex> lock(mutex);
    ticket->position = live.insert(live.end(), ticket);
    if (++inFlight > maxInFlight)
      maxInFlight = inFlight;
    return ticket;
  }

  // mutex held
  void releaseLocked(Ticket& ticket, Phase phase) {
    ticket.phase = phase;
    // This drops the list's reference to the ticket, so callers must hold their own for as long as
    // they use it.
    live.erase(ticket.position);
    --inFlight;
    // Wakes both a dispatcher waiting for a free place and an orphan() waiting for running
    // answers.
    changed.broadcast();
  }

  // The stage that handles an answer now, or null when it must be ignored.
  AsyncIOStage* begin(Ticket& ticket) {
    std::lock_guard<Mutex> lock(mutex);
    // Submitting is accepted too, since an answer can overtake the return of the request call. A
    // second answer, or one for an orphaned ticket, finds a later phase and gets null.
    if (!stage || (ticket.phase != Phase::Submitting && ticket.phase != Phase::Accepted))
      return nullptr;
    ticket.phase = Phase::Running;
    return stage;
  }

  void end(Ticket& ticket) {
    std::lock_guard<Mutex> lock(mutex);
    releaseLocked(ticket, Phase::Finished);
  }

  // The callback went without an answer.
  void dropped(Ticket& ticket) {
    AsyncIOStage* handler = nullptr;
    {
      std::lock_guard<Mutex> lock(mutex);
      if (ticket.phase == Phase::Submitting) {
        // A refusal, or a withdrawal racing the request: the dispatcher decides.
        ticket.droppedEarly = true;
        return;
      }
      if (ticket.phase != Phase::Accepted || !stage)
        return;
      ticket.phase = Phase::Running;
      handler = stage;
    }
    // Called after the mutex is released, because async_canceled takes the owner's entry lock.
    handler->async_canceled(ticket.entry);
    end(ticket);
  }

  // Lets go of the tickets of one owner (all when owner is null); waits for
  // answers being handled.
  void orphan(CacheEntryOwner* owner) {
    // The caller must not hold an entry lock that a running answer needs, or the wait below would
    // not end.
    std::lock_guard<Mutex> lock(mutex);
    for (;;) {
      bool running = false;
      for (auto it = live.begin(); it != live.end();) {
        // The copy keeps the ticket alive and the iterator moves on first, as releaseLocked erases
        // this element.
        std::shared_ptr<Ticket> ticket = *it++;
        if (owner && ticket->owner != owner)
          continue;
        if (ticket->phase == Phase::Running)
          running = true;
        else
          releaseLocked(*ticket, Phase::Orphaned);
      }
      if (!running)
        return;
      // The mutex is released while waiting, so the list may change and the walk starts again from
      // the front.
      changed.wait(mutex);
    }
  }
};

AsyncIOStage::AsyncIOStage(PipelineContext* context)
    : PipelineStage("pipeline-aio"), m_tracker(std::make_shared<Tracker>()),
      m_context(PipelineContext::orShared(context)) {
  m_tracker->stage = this;
}

AsyncIOStage::~AsyncIOStage() {
  {
    // Clearing the pointer first turns new answers away; orphan then waits for those that already
    // hold it.
    std::lock_guard<Mutex> lock(m_tracker->mutex);
    m_tracker->stage = nullptr;
  }
  m_tracker->orphan(nullptr);
}

unsigned AsyncIOStage::inFlight() const {
  std::lock_guard<Mutex> lock(m_tracker->mutex);
  return m_tracker->inFlight;
}

unsigned AsyncIOStage::maxInFlight() const {
  std::lock_guard<Mutex> lock(m_tracker->mutex);
  return m_tracker->maxInFlight;
}

void AsyncIOStage::remove_cache(CacheEntryOwner* cache) {
  cache->clear_async_requests();
  m_tracker->orphan(cache);
  PipelineStage::remove_cache(cache);
}

void AsyncIOStage::process_queue() {
  if (!enter_cycle())
    return;
  const auto snapshot = queue().snapshot(kSnapshotSize);
  std::vector<char> present(snapshot.size(), 1);
  Pending pending;
  bool stopped = false;
  // Pass 0 picks entries requested in the current frame, pass 1 those one frame old, pass 2 those
  // two frames old. At request frame 100, an entry last requested at 99 waits for pass 1, and one
  // from 97 has age 3 and is removed as soon as it is met.
  for (std::uint64_t pass = 0; pass < 3 && !stopped; ++pass) {
    for (std::size_t i = 0; i < snapshot.size() && !stopped; ++i) {
      // Runs before each step of the walk, so picked entries go out as places free up instead of
      // after the whole snapshot.
      process_list(pending);
      if (present[i]) {
        CacheEntryT* entry = snapshot[i].first;
        std::unique_lock<RecursiveMutex> lock;
        if (!claim(entry, snapshot[i].second, lock)) {
          present[i] = 0;
        } else {
          CacheEntryOwner* owner = entry->owner();
          const std::uint64_t age = owner->request_frame() - entry->lastRequestFrame();
          if (age == pass) {
            pending.push_back(snapshot[i]);
            present[i] = 0;
          } else if (age > 2) {
            take(entry);
            entry->setState(CacheEntryState::Removed);
            owner->remove_cache_entry(entry);
            present[i] = 0;
          }
        }
      }
      // The walk of pass 0 always runs to its end; only the older entries are given up when a
      // request phase begins.
      if (pass > 0 && m_requestPhase.load())
        stopped = true;
    }
  }
  // What is still pending stays queued for a later cycle.
  leave_cycle();
}

void AsyncIOStage::process_list(Pending& pending) {
  while (!pending.empty() && !m_requestPhase.load()) {
    // Checked before the pop, so that with no free place the entry stays in pending.
    if (waitInFlightCount())
      return;
    const auto next = pending.front();
    pending.pop_front();
    CacheEntryT* entry = next.first;
    std::unique_lock<RecursiveMutex> lock;
    // No lock was kept since the entry was picked, so it must be claimed again and is skipped if
    // that fails.
    if (!claim(entry, next.second, lock))
      continue;
    entry->setState(CacheEntryState::Promoting);
    take(entry);
    // Released before the request goes out: an answer on another thread needs this lock.
    lock.unlock();
    if (!async_process_io_request(entry)) {
      std::lock_guard<RecursiveMutex> relock(entry->owner()->entry_mutex());
      // Its next request sends it into the pipeline again.
      entry->setState(CacheEntryState::New);
      entry->setStageIndex(kNoStage);
      entry->owner()->entry_failed(entry, EntryFailure::Refused);
    }
  }
}

bool AsyncIOStage::waitInFlightCount() {
  std::lock_guard<Mutex> lock(m_tracker->mutex);
  if (m_tracker->inFlight < kMaxInFlight)
    return false;
  float remaining = 0.0f;
  // Waits once for at most 1 ms and then counts again. If one of 8 requests finishes meanwhile, 7
  // remain and the caller may send.
  m_tracker->changed.wait(m_tracker->mutex, 0.001f, remaining);
  return m_tracker->inFlight >= kMaxInFlight;
}

bool AsyncIOStage::async_process_io_request(CacheEntryT* entry) {
  using Phase = Ticket::Phase;
  // The place is taken before the request goes out: an answer may come
  // back on another thread before requestCellData returns.
  std::shared_ptr<Ticket> ticket = m_tracker->open(entry);
  const bool accepted = entry->owner()->request_cell_bytes(
      entry->x(), entry->y(), entry->level(), new finalisation_callback(m_tracker, ticket));
  bool refused = false, cancelNow = false;
  {
    std::lock_guard<Mutex> lock(m_tracker->mutex);
    // In any other phase an answer has already taken the ticket or it was orphaned, so the return
    // value no longer matters and the entry is left alone.
    if (ticket->phase == Phase::Submitting) {
      if (!accepted) {
        m_tracker->releaseLocked(*ticket, Phase::Finished);
        refused = true;
      } else if (ticket->droppedEarly) {
        // Accepted, but the callback is already destroyed, so no answer can follow. The dispatcher
        // handles it as a cancellation, and Running makes a closing channel wait for it.
        ticket->phase = Phase::Running;
        cancelNow = true;
      } else {
        ticket->phase = Phase::Accepted;
      }
    }
  }
  if (cancelNow) {
    async_canceled(entry);
    m_tracker->end(*ticket);
  }
  if (!refused)
    return true;
  const std::int32_t count = m_context.countRefusal();
  if (count % 100 == 0)
    LOG_WARNING(10, "requestCellData failed " << count << " times in AsyncIOSTage.");
  return false;
}

void AsyncIOStage::async_completed(CacheEntryT* entry, utils::ByteBuffer bytes, unsigned offset) {
  CacheEntryOwner* owner = entry->owner();
  {
    std::lock_guard<RecursiveMutex> lock(owner->entry_mutex());
    if (entry->current_stage() != this) {
      LOG_WARNING(10, "!!!Node " << *entry << " not in queue anymore!\n");
      return;
    }
  }
  // Runs without the entry lock. The ticket is still Running, so orphan() for this owner does not
  // return before the data is consumed.
  entry->cache_consume(bytes, offset);
  {
    std::lock_guard<RecursiveMutex> lock(owner->entry_mutex());
    entry->setDirty(false);
  }
  advance_stage(entry);
}

void AsyncIOStage::async_error(CacheEntryT* entry) {
  LOG_WARNING(1, "!!! io_error for " << static_cast<const void*>(entry) << "\n");
  LOG_WARNING(10, "!!! io_canceled for " << static_cast<const void*>(entry) << "\n");
  withdraw(entry, EntryFailure::Error);
}

void AsyncIOStage::async_canceled(CacheEntryT* entry) {
  LOG_WARNING(10, "!!! io_canceled for " << static_cast<const void*>(entry) << "\n");
  withdraw(entry, EntryFailure::Canceled);
}

void AsyncIOStage::withdraw(CacheEntryT* entry, EntryFailure why) {
  CacheEntryOwner* owner = entry->owner();
  std::lock_guard<RecursiveMutex> lock(owner->entry_mutex());
  // An entry last requested at frame 10 is kept for another try up to request frame 13 and removed
  // from 14 on.
  if (entry->lastRequestFrame() + 3 < owner->request_frame()) {
    {
      // The queue's lock is taken inside the entry lock; keep this order.
      std::lock_guard<RecursiveMutex> queueLock(queue().mutex());
      if (queue().locate_unguarded(entry, entry->bin()))
        queue().remove_unguarded(entry, entry->bin());
    }
    entry->setState(CacheEntryState::Removed);
    owner->remove_cache_entry(entry);
  } else {
    entry->setState(CacheEntryState::New);
    entry->setStageIndex(kNoStage);
    owner->entry_failed(entry, why);
  }
}

bool AsyncIOStage::demote(CacheEntryT* entry) {
  std::lock_guard<RecursiveMutex> lock(entry->owner()->entry_mutex());
  LOG_INFO(50, "demote " << *entry << "\n");
  if (entry->buffer())
    LOG_ERROR("demote called on cached buffer!! FIXME: I do not know how to handle this!");
  return true;
}

finalisation_callback::finalisation_callback(std::shared_ptr<AsyncIOStage::Tracker> tracker,
                                             std::shared_ptr<AsyncIOStage::Ticket> ticket)
    : m_tracker(std::move(tracker)), m_ticket(std::move(ticket)) {}

finalisation_callback::~finalisation_callback() {
  if (!m_answered)
    m_tracker->dropped(*m_ticket);
}

void finalisation_callback::io_completed(utils::ByteBuffer bytes, unsigned offset) {
  // Set even if begin() turns the answer away, so that the destructor does not report a withdrawal
  // as well.
  m_answered = true;
  if (AsyncIOStage* stage = m_tracker->begin(*m_ticket)) {
    stage->async_completed(m_ticket->entry, bytes, offset);
    // Must come last: once the ticket is released, a waiting orphan() can return and the stage or
    // the entry may go away.
    m_tracker->end(*m_ticket);
  }
}

// The error code is dropped; every error takes the same path.
void finalisation_callback::io_error(ErrorCode) {
  m_answered = true;
  if (AsyncIOStage* stage = m_tracker->begin(*m_ticket)) {
    stage->async_error(m_ticket->entry);
    m_tracker->end(*m_ticket);
  }
}

void finalisation_callback::io_canceled() {
  m_answered = true;
  // Unlike a callback destroyed unanswered, an explicit cancellation is handled at once even while
  // the request call has not returned.
  if (AsyncIOStage* stage = m_tracker->begin(*m_ticket)) {
    stage->async_canceled(m_ticket->entry);
    m_tracker->end(*m_ticket);
  }
}
