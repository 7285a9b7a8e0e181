/*
 * Keeps a job list and its worker thread in step under m_mutex. post starts a worker when none is
 * running, and run clears m_running once it finds the list empty. Both hold the mutex for this, so
 * no job can slip in unnoticed by a worker that is about to end.
 */
#include "engine/server/ThreadedMessageQueue.h"

#include "engine/foundation/util/Log.h"

#include <exception>

namespace tmq {

ThreadedMessageQueue::~ThreadedMessageQueue() { waitForIdle(); }

bool ThreadedMessageQueue::post(Job job) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_enabled)
    return false;
  m_jobs.push_back(std::move(job));
  if (!m_running) {
    // The previous worker has left its loop; it is ending or ended.
    if (m_worker.joinable())
      m_worker.join();
    m_running = true;
    m_worker = std::thread([this] { run(); });
  }
  return true;
}

void ThreadedMessageQueue::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_jobs.empty()) {
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    // Released while the job runs, so that the job itself and other threads can post.
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      LOG_ERROR("message queue job failed with exception: " << e.what());
    } catch (...) {
      LOG_ERROR("message queue job failed with unknown exception");
    }
    lock.lock();
  }
  m_running = false;
}

void ThreadedMessageQueue::waitForIdle() {
  std::lock_guard<std::mutex> waiting(m_waitMutex);
  {
    // Posting is disabled before the handle is taken, so no new worker can start in between. The
    // join below runs without m_mutex, which run needs between jobs.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enabled = false;
  }
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    worker = std::move(m_worker);
  }
  if (worker.joinable())
    worker.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_enabled = true;
}

} // namespace tmq
