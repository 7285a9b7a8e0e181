/*
 * Keeps a map of user names by uid and fills it from a background thread that repeats one fetch
 * until it succeeds. request() starts the thread, run() fetches and pauses in turn, and a reply's
 * users enter the map through merge(), which then tells the receiver. stop() is final: a later
 * request() returns without starting anything.
 */
#include "engine/server/XLContentUserNames.h"

#include "engine/server/XLContentReplies.h"

#include <algorithm>

namespace server_communication {

XLContentUserNames::XLContentUserNames(Fetch fetch) : m_fetch(std::move(fetch)) {}

XLContentUserNames::~XLContentUserNames() { stop(); }

// Growth is measured by the size of the map, so a reply that only changes the name of a known uid
// tells the receiver nothing. If mergeUserList() throws, the receiver is not called either.
void XLContentUserNames::merge(const Json::Value& users) {
  UsersRetrievedCallback* receiver = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_namesMutex);
    const std::size_t before = m_names.size();
    mergeUserList(users, m_names);
    if (m_names.size() == before)
      return;
    receiver = m_receiver;
  }
  if (!receiver)
    return;
  std::lock_guard<std::mutex> lock(m_receiverMutex);
  // The pointer was copied before m_receiverMutex was taken, so setReceiver() may have replaced it
  // in between; then nobody is called. m_namesMutex is free here, so the receiver may read names,
  // but it must not call setReceiver(), which would wait for m_receiverMutex.
  if (m_receiver == receiver)
    receiver->onUsersRetrieved();
}

void XLContentUserNames::setReceiver(UsersRetrievedCallback* receiver) {
  std::lock_guard<std::mutex> calling(m_receiverMutex);
  std::lock_guard<std::mutex> lock(m_namesMutex);
  m_receiver = receiver;
}

void XLContentUserNames::request() {
  std::lock_guard<std::mutex> start(m_startMutex);
  if (m_running || m_stopped)
    return;
  // A thread whose fetch succeeded has ended but is still joinable, and assigning to a joinable
  // std::thread terminates the process.
  if (m_thread.joinable())
    m_thread.join();
  m_running = true;
  // The owner stops the thread (and waits for it) before it goes away.
  m_thread = std::thread([this] { run(); });
}

void XLContentUserNames::run() {
  while (m_running) {
    if (m_fetch()) {
      m_running = false;
      break;
    }
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_wake.wait_for(lock, m_retryPause.load(), [this] { return !m_running; });
  }
}

void XLContentUserNames::stop() {
  std::lock_guard<std::mutex> start(m_startMutex);
  m_stopped = true;
  m_running = false;
  {
    // m_running is already false. Taking the mutex before notifying keeps the wake from falling
    // between run()'s test of the flag and its sleep, which would cost a whole pause.
    std::lock_guard<std::mutex> lock(m_waitMutex);
    m_wake.notify_all();
  }
  if (m_thread.joinable())
    m_thread.join();
}

std::string XLContentUserNames::name(std::uint32_t uid) const {
  std::lock_guard<std::mutex> lock(m_namesMutex);
  auto it = m_names.find(uid);
  return it == m_names.end() ? std::string() : it->second;
}

std::vector<std::string> XLContentUserNames::names() const {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(m_namesMutex);
    for (const auto& entry : m_names)
      names.push_back(entry.second);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::uint32_t XLContentUserNames::uid(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_namesMutex);
  // The map is walked by ascending uid, so of two users with the same name the lower uid is
  // returned.
  for (const auto& entry : m_names)
    if (entry.second == name)
      return entry.first;
  return InvalidUID;
}

std::size_t XLContentUserNames::count() const {
  std::lock_guard<std::mutex> lock(m_namesMutex);
  return m_names.size();
}

bool XLContentUserNames::knows(std::uint32_t uid) const {
  std::lock_guard<std::mutex> lock(m_namesMutex);
  return m_names.count(uid) != 0;
}

} // namespace server_communication
