#include "engine/foundation/threading/Thread.h"

#include "engine/foundation/util/Log.h"

#include <mutex>
#include <system_error>

Thread::~Thread() {
  // Destroying a joinable std::thread would end the process. A body that has
  // already returned is simply collected here; an owner that destroys a
  // running thread has a bug, which the log line makes visible.
  if (m_handle.joinable()) {
    LOG_ERROR("Thread destroyed without join(); waiting for it to end.");
    m_handle.join();
  }
}

bool Thread::start() {
  std::lock_guard<Mutex> lock(m_mutex);
  if (!m_running) {
    try {
      m_handle = std::thread(&Thread::launcher, this);
      m_running = true;
    } catch (const std::system_error& e) {
      LOG_ERROR("Could not create thread: " << e.what());
    }
  }
  return m_running;
}

void Thread::join() {
  std::lock_guard<Mutex> lock(m_mutex);
  if (!m_running)
    return;
  stop();
  m_running = false;
  if (m_handle.joinable())
    m_handle.join();
}

void Thread::launcher(Thread* t) {
  t->on_thread_start();
  t->thread();
  t->on_thread_exit();
}
