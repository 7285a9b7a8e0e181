/*
 * Keeps a cache of groups in step with the server and turns differences into events for a
 * callback. A polling thread fetches the full list, compares it with the cache in applyAll() and
 * hands the events to deliver(); single replies enter through apply() and meet the same
 * comparison. Before a new polling thread starts, the old one has to be flagged, woken and joined,
 * in that order.
 */
#include "engine/server/XLContentGroups.h"

#include "engine/foundation/util/Log.h"

#include <set>
#include <stdexcept>

namespace server_communication {

// The InvalidUID test keeps "nobody logged in" from matching an entry stored under that value.
bool isAcceptedMember(const Group& group, std::uint32_t uid) {
  auto it = group.members.find(uid);
  return uid != InvalidUID && it != group.members.end() && it->second.accepted;
}

XLContentGroups::XLContentGroups(Hooks hooks) : m_hooks(std::move(hooks)) {}

XLContentGroups::~XLContentGroups() { stop(true); }

void XLContentGroups::apply(const Group& group, GroupEvents& events) {
  std::lock_guard<std::mutex> lock(m_mutex);
  applyLocked(group, events);
}

// Needs m_mutex held by the caller. A new group gives Added, followed by Invited when the user has
// not accepted; a group equal to the cached one gives no event.
void XLContentGroups::applyLocked(const Group& group, GroupEvents& events) {
  if (group.gid == InvalidGID)
    throw std::runtime_error("Trying to update group with InvalidGID");
  // The logged-in user may change under us; a stale uid only costs one reset too many or too few.
  const std::uint32_t uid = m_hooks.loggedInUid();
  if (group.members.empty()) {
    // A known group gives Lost and its wanted state is forgotten; an unknown one is logged without
    // an event.
    if (m_groups.erase(group.gid)) {
      m_wantedActiveStates.erase(group.gid);
      events.push_back({GroupEvent::Lost, group.gid});
    } else {
      LOG_ERROR("Trying to delete group " << group.gid << ", which didn't even exist!");
    }
    return;
  }
  bool added = false, invited = false, changed = false;
  auto cached = m_groups.find(group.gid);
  if (cached == m_groups.end()) {
    added = true;
    if (isAcceptedMember(group, uid))
      m_hooks.memberJoined();
    else
      invited = true;
  } else if (cached->second != group) {
    changed = true;
    // A change outside the members gives Changed but does not call the hook.
    if (cached->second.members != group.members && isAcceptedMember(group, uid))
      m_hooks.memberJoined();
  }
  m_groups[group.gid] = group;
  if (added)
    events.push_back({GroupEvent::Added, group.gid});
  if (invited)
    events.push_back({GroupEvent::Invited, group.gid});
  if (changed)
    events.push_back({GroupEvent::Changed, group.gid});
}

void XLContentGroups::applyAll(const std::vector<Group>& fetched, GroupEvents& events) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::map<std::uint32_t, const Group*> byGid;
  // For a gid listed twice the later entry wins.
  for (const Group& group : fetched)
    byGid[group.gid] = &group;
  // Ascending gid over fetched and lost groups together.
  std::set<std::uint32_t> all;
  for (const auto& cached : m_groups)
    if (!byGid.count(cached.first))
      all.insert(cached.first);
  for (const auto& entry : byGid)
    all.insert(entry.first);
  // Cached {1, 3} and fetched {2, 3} give 1, 2, 3: 1 is lost, 2 is added and 3 is compared.
  for (std::uint32_t gid : all) {
    auto it = byGid.find(gid);
    if (it != byGid.end()) {
      applyLocked(*it->second, events);
    } else {
      Group gone;
      gone.gid = gid;
      applyLocked(gone, events);
    }
  }
}

void XLContentGroups::deliver(const GroupEvents& events, bool fromPoller) {
  if (events.empty())
    return;
  // Held through the callbacks, so a registration or stop() on another thread waits for a delivery
  // under way.
  std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
  // A poll that finished after its thread was told to stop reports nothing.
  if (fromPoller && !m_running)
    return;
  GroupsChangeCallback* callback = m_callback;
  if (!callback)
    return;
  for (const GroupEvent& event : events) {
    switch (event.kind) {
    case GroupEvent::Changed:
      callback->onGroupChanged(event.gid);
      break;
    case GroupEvent::Added:
      callback->onGroupAdded(event.gid);
      break;
    case GroupEvent::Invited:
      callback->onGroupInvited(event.gid);
      break;
    case GroupEvent::Lost:
      callback->onGroupLost(event.gid);
      break;
    case GroupEvent::Checked:
      callback->onGroupsChecked();
      break;
    }
  }
}

void XLContentGroups::setWantedActiveState(std::uint32_t gid, bool active) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_wantedActiveStates[gid] = active;
}

std::vector<std::pair<std::uint32_t, bool>> XLContentGroups::pendingActiveStates(std::uint32_t uid) const {
  std::vector<std::pair<std::uint32_t, bool>> wanted;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& state : m_wantedActiveStates) {
    auto cached = m_groups.find(state.first);
    if (cached == m_groups.end())
      continue;
    auto member = cached->second.members.find(uid);
    // A user missing from the members counts as inactive: a wanted true is then pending, a wanted
    // false is not.
    const bool now = member != cached->second.members.end() && member->second.active;
    if (now != state.second)
      wanted.push_back(state);
  }
  return wanted;
}

std::map<std::uint32_t, Group> XLContentGroups::groups() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_groups;
}

void XLContentGroups::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The wanted states stay, so they count again once their groups are back in the cache.
  m_groups.clear();
}

void XLContentGroups::registerCallback(GroupsChangeCallback* callback) {
  std::lock_guard<std::mutex> registration(m_registrationMutex);
  {
    std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
    // Cleared under the callback lock, so a poll still in flight finds it false in deliver().
    m_running = false;
    if (!callback)
      m_callback = nullptr;
  }
  clear();
  {
    // Taking the wait lock before notifying closes the gap between the thread's test of m_running
    // and its sleep; a wake-up in that gap would be lost and the join would last a full pause.
    std::lock_guard<std::mutex> wait(m_waitMutex);
    m_wake.notify_all();
  }
  // Stopped for good (the end of the process): polling never starts again.
  // A stop that comes while this runs waits for the registration lock and
  // then for the thread started here.
  if (!callback || m_stopped)
    return;
  // Joined without any lock the thread might want on its way out.
  if (m_thread.joinable())
    m_thread.join();
  // Drops what apply() calls on other threads cached while the join was waiting.
  clear();
  {
    std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
    m_callback = callback;
    // Set before the thread starts, or run() would leave its loop at once.
    m_running = true;
  }
  // The owner stops the thread (and waits for it) before it goes away.
  m_thread = std::thread([this] { run(); });
}

void XLContentGroups::stop(bool forGood) {
  std::lock_guard<std::mutex> registration(m_registrationMutex);
  if (forGood)
    m_stopped = true;
  m_running = false;
  {
    std::lock_guard<std::mutex> wait(m_waitMutex);
    m_wake.notify_all();
  }
  if (m_thread.joinable())
    m_thread.join();
  std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
  m_callback = nullptr;
}

void XLContentGroups::run() {
  while (m_running) {
    const GroupsActionResponse response = m_hooks.fetch();
    std::chrono::milliseconds pause(m_pauseMs.load());
    if (response.result != ActionOk) {
      if (response.code != 0) {
        LOG_ERROR("groupsGet failed with error: " << response.message);
      } else if (response.result == ActionNoConnection) {
        // A lost connection without an error code is retried after the shorter pause, 5000 ms by
        // default instead of 60000.
        pause = std::chrono::milliseconds(m_retryPauseMs.load());
      } else {
        LOG_ERROR("groupsGet failed with result: " << static_cast<int>(response.result));
      }
    } else {
      GroupEvents events;
      applyAll(response.groups, events);
      // Added even when nothing changed, so the callback hears of a completed poll.
      events.push_back({GroupEvent::Checked, InvalidGID});
      deliver(events, true);
    }
    if (response.result == ActionFailed || response.result == ActionInvalid)
      m_hooks.recheckLogin();
    bool none = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      none = m_groups.empty();
    }
    if (none)
      LOG_ERROR("No groups found yet...");
    std::unique_lock<std::mutex> wait(m_waitMutex);
    // The predicate ends the wait at once when m_running is already false, and it ignores spurious
    // wake-ups.
    m_wake.wait_for(wait, pause, [this] { return !m_running; });
  }
  LOG_ERROR("Finishing GroupUpdates!!!");
  clear();
}

} // namespace server_communication
