/*
 * Runs a loop that sleeps while m_idle is set, then carries out a requested reconnect and
 * dispatches answers until an error or a stop. Other threads change the request flags under
 * m_stateMutex and wake the loop; it goes idle under the same lock, so no request is lost in
 * between. m_dispatching stays set across a connection error, so a successful reconnect leads
 * straight back to dispatching.
 */
#include "engine/foundation/threading/ClientDispatchThread.h"

#include "engine/foundation/util/Log.h"

#include <chrono>
#include <exception>
#include <pthread.h>

namespace korvaneNet {

ClientDispatchThread::ClientDispatchThread(DispatchTarget* protocol) : m_protocol(protocol) {}

void ClientDispatchThread::wake() {
  std::lock_guard<std::mutex> idleLock(m_idleMutex);
  m_idle = false;
  m_idleCondition.notify_all();
}

void ClientDispatchThread::setIdleLocked() {
  std::lock_guard<std::mutex> idleLock(m_idleMutex);
  m_idle = true;
}

void ClientDispatchThread::stop() {
  std::lock_guard<Mutex> lock(m_stateMutex);
  // Dropped so that the woken thread does not start another reconnect on its way out.
  m_reconnectRequested = false;
  m_stopRequested = true;
  m_dispatching = false;
  wake();
}

void ClientDispatchThread::startDispatching() {
  std::lock_guard<Mutex> lock(m_stateMutex);
  m_dispatching = true;
  wake();
}

void ClientDispatchThread::requestReconnect() {
  std::lock_guard<Mutex> lock(m_stateMutex);
  ++m_reconnectRequests;
  m_reconnectRequested = true;
  wake();
}

void ClientDispatchThread::thread() {
  pthread_setname_np(pthread_self(), "dispatch");
  if (m_stopRequested)
    return;
  do {
    {
      std::unique_lock<std::mutex> idleLock(m_idleMutex);
      m_idleCondition.wait(idleLock, [this] { return !m_idle || m_stopRequested; });
    }
    if (m_reconnectRequested && !runReconnect()) {
      pauseAfterFailedReconnect();
      continue; // to the stop test
    }
    dispatch();
  } while (!m_stopRequested);
}

bool ClientDispatchThread::runReconnect() {
  std::uint64_t requestsBefore;
  {
    std::lock_guard<Mutex> lock(m_stateMutex);
    // If the count is 1 here and a second request arrives during reconnect(), it is 2 afterwards;
    // the flag then stays set and the loop reconnects once more.
    requestsBefore = m_reconnectRequests;
  }
  bool connected = false;
  try {
    connected = m_protocol->reconnect();
  } catch (...) {
    // Counts as a failed attempt, so the thread neither dies nor spins.
    LOG_WARNING(1, "Unhandled exception in ClientDispatchThread.");
  }
  if (!connected)
    return false;

  std::lock_guard<Mutex> lock(m_stateMutex);
  // A request made while reconnect() ran stays for the next round.
  if (m_reconnectRequests == requestsBefore)
    m_reconnectRequested = false;
  if (!m_dispatching && !m_reconnectRequested)
    setIdleLocked();
  return true;
}

void ClientDispatchThread::pauseAfterFailedReconnect() {
  std::unique_lock<std::mutex> idleLock(m_idleMutex);
  m_idleCondition.wait_for(idleLock, std::chrono::seconds(1), [this] { return m_stopRequested.load(); });
}

void ClientDispatchThread::dispatch() {
  while (m_dispatching) {
    try {
      m_protocol->waitForCompletedRequest(1.0f);
    } catch (const ConnectionError& e) {
      LOG_WARNING(1, "Connection error in ClientDispatchThread: " << e.what());
      {
        // Idle is set before notifyError(), so that a startDispatching() made from there is not
        // undone. The lock is released first because that call takes it too, and Mutex is not
        // recursive.
        std::lock_guard<Mutex> lock(m_stateMutex);
        if (!m_reconnectRequested)
          setIdleLocked();
      }
      m_protocol->notifyError(e);
      break;
    } catch (...) {
      LOG_WARNING(1, "Unhandled exception in ClientDispatchThread.");
      break;
    }
  }
}

} // namespace korvaneNet
