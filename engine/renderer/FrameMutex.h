#pragma once
// The renderer's frame lock: a plain (not recursive) mutex that knows which
// thread holds it. Taking it again on the holding thread would hang for
// good; it stops the process at once with a message naming the lock
// instead, and code that needs its caller to hold the lock can ask.

#include <atomic>
#include <mutex>
#include <thread>

class FrameMutex {
public:
  FrameMutex() = default;
  FrameMutex(const FrameMutex&) = delete;
  FrameMutex& operator=(const FrameMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();
  bool heldByThisThread() const;

private:
  std::mutex m_mutex;
  // Only the holder writes its own id here, so a thread reads its own id
  // back exactly while it holds the lock.
  std::atomic<std::thread::id> m_holder{};
};
