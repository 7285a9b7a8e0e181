#pragma once
// Threads that run a pipeline stage. Every stage of this system runs on one
// thread; the pools can run more (benchmarks compare 1, 2 and 4).

#include "engine/foundation/threading/Thread.h"

#include <atomic>
#include <vector>

class PipelineContext;
class PipelineStage;

class ThreadPool {
public:
  ThreadPool() = default;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  // stop(), then release_thread_instances().
  virtual ~ThreadPool();

  // Grows or shrinks the pool to n thread objects and starts those not
  // running. Objects whose thread cannot be created are dropped. Result:
  // the number of thread objects.
  unsigned launch(unsigned n);
  // Stops and joins every thread, in list order.
  void stop();
  void release_thread_instances();
  unsigned size() const { return static_cast<unsigned>(m_threads.size()); }

protected:
  virtual Thread* create_thread_instance() = 0;
  // Before a thread object is started (again).
  virtual void prepare_thread_instance(Thread*) {}
  // A thread object that could not be started, about to be deleted.
  virtual void discard_thread_instance(Thread*) {}

private:
  std::vector<Thread*> m_threads; // owned
};

// A thread that runs process_queue() of its stage until stopped, counted
// by its context while it runs.
class stage_thread : public Thread {
public:
  stage_thread(PipelineStage* stage, PipelineContext& context)
      : m_stage(stage), m_context(context) {}
  // Clears the keep-running flag and unblocks the stage.
  void stop() override;
  // Sets the flag again before a (re)start, so that a stop() that comes
  // before the new thread has begun is never undone by the thread itself.
  void rearm() { m_keepRunning.store(true); }

protected:
  void on_thread_start() override;
  void thread() override;
  void on_thread_exit() override;

private:
  PipelineStage* m_stage;
  PipelineContext& m_context;
  std::atomic<bool> m_keepRunning{true};
};

// The pool of one stage; owns the stage and deletes it when destroyed. Its
// threads are counted by the context (the process-wide one when null).
class PipelineThreadPool : public ThreadPool {
public:
  explicit PipelineThreadPool(PipelineStage* stage, PipelineContext* context = nullptr);
  // Unblocks the stage, stops and joins its threads, deletes the stage.
  ~PipelineThreadPool() override;

  PipelineStage* stage() const { return m_stage; }

protected:
  Thread* create_thread_instance() override;
  void prepare_thread_instance(Thread* thread) override;
  void discard_thread_instance(Thread* thread) override;

private:
  PipelineStage* m_stage;
  PipelineContext& m_context;
};
