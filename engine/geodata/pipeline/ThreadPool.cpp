/*
 * Keeps a resizable list of owned thread objects that run one pipeline stage. launch creates,
 * joins and starts them through hooks the derived pool fills in, and a started thread calls
 * process_queue until its flag drops. The stage's thread count and token pool go up before a start
 * and come down once: by the thread as it ends, or by the discard hook when the start fails.
 */
#include "engine/geodata/pipeline/ThreadPool.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/geodata/pipeline/PipelineStage.h"

#include <pthread.h>
#include <thread>

ThreadPool::~ThreadPool() {
  stop();
  release_thread_instances();
}

unsigned ThreadPool::launch(unsigned n) {
  while (m_threads.size() < n)
    m_threads.push_back(create_thread_instance());
  for (std::size_t i = n; i < m_threads.size(); ++i) {
    m_threads[i]->join();
    delete m_threads[i];
  }
  if (m_threads.size() > n)
    m_threads.resize(n);
  for (std::size_t i = 0; i < m_threads.size();) {
    Thread* thread = m_threads[i];
    if (!thread->isRunning()) {
      prepare_thread_instance(thread);
      if (!thread->start()) {
        discard_thread_instance(thread);
        delete thread;
        // The last object fills the freed slot and i stays put, so it is examined next: if index 1
        // of 3 fails, object 2 moves there.
        m_threads[i] = m_threads.back();
        m_threads.pop_back();
        continue;
      }
    }
    ++i;
  }
  return static_cast<unsigned>(m_threads.size());
}

void ThreadPool::stop() {
  for (Thread* thread : m_threads)
    thread->join();
}

void ThreadPool::release_thread_instances() {
  for (Thread* thread : m_threads)
    delete thread;
  m_threads.clear();
}

void stage_thread::stop() {
  // Cleared before unblock, so that a thread woken by it finds the flag already false.
  m_keepRunning.store(false);
  m_stage->unblock();
}

void stage_thread::on_thread_start() {
  m_context.threadStarted();
  // Linux keeps thread names to 15 characters.
  pthread_setname_np(pthread_self(), m_stage->name().substr(0, 15).c_str());
}

void stage_thread::thread() {
  LOG_INFO(10, "Thread " << std::this_thread::get_id() << " processing stage "
                         << static_cast<const void*>(m_stage));
  PipelineStage::bindThread(&m_keepRunning);
  while (m_keepRunning.load())
    m_stage->process_queue();
  PipelineStage::bindThread(nullptr);
  m_stage->addThreads(-1);
  m_stage->tokens().decreaseTokenPool(1);
}

void stage_thread::on_thread_exit() { m_context.threadEnded(); }

PipelineThreadPool::PipelineThreadPool(PipelineStage* stage, PipelineContext* context)
    : m_stage(stage), m_context(PipelineContext::orShared(context)) {}

PipelineThreadPool::~PipelineThreadPool() {
  // The thread list must be empty before the stage is deleted, since running threads use m_stage
  // to their last lines. The base destructor then finds nothing left to join.
  m_stage->unblock();
  stop();
  release_thread_instances();
  delete m_stage;
  m_stage = nullptr;
}

Thread* PipelineThreadPool::create_thread_instance() {
  return new stage_thread(m_stage, m_context);
}

// One token per running thread: given here, taken back when it ends.
void PipelineThreadPool::prepare_thread_instance(Thread* thread) {
  static_cast<stage_thread*>(thread)->rearm();
  m_stage->tokens().increaseTokenPool(1);
  m_stage->addThreads(1);
}

void PipelineThreadPool::discard_thread_instance(Thread*) {
  m_stage->addThreads(-1);
  m_stage->tokens().decreaseTokenPool(1);
}
