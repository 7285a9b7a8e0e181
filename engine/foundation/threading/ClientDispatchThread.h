#pragma once
// The thread of one data-server connection: while the connection streams it
// waits for the server's answers and hands them to the connection; after a
// connection error it sleeps until asked to dispatch or reconnect again.
//
// The three request flags are set from the connection's threads and read
// by the dispatch thread without a lock, hence atomics; they are changed
// under m_stateMutex. Lock order: m_stateMutex before m_idleMutex.

#include "engine/foundation/threading/DispatchTarget.h"
#include "engine/foundation/threading/Mutex.h"
#include "engine/foundation/threading/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace korvaneNet {

class ClientDispatchThread : public Thread {
public:
  // The target owns this thread and outlives it.
  explicit ClientDispatchThread(DispatchTarget* protocol);

  // Ends the body: at once when idle, after the running
  // waitForCompletedRequest (at most about one second) when dispatching,
  // and without finishing the one-second pause after a failed reconnect.
  void stop() override;

  // The connection streams: dispatch its answers. Any thread.
  void startDispatching();
  // Re-establish the connection on the dispatch thread. Any thread.
  void requestReconnect();

  bool isDispatching() const { return m_dispatching.load(); }
  bool isReconnectRequested() const { return m_reconnectRequested.load(); }
  bool isStopRequested() const { return m_stopRequested.load(); }

protected:
  void thread() override;

private:
  // Runs one reconnect; false after a failure (the request then stays).
  bool runReconnect();
  void dispatch();
  // Under m_stateMutex.
  void setIdleLocked();
  void wake();
  // Sleeps up to one second; cut short by stop().
  void pauseAfterFailedReconnect();

  DispatchTarget* m_protocol;

  Mutex m_stateMutex;
  std::mutex m_idleMutex;
  std::condition_variable m_idleCondition;
  bool m_idle = true; // under m_idleMutex

  std::atomic<bool> m_stopRequested{false};
  std::atomic<bool> m_dispatching{false};
  std::atomic<bool> m_reconnectRequested{false};
  // Counts reconnect requests, so that one made while a reconnect runs is
  // not cleared by that reconnect's success. Under m_stateMutex.
  std::uint64_t m_reconnectRequests = 0;
};

} // namespace korvaneNet
