/*
 * Turns a back end's blocking readCellData into queued reads with callbacks. The first request
 * creates a worker, which takes requests in order, copies each cell's bytes, releases the block
 * and then calls the callback. The back end's mutex guards creating and detaching the worker,
 * while the worker's own mutex guards its queue and run flag.
 */
#include "engine/geodata/quadtree/QuadtreeIO.h"

#include "engine/foundation/util/Log.h"

#include <condition_variable>
#include <deque>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

// Reads queued cells of one back end, in request order, on its own thread;
// callbacks run on it.
class QuadtreeIO::AsyncIOThread {
public:
  explicit AsyncIOThread(QuadtreeIO& backend) : m_backend(backend) {}

  // Throws std::system_error when the thread cannot be made.
  void start() {
    m_thread = std::thread([this] { run(); });
    pthread_setname_np(m_thread.native_handle(), "quadtree-aio");
  }

  void append(ASyncRequest request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(request));
    m_wake.notify_all();
  }

  // The request being served has already left the queue, so this can be false while its callback
  // is still to come.
  bool pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_queue.empty();
  }

  void clear() {
    // Declared outside the locked scope, so the callbacks are destroyed after the mutex is
    // released. A request the worker has already taken still completes.
    std::deque<ASyncRequest> dropped;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      dropped.swap(m_queue);
      m_wake.notify_all();
    }
  }

  // Ends the thread after the request in progress; what is still queued is
  // reported cancelled, so that nobody waits for it.
  void stop() {
    std::deque<ASyncRequest> left;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_run = false;
      left.swap(m_queue);
      m_wake.notify_all();
    }
    // These cancellations run on the stopping thread, without the lock, and may overlap the
    // callback of the request in progress.
    for (ASyncRequest& request : left)
      if (request.callback)
        request.callback->io_canceled();
    left.clear();
    if (m_thread.joinable())
      m_thread.join();
  }

private:
  void run() {
    for (;;) {
      ASyncRequest request;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_run || !m_queue.empty(); });
        // Tested before the queue is touched, so stopping wins over waiting requests.
        if (!m_run)
          return;
        request = std::move(m_queue.front());
        m_queue.pop_front();
      }
      // Served outside the lock, so a slow read does not block append or pending.
      serve(request);
    }
  }

  void serve(ASyncRequest& request) {
    unsigned size = 0;
    char* data = m_backend.readCellData(request.x, request.y, request.level, size);
    if (!data) {
      if (request.callback)
        request.callback->io_error(ASyncCallback::NO_CELL_DATA);
      return;
    }
    // A copy, and the block goes back to its back end: not every back end
    // hands out separately allocated arrays (clusters are shared).
    utils::ByteBuffer bytes = utils::ByteBuffer::copyOf(data, size);
    m_backend.releaseCellData(request.x, request.y, request.level, data);
    if (request.callback)
      request.callback->io_completed(bytes, 0);
  }

  QuadtreeIO& m_backend;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<ASyncRequest> m_queue;
  bool m_run = true;
  std::thread m_thread;
};

QuadtreeIO::QuadtreeIO() = default;

QuadtreeIO::~QuadtreeIO() { stopAsyncThread(); }

bool QuadtreeIO::requestCellData(unsigned x, unsigned y, unsigned level,
                                 ASyncCallback* callback) {
  // Owned before anything can fail: when the thread cannot start, the callback is destroyed
  // without being called.
  std::unique_ptr<ASyncCallback> owned(callback);
  AsyncIOThread* thread = m_asyncThread.load(std::memory_order_acquire);
  if (!thread) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looked up again under the lock, since another caller may have created the worker after the
    // first look.
    thread = m_asyncThread.load(std::memory_order_acquire);
    if (!thread) {
      std::unique_ptr<AsyncIOThread> made(new AsyncIOThread(*this));
      try {
        made->start();
      } catch (const std::system_error& error) {
        LOG_ERROR("Cannot start the asynchronous cell reader: " << error.what());
        return false;
      }
      thread = made.release();
      // Published only once started, so a failed start leaves null and the next request tries
      // again.
      m_asyncThread.store(thread, std::memory_order_release);
    }
  }
  ASyncRequest request;
  request.x = x;
  request.y = y;
  request.level = level;
  request.callback = std::move(owned);
  thread->append(std::move(request));
  return true;
}

bool QuadtreeIO::hasAsyncRequestsPending() const {
  const AsyncIOThread* thread = m_asyncThread.load(std::memory_order_acquire);
  return thread && thread->pending();
}

void QuadtreeIO::clearAsyncRequests() {
  if (AsyncIOThread* thread = m_asyncThread.load(std::memory_order_acquire))
    thread->clear();
}

void QuadtreeIO::stopAsyncThread() {
  std::unique_ptr<AsyncIOThread> thread;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The exchange hands the worker to one caller; a repeated call, such as the base destructor's,
    // gets null and does nothing.
    thread.reset(m_asyncThread.exchange(nullptr));
  }
  if (thread)
    thread->stop();
}
