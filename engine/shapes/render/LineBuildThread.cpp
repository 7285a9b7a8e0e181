/*
 * Drains one queue until an empty job, which post() refuses, ends the loop.
 */
#include "engine/shapes/render/LineBuildThread.h"

#include <utility>

LineBuildThread::~LineBuildThread() { join(); }

void LineBuildThread::post(std::function<void()> job) {
  if (job)
    m_jobs.append(std::move(job));
}

void LineBuildThread::stop() {
  // Set before the empty job is queued, so jobs ahead of it are dropped.
  m_stopping.store(true);
  // An empty job wakes the thread and ends it.
  m_jobs.append(std::function<void()>());
}

void LineBuildThread::thread() {
  for (;;) {
    const std::function<void()> job = m_jobs.pop_front();
    if (!job)
      return;
    if (!stopping())
      job();
  }
}
