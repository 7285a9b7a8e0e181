/*
 * Carries line steps from producers to the frame through a bounded queue, and tracks each piece's
 * renderable in an atomic slot. push() fills the queue; drain() moves a batch out under the lock,
 * applies it unlocked through applyTrackLineWork(), then books the counts. When bind() and drop()
 * race, exactly one side is left to delete the renderable: the dropper if the bind came first,
 * else the maker.
 */
#include "engine/tracks/drawing/TrackLineQueue.h"

#include "engine/geodata/geo/LineString.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/shapes/render/LineStringRenderSettings.h"

TrackLineSlot::State TrackLineSlot::state() const {
  const unsigned long long value = m_value.load();
  if (value == 0) return State::Pending;
  return value == kDropped ? State::Dropped : State::Bound;
}

unsigned long long TrackLineSlot::id() const {
  const unsigned long long value = m_value.load();
  return value == kDropped ? 0 : value;
}

bool TrackLineSlot::bind(unsigned long long id) {
  unsigned long long expected = 0;
  // 0 and kDropped mark states, so neither can be stored as an id; the exchange succeeds from
  // pending only.
  return id != 0 && id != kDropped && m_value.compare_exchange_strong(expected, id);
}

unsigned long long TrackLineSlot::drop() {
  const unsigned long long old = m_value.exchange(kDropped);
  return old == kDropped ? 0 : old;
}

bool applyTrackLineWork(KorvaneRendererAPI& renderer, const TrackLineWork& work) {
  if (!work.slot || !work.line) return false;
  if (work.kind == TrackLineWork::Kind::Update) {
    // An update for a pending slot is skipped, not kept for later, so the step that creates the
    // piece has to run first.
    const unsigned long long id = work.slot->id();
    if (id == 0) return false;
    renderer.updateLineStringRenderable(id, work.line);
    return true;
  }
  if (work.slot->state() != TrackLineSlot::State::Pending) return false;
  const unsigned long long id = renderer.createLineStringRenderable(work.line, work.settings);
  if (id == 0) return false;
  if (!work.slot->bind(id)) {
    // Dropped while it was being made: nobody else will delete it.
    renderer.deleteShapeRenderable(id);
    return false;
  }
  // The parent's id exists only once its own step has run, so parents are queued ahead of their
  // children.
  if (work.parent && work.parent->id() != 0) renderer.addToParent(work.parent->id(), id);
  if (!renderer.isShapeRenderableEnabled(id)) renderer.enableShapeRenderable(id);
  return true;
}

TrackLineQueue::TrackLineQueue(std::size_t capacity) : m_capacity(capacity > 0 ? capacity : 1) {}

bool TrackLineQueue::push(std::vector<TrackLineWork> steps) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (TrackLineWork& step : steps) {
    // Room is awaited per step, so a batch may exceed the capacity: of 1500 steps into an empty
    // queue of 1024, the rest follow as drains make room, possibly mixed with other producers'
    // steps.
    m_room.wait(lock, [this] { return m_closed || m_steps.size() < m_capacity; });
    if (m_closed) return false;
    m_steps.push_back(std::move(step));
    ++m_counters.pushed;
  }
  return true;
}

std::size_t TrackLineQueue::drain(KorvaneRendererAPI& renderer, std::size_t budget) {
  std::vector<TrackLineWork> taken;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (taken.size() < budget && !m_steps.empty()) {
      taken.push_back(std::move(m_steps.front()));
      m_steps.pop_front();
    }
  }
  std::size_t applied = 0, newLines = 0;
  for (const TrackLineWork& step : taken)
    if (applyTrackLineWork(renderer, step)) {
      ++applied;
      newLines += step.kind == TrackLineWork::Kind::Create || step.firstLine;
    }
  std::size_t left = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counters.applied += applied;
    m_counters.newLines += newLines;
    m_counters.skipped += taken.size() - applied;
    left = m_steps.size();
  }
  // One batch can free room for several waiting producers, hence all are woken.
  if (!taken.empty()) m_room.notify_all();
  return left;
}

void TrackLineQueue::close() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the lock, so that a producer between its check and its sleep cannot miss the
    // wake-up. Steps already queued can still be drained.
    m_closed = true;
  }
  m_room.notify_all();
}

TrackLineQueue::Counters TrackLineQueue::counters() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  Counters counters = m_counters;
  counters.waiting = m_steps.size();
  return counters;
}
