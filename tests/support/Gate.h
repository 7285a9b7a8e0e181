#pragma once
// Holds a thread at a point until the test lets it go, and tells the test
// when that point has been reached: orders threaded steps without sleeping.

#include <condition_variable>
#include <mutex>

namespace testsupport {

class Gate {
public:
  void enterAndWait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_entered = true;
    m_condition.notify_all();
    m_condition.wait(lock, [this] { return m_open; });
  }
  void waitEntered() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_entered; });
  }
  // Without waiting: whether a thread has reached the gate.
  bool entered() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entered;
  }
  void open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_condition.notify_all();
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_condition;
  bool m_entered = false;
  bool m_open = false;
};

} // namespace testsupport
