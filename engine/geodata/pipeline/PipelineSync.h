#pragma once
// Waiting for the asynchronous requests of one frame: each request
// registers with the frame's sync set (closing its gate) and completes when
// its cell is delivered or given up; the gate opens when none is left.
//
// Lock order: the owning cache's lock, then the count lock, then the gate's.

#include "engine/foundation/threading/ConditionVariable.h"
#include "engine/foundation/threading/Mutex.h"

#include <cstdint>

class Sync {
public:
  virtual ~Sync();
  virtual bool hasFinished() = 0;
  virtual void wait() = 0;
  // False when the time ran out first.
  virtual bool wait(float seconds) = 0;
};

class Gate {
public:
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  void close();
  void open(); // wakes every waiter
  bool isOpen() const;
  void wait();
  // True when the gate is open, also when it opened just as time ran out;
  // a deadline already passed gives false at once while it is closed.
  bool wait(float seconds);

private:
  mutable Mutex m_mutex;
  ConditionVariable m_condition;
  bool m_closed = false;
};

class PipelineSyncSet : public Sync {
public:
  bool hasFinished() override { return m_gate.isOpen(); }
  void wait() override { m_gate.wait(); }
  bool wait(float seconds) override { return m_gate.wait(seconds); }

  // One more request to wait for.
  void registerRequest();
  // One request settled; delivered false counts it as given up.
  void completeRequest(bool delivered);

  std::int32_t count() const;
  // Requests of this set that ended without delivery.
  std::int32_t undelivered() const;

private:
  Gate m_gate;
  std::int32_t m_count = 0;
  std::int32_t m_undelivered = 0;
  mutable Mutex m_countMutex;
};
