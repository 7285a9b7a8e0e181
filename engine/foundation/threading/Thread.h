#pragma once
// Base class of the engine's long-running worker threads.
//
// The owner constructs the object, calls start(), and later join(), which
// asks the body to end through stop() and waits for it; then it deletes the
// object. The body runs on the new thread: on_thread_start(), thread(),
// on_thread_exit(). A joined thread may be started again.

#include "engine/foundation/threading/Mutex.h"

#include <atomic>
#include <thread>

class Thread {
public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // An owner joins a started thread before destroying it; see Thread.cpp.
  virtual ~Thread();

  // Starts the body unless it is running. Result: whether it runs now;
  // false when the operating system cannot create the thread.
  bool start();

  // When running: stop(), then wait for the body to end. Holds the start and
  // join lock while it waits, so the body must not call start() or join().
  void join();

  // True from a successful start() until join(), also after the body has
  // returned by itself. Safe from any thread.
  bool isRunning() const { return m_running.load(); }

  // Asks the body to end; join() calls it on the joining thread.
  virtual void stop() {}

  static void launcher(Thread* t);

protected:
  // Called on the new thread, in this order.
  virtual void on_thread_start() {}
  virtual void thread() = 0;
  virtual void on_thread_exit() {}

private:
  std::thread m_handle;
  std::atomic<bool> m_running{false}; // written under m_mutex
  Mutex m_mutex;                      // serialises start() and join()
};
