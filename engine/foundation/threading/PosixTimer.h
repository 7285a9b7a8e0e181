#pragma once
// The engine clock: microsecond ticks since the instant at which it read 0.
// It runs on the monotonic clock, so setting the system time neither makes
// it jump nor run backwards. No lock: one thread sets it, others read.

#include "engine/foundation/threading/Timer.h"

#include <cstdint>

class PosixTimer : public TimerAPI {
public:
  // Running, reading 0 now.
  PosixTimer();

  std::uint64_t getTicks() const override;
  std::uint64_t getTicksPerSecond() const override { return 1000000; }
  void setTime(float seconds) override;
  float getTime() const override;
  void pause() override;
  void unpause() override;
  // Running from 0; always true.
  virtual bool init();

private:
  std::int64_t m_startSeconds = 0;
  std::int64_t m_startMicroseconds = 0; // 0 to 999,999
  bool m_paused = false;
  float m_pausedTime = 0.0f;
};
