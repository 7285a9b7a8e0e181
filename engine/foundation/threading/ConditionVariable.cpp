#include "engine/foundation/threading/ConditionVariable.h"

#include <chrono>

namespace {
// Longer waits than this are cut to it, so the deadline cannot overflow the
// clock; about 30 years.
constexpr double kLongestWait = 1e9;
} // namespace

bool ConditionVariable::wait(Mutex& mutex, float timeout, float& remaining) {
  remaining = 0.0f;
  // Also refuses negative and NaN time-outs.
  if (!(timeout > 0.0f))
    return false;

  using Clock = std::chrono::steady_clock;
  const double seconds = timeout < kLongestWait ? static_cast<double>(timeout) : kLongestWait;
  // The monotonic clock keeps the deadline right when the wall clock is set.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

  std::unique_lock<std::mutex> lock(mutex.native(), std::adopt_lock);
  const std::cv_status status = m_cond.wait_until(lock, deadline);
  lock.release(); // the caller keeps owning the mutex

  if (status == std::cv_status::timeout)
    return false;

  const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
  remaining = left > 0.0 ? static_cast<float>(left) : 0.0f;
  return true;
}

void ConditionVariable::wait(Mutex& mutex) {
  std::unique_lock<std::mutex> lock(mutex.native(), std::adopt_lock);
  m_cond.wait(lock);
  lock.release();
}
