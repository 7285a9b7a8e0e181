#pragma once
// Blocking first-in, first-out queue shared between threads. It holds copies
// of its elements and has no capacity limit.

#include "engine/foundation/threading/ConditionVariable.h"
#include "engine/foundation/threading/Mutex.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

template <typename T> class MTQueue {
public:
  MTQueue() = default;
  MTQueue(const MTQueue&) = delete;
  MTQueue& operator=(const MTQueue&) = delete;

  // Adds a copy at the back; wakes the waiters when the queue was empty.
  void append(const T& value) {
    std::lock_guard<Mutex> lock(m_mutex);
    const bool wasEmpty = m_items.empty();
    m_items.push_back(value);
    if (wasEmpty)
      m_condition.broadcast();
  }

  // Waits for as long as the queue is empty, then removes and returns the
  // front element.
  T pop_front() {
    std::lock_guard<Mutex> lock(m_mutex);
    while (m_items.empty())
      m_condition.wait(m_mutex);
    return takeFront();
  }

  // As pop_front(), but waits at most timeout seconds in all: false with out
  // unchanged when nothing arrived in time.
  bool pop_front(T& out, float timeout) {
    std::lock_guard<Mutex> lock(m_mutex);
    float remaining = timeout;
    while (m_items.empty()) {
      // Each wake-up continues with the time left, not the whole time-out.
      if (!m_condition.wait(m_mutex, remaining, remaining))
        return false;
    }
    out = takeFront();
    return true;
  }

  // Removes every element; wakes the waiters when there were any.
  void clear() {
    std::lock_guard<Mutex> lock(m_mutex);
    if (!m_items.empty()) {
      m_items.clear();
      m_condition.broadcast();
    }
  }

  std::size_t size() const {
    std::lock_guard<Mutex> lock(m_mutex);
    return m_items.size();
  }

  bool empty() const { return size() == 0; }

private:
  // Under m_mutex; the queue is not empty.
  T takeFront() {
    T value = std::move(m_items.front());
    m_items.pop_front();
    if (m_items.empty())
      m_condition.broadcast();
    return value;
  }

  std::deque<T> m_items;
  mutable Mutex m_mutex;
  ConditionVariable m_condition;
};
