#pragma once
// The live-tracking groups the logged-in user belongs to or is invited to:
// the cache of their last server view, the active state the user wants in
// each, and the thread that polls the server for them. The requests that
// change a group stay with the client; they hand their replies in here.
//
// Threads: apply() and the readers run on any thread (a caller's request, a
// queued job); the polling thread fetches, applies and delivers; callback
// registration and stop() run on any thread but the polling thread.
// Locking: m_mutex guards the cache and the wanted states; under it only the
// memberJoined hook runs, which must take no lock but a leaf. Lock order:
// m_registrationMutex, then m_callbackMutex, then m_mutex. The client's
// request lock comes before m_mutex and is never taken under it. Events are
// collected under the locks and delivered by deliver() with neither
// m_mutex nor the client's locks held, so the callback may call back in.

#include "engine/server/LiveTracking.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace server_communication {

// One group event, delivered after the locks are released.
struct GroupEvent {
  enum Kind { Changed, Added, Invited, Lost, Checked } kind;
  std::uint32_t gid;
};
using GroupEvents = std::vector<GroupEvent>;

// uid is a member of the group who accepted the invitation.
bool isAcceptedMember(const Group& group, std::uint32_t uid);

class XLContentGroups {
public:
  struct Hooks {
    // One poll of every group (the client's request).
    std::function<GroupsActionResponse()> fetch;
    // After a poll the server refused: checks the session again.
    std::function<void()> recheckLogin;
    // The logged-in user, read under m_mutex; takes no lock of the client's.
    std::function<std::uint32_t()> loggedInUid;
    // The logged-in user is a member of a new or changed group: positions
    // are to be asked for from the start. Runs under m_mutex.
    std::function<void()> memberJoined;
  };

  explicit XLContentGroups(Hooks hooks);
  ~XLContentGroups();
  XLContentGroups(const XLContentGroups&) = delete;
  XLContentGroups& operator=(const XLContentGroups&) = delete;

  // Applies one server view of a group (no members: the group is gone) and
  // collects the events it makes. Throws for an invalid gid.
  void apply(const Group& group, GroupEvents& events);
  // Applies a full poll: groups missing from it are lost; in ascending gid.
  void applyAll(const std::vector<Group>& fetched, GroupEvents& events);
  // Calls the registered callback; with fromPoller, only while polling runs.
  void deliver(const GroupEvents& events, bool fromPoller = false);

  // Records the active state the user wants in a group.
  void setWantedActiveState(std::uint32_t gid, bool active);
  // The wanted states of cached groups that differ from uid's state there.
  std::vector<std::pair<std::uint32_t, bool>> pendingActiveStates(std::uint32_t uid) const;
  std::map<std::uint32_t, Group> groups() const;

  // Starts (or with null stops) polling; a new registration ends the earlier
  // polling thread first and empties the cache.
  void registerCallback(GroupsChangeCallback* callback);
  // Ends the polling, waking the thread from its pause, and drops the
  // callback; with forGood, polling never starts again.
  void stop(bool forGood = false);
  void setPauses(std::chrono::milliseconds pause, std::chrono::milliseconds retry) {
    m_pauseMs = pause.count();
    m_retryPauseMs = retry.count();
  }

private:
  void run();
  void clear();
  void applyLocked(const Group& group, GroupEvents& events);

  const Hooks m_hooks;
  std::map<std::uint32_t, Group> m_groups;
  std::map<std::uint32_t, bool> m_wantedActiveStates;
  mutable std::mutex m_mutex;

  GroupsChangeCallback* m_callback = nullptr;
  std::recursive_mutex m_callbackMutex;
  std::mutex m_registrationMutex;
  bool m_stopped = false;
  std::atomic<bool> m_running{false};
  std::thread m_thread;
  std::condition_variable m_wake;
  std::mutex m_waitMutex;
  std::atomic<std::int64_t> m_pauseMs{60000};
  std::atomic<std::int64_t> m_retryPauseMs{5000};
};

} // namespace server_communication
