#pragma once
// Work that must run on the render thread, queued from other threads: the
// deletion of GL objects whose owners are evicted on a pipeline thread.
// The render thread drains the queue when it synchronises its datasets.

#include <deque>
#include <list>
#include <memory>
#include <mutex>

class Callback {
public:
  virtual ~Callback() = default;
  virtual void execute() = 0;
};

using CallbackList = std::list<std::unique_ptr<Callback>>;

// First in, first out, under its own mutex. Lock order: an owner's own
// mutex before this queue's.
class GLCallbackQueue {
public:
  // Any thread.
  void push(std::unique_ptr<Callback> callback);
  void append(CallbackList&& callbacks);
  // Render thread: runs and deletes every queued callback in order, holding
  // the queue's mutex, so callbacks must not queue more work.
  void executeAll();
  std::size_t size() const;

private:
  mutable std::mutex m_mutex;
  std::deque<std::unique_ptr<Callback>> m_callbacks;
};
