/*
 * Stores a start instant instead of a running count: the time is the monotonic clock minus that
 * start, and setTime() works by moving the start. While paused, getTime() and setTime() use
 * m_pausedTime, which unpause() turns back into a start.
 */
#include "engine/foundation/threading/PosixTimer.h"

#include <cmath>
#include <ctime>

namespace {

constexpr std::int64_t kMicro = 1000000;

std::int64_t nowMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kMicro + now.tv_nsec / 1000;
}

} // namespace

PosixTimer::PosixTimer() { init(); }

bool PosixTimer::init() {
  // Cleared first, since setTime() on a paused clock only stores the value and leaves the start
  // alone.
  m_paused = false;
  setTime(0.0f);
  return true;
}

std::uint64_t PosixTimer::getTicks() const {
  const std::int64_t now = nowMicroseconds();
  const std::int64_t nowSeconds = now / kMicro;
  const std::int64_t nowMicroseconds = now % kMicro;
  return static_cast<std::uint64_t>((nowSeconds - m_startSeconds) * kMicro + nowMicroseconds -
                                    m_startMicroseconds);
}

float PosixTimer::getTime() const {
  if (m_paused)
    return m_pausedTime;
  // A negative time set with setTime() shows as a wrapped tick count;
  // read it back as signed.
  const auto ticks = static_cast<std::int64_t>(getTicks());
  return static_cast<float>(ticks) / static_cast<float>(getTicksPerSecond());
}

void PosixTimer::setTime(float seconds) {
  if (m_paused) {
    m_pausedTime = seconds;
    return;
  }
  // At clock 1.5 s, setTime(3) gives a start of -1,500,000, kept as -2 s plus 500,000
  // microseconds.
  const std::int64_t start = nowMicroseconds() - std::llround(static_cast<double>(seconds) * kMicro);
  // Floor division keeps the microseconds between 0 and 999,999 for a
  // start before the clock's origin too.
  std::int64_t startSeconds = start / kMicro;
  std::int64_t startMicroseconds = start % kMicro;
  if (startMicroseconds < 0) {
    startMicroseconds += kMicro;
    --startSeconds;
  }
  m_startSeconds = startSeconds;
  m_startMicroseconds = startMicroseconds;
}

void PosixTimer::pause() {
  // Read before the flag is set; a second pause() thus keeps the time already held.
  m_pausedTime = getTime();
  m_paused = true;
}

void PosixTimer::unpause() {
  if (!m_paused)
    return;
  m_paused = false;
  setTime(m_pausedTime);
}
