#pragma once
// The track manager's line thread: runs one job (preparing the lines of
// the tracks that changed) whenever it is woken, never two at once, until
// stopped. Wakes that arrive while the job runs make it run once more.
//
// Threads: start, wake and stop from any thread; the job on the worker's
// own thread ("track-lines"). m_mutex guards the flags only; the job runs
// without it.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TrackLineWorker {
public:
  TrackLineWorker() = default;
  ~TrackLineWorker();
  TrackLineWorker(const TrackLineWorker&) = delete;
  TrackLineWorker& operator=(const TrackLineWorker&) = delete;

  // Starts the thread on the first call; later calls change nothing.
  void start(std::function<void()> job);
  bool running() const;
  void wake();
  // Waits for a running job to end and joins the thread. `interrupt` runs
  // first, for a job that may wait on something else.
  void stop(const std::function<void()>& interrupt = {});

private:
  void loop();

  mutable std::mutex m_mutex;
  std::condition_variable m_wakeup;
  std::function<void()> m_job;
  std::thread m_thread;
  bool m_woken = false;
  bool m_stopping = false;
};
