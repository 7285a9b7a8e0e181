#pragma once
// The community's user names by uid, and the background thread that fetches
// the list until one fetch succeeds. The fetch itself (a transfer of the
// client) comes in as a function, so the names and the thread know nothing of
// the transport.
//
// Threads: merge() runs on the thread that fetched (a caller's or the
// user-name thread's); the readers run on any thread; request() and stop() on
// any thread but the user-name thread.
// Locking: m_namesMutex guards the names and is a leaf. m_receiverMutex is
// held while the receiver is called and while it is replaced; it is taken
// before m_namesMutex, never while that one is held, so a receiver that
// unregisters itself is never called afterwards. m_startMutex orders the
// starts of the thread against stop().

#include "engine/server/XLContentTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Json {
class Value;
}

namespace server_communication {

class XLContentUserNames {
public:
  // One fetch of the user list; true when it arrived and was merged.
  using Fetch = std::function<bool()>;

  explicit XLContentUserNames(Fetch fetch);
  ~XLContentUserNames();
  XLContentUserNames(const XLContentUserNames&) = delete;
  XLContentUserNames& operator=(const XLContentUserNames&) = delete;

  // Adds the users of a list reply; the receiver hears of it when the list
  // grew. Throws on a malformed list, after keeping the users read so far.
  void merge(const Json::Value& users);
  void setReceiver(UsersRetrievedCallback* receiver);

  // Starts the thread unless it runs or stop() was called: it fetches, and
  // after a failure waits the retry pause and fetches again.
  void request();
  // Ends the thread, waking it from its pause, and refuses later starts.
  void stop();
  void setRetryPause(std::chrono::milliseconds pause) { m_retryPause = pause; }

  std::string name(std::uint32_t uid) const;
  // Every name, sorted.
  std::vector<std::string> names() const;
  // The first uid with exactly this name, InvalidUID when none.
  std::uint32_t uid(const std::string& name) const;
  std::size_t count() const;
  bool knows(std::uint32_t uid) const;

private:
  void run();

  const Fetch m_fetch;
  std::map<std::uint32_t, std::string> m_names;
  mutable std::mutex m_namesMutex;
  UsersRetrievedCallback* m_receiver = nullptr;
  std::mutex m_receiverMutex;

  std::thread m_thread;
  std::atomic<bool> m_running{false};
  std::mutex m_startMutex;
  bool m_stopped = false;
  std::atomic<std::chrono::milliseconds> m_retryPause{std::chrono::milliseconds(15000)};
  // Wakes the thread from its pause when it is to end.
  std::mutex m_waitMutex;
  std::condition_variable m_wake;
};

} // namespace server_communication
