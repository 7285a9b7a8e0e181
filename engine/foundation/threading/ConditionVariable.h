#pragma once
// A condition object used with Mutex. The timed wait reports the time left,
// so a caller that loops until its own condition holds can keep the whole
// loop within the first time-out:
//
//   float t = timeout;
//   while (!ready)
//     if (!cond.wait(mutex, t, t)) return false;   // timed out

#include "engine/foundation/threading/Mutex.h"

#include <condition_variable>

class ConditionVariable {
public:
  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  // The caller holds mutex; it is released during the wait and held again
  // on return. False when the wait timed out or timeout is not positive
  // (remaining is then 0); true when woken, possibly without the caller's
  // condition having changed, with remaining set to the time left in seconds.
  bool wait(Mutex& mutex, float timeout, float& remaining);

  // Waits without a time-out; may wake spuriously like any condition.
  void wait(Mutex& mutex);

  void signal() { m_cond.notify_one(); }
  void broadcast() { m_cond.notify_all(); }

private:
  std::condition_variable m_cond;
};
