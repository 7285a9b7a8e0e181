#pragma once
// Track lines on their way to the frame. The track manager's line thread
// resamples and drapes a track's lines and pushes the finished pieces here;
// the frame takes them off within a budget and hands them to the shape
// stage, which is all it touches: it never calls back into the manager.
//
// A drawn piece is named by a slot, not by a renderable id: the id exists
// only once the renderable is made, by the frame for pieces the line thread
// adds, by the caller for those of a track switched on (made with empty
// lines, which follow through here as updates). A slot moves from Pending to
// Bound (the frame made it) or to Dropped (the manager let it go); work for
// a dropped slot is skipped, and a renderable made after the drop is
// deleted at once.
//
// Threads: any number of producers, one consumer (the frame, or a caller
// applying work directly). m_mutex guards the queue and the counters and is
// always the inner lock: nothing is called out while it is held.

#include "engine/foundation/math/Vector.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class KorvaneRendererAPI;
class LineStringRenderSettings;
template <typename T> class LineString3;

class TrackLineSlot {
public:
  enum class State { Pending, Bound, Dropped };

  State state() const;
  // The renderable while bound, else 0.
  unsigned long long id() const;
  // Pending to Bound; false when the slot was dropped (or bound) before.
  bool bind(unsigned long long id);
  // Any state to Dropped; answers the renderable to delete, 0 for none.
  unsigned long long drop();

private:
  // 0 pending, kDropped dropped, anything else the bound renderable.
  static constexpr unsigned long long kDropped = ~0ull;
  std::atomic<unsigned long long> m_value{0};
};

// One step for the frame: make a piece (with its parent piece, when given)
// or give an existing one a new line.
struct TrackLineWork {
  enum class Kind { Create, Update };
  Kind kind = Kind::Create;
  std::shared_ptr<TrackLineSlot> slot;
  std::shared_ptr<TrackLineSlot> parent;
  std::shared_ptr<LineString3<float>> line;
  std::shared_ptr<LineStringRenderSettings> settings;
  // An update that gives a piece made empty its first line. Such pieces and
  // the ones made here are new on screen: whoever scales lines by their
  // distance has yet to see them.
  bool firstLine = false;
};

// Carries one step out on the renderer's shape stage: the frame's drain and
// callers without a frame (tests, the synchronous update) share it. False
// when the step was skipped: its slot (or the parent's) was dropped.
bool applyTrackLineWork(KorvaneRendererAPI& renderer, const TrackLineWork& work);

class TrackLineQueue {
public:
  // Steps taken per frame. A step costs the frame one call into the shape
  // stage, which builds its vertex buffers later in its own draw; a recorded
  // sample makes one or two and a rebuilt track one per segment and gap, so
  // a few dozen leave a frame's time to the drawing and still take a whole
  // track of many segments in one frame. What is left waits for the next.
  static constexpr std::size_t FrameBudget = 32;
  // Steps waiting at most; producers wait beyond it.
  static constexpr std::size_t DefaultCapacity = 1024;

  struct Counters {
    std::size_t pushed = 0;
    std::size_t applied = 0;
    std::size_t skipped = 0; // for dropped slots
    std::size_t waiting = 0;
    // Applied steps that put a new line on screen (made, or given its first line).
    std::size_t newLines = 0;
  };

  explicit TrackLineQueue(std::size_t capacity = DefaultCapacity);

  // Adds the steps in order, waiting while the queue is full; false (and
  // nothing more added) once the queue is closed.
  bool push(std::vector<TrackLineWork> steps);
  // Takes up to `budget` steps and applies them to the renderer; answers
  // how many are still waiting. Frame thread.
  std::size_t drain(KorvaneRendererAPI& renderer, std::size_t budget = FrameBudget);
  // Wakes waiting producers and refuses further steps.
  void close();
  Counters counters() const;

private:
  const std::size_t m_capacity;
  mutable std::mutex m_mutex;
  std::condition_variable m_room;
  std::deque<TrackLineWork> m_steps;
  Counters m_counters;
  bool m_closed = false;
};
