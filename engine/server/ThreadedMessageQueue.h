#pragma once
// Runs posted jobs one at a time, in order, on a worker thread that exists
// only while there is work. waitForIdle drops what is posted meanwhile and
// returns once the worker has run every queued job.

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tmq {

class ThreadedMessageQueue {
public:
  using Job = std::function<void()>;

  ThreadedMessageQueue() = default;
  // Waits for the running and queued jobs: they may use their owner.
  virtual ~ThreadedMessageQueue();
  ThreadedMessageQueue(const ThreadedMessageQueue&) = delete;
  ThreadedMessageQueue& operator=(const ThreadedMessageQueue&) = delete;

  // Dropped, never run, while the queue is disabled: then false.
  bool post(Job job);
  void waitForIdle();

private:
  void run();

  std::mutex m_mutex;     // jobs, running flag and worker handle
  std::mutex m_waitMutex; // one waiter at a time joins the worker
  std::deque<Job> m_jobs;
  std::thread m_worker;
  bool m_running = false;
  std::atomic<bool> m_enabled{true};
};

} // namespace tmq
