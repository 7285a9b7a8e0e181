#pragma once
// A pausable clock in seconds.

#include <cstdint>

class BaseTimer {
public:
  virtual ~BaseTimer() = default;
  virtual std::uint64_t getTicks() const = 0;
  virtual std::uint64_t getTicksPerSecond() const = 0;
  // Makes getTime() read seconds from now on; negative and fractional
  // values are allowed.
  virtual void setTime(float seconds) = 0;
  virtual float getTime() const = 0;
  // While paused, getTime() keeps the time of the pause (or the one set).
  virtual void pause() = 0;
  // Continues from the time shown while paused.
  virtual void unpause() = 0;
};

class TimerAPI : public BaseTimer {};
