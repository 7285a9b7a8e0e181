/*
 * Runs the job on one thread, driven by two flags under m_mutex. Wakes are not counted: several
 * before a run give one run, and one sent before start() is kept.
 */
#include "engine/tracks/drawing/TrackLineWorker.h"

#include <pthread.h>

TrackLineWorker::~TrackLineWorker() { stop(); }

void TrackLineWorker::start(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_thread.joinable() || m_stopping) return;
  // Set before the thread exists and not changed afterwards, so loop() may call it unlocked.
  m_job = std::move(job);
  m_thread = std::thread([this] { loop(); });
}

bool TrackLineWorker::running() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_thread.joinable() && !m_stopping;
}

void TrackLineWorker::wake() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_woken = true;
  }
  m_wakeup.notify_one();
}

void TrackLineWorker::stop(const std::function<void()>& interrupt) {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    // Moved out so that the join happens without m_mutex, which loop() needs to see the flag.
    thread = std::move(m_thread);
  }
  m_wakeup.notify_one();
  if (interrupt) interrupt();
  if (thread.joinable()) thread.join();
}

void TrackLineWorker::loop() {
  pthread_setname_np(pthread_self(), "track-lines");
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wakeup.wait(lock, [this] { return m_woken || m_stopping; });
      if (m_stopping) return;
      // Cleared before the job, so a wake during it causes another run.
      m_woken = false;
    }
    m_job();
  }
}
