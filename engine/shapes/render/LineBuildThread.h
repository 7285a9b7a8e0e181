#pragma once
// The shape stage's thread for building long lines away from the render
// thread: runs the jobs handed to it one after the other, in order. A line
// keeps its old geometry drawn meanwhile and takes the new one over in a
// later frame.
//
// Threads: post from any thread; the jobs on the builder's own thread.
// stop() (and the destructor) lets a running job see stopping() and waits
// for it; jobs still queued are dropped unrun.

#include "engine/foundation/threading/MTQueue.h"
#include "engine/foundation/threading/Thread.h"

#include <atomic>
#include <functional>

class LineBuildThread : public Thread {
public:
  LineBuildThread() = default;
  ~LineBuildThread() override;

  void post(std::function<void()> job);
  // For a running job: end early, its result is not wanted.
  bool stopping() const { return m_stopping.load(std::memory_order_relaxed); }
  void stop() override;

protected:
  void thread() override;

private:
  MTQueue<std::function<void()>> m_jobs;
  std::atomic<bool> m_stopping{false};
};
