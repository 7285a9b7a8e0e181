#pragma once
// The requests of live tracking: the groups the user shares positions in
// (their replies go into the groups' cache), the positions sent and
// received, and the end of a session, which turns its positions into tracks
// and synchronises them.
//
// Threads: the callers' threads, the client's message queue (a position
// sent or a session ended in the background), the groups' poller (it
// fetches the groups through here) and the track manager's live-tracking
// thread (received positions).
// Locking: each request holds the transport's lock for its whole run; the
// groups' lock comes after it and is never waited for under it the other
// way round. Ending a session takes the synchronisation's lock before the
// transport's. Group events are collected under the locks and delivered
// with none held, so a group callback may call back in. The positions
// cursor has a leaf lock of its own.

#include "engine/server/LiveTracking.h"
#include "engine/server/XLContentGroups.h"
#include "engine/server/XLContentPositionsCursor.h"
#include "engine/server/XLContentTypes.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace server_communication {

class TrackManagerAccess;
class XLContentSession;
class XLContentTrackSync;
class XLContentTransport;
class XLContentUserNames;

class XLContentLiveTracking {
public:
  // fetchUsers refreshes the user names (the client's request).
  XLContentLiveTracking(XLContentTransport& transport, XLContentSession& session, XLContentUserNames& userNames,
                        XLContentGroups& groups, XLContentTrackSync& trackSync,
                        std::function<ActionResponse()> fetchUsers);
  XLContentLiveTracking(const XLContentLiveTracking&) = delete;
  XLContentLiveTracking& operator=(const XLContentLiveTracking&) = delete;

  // ---- groups ----
  GroupsActionResponse groupsGet();
  GroupActionResponse groupGet(const std::uint32_t& gid);
  GroupActionResponse groupCreate(const std::string& name, const std::vector<std::uint32_t>& uids);
  GroupActionResponse groupInvite(const std::uint32_t& gid, const std::uint32_t& uid);
  GroupActionResponse groupInvite(const std::uint32_t& gid, const std::vector<std::uint32_t>& uids);
  GroupActionResponse groupAcceptInvitation(const std::uint32_t& gid);
  GroupActionResponse groupLeave(const std::uint32_t& gid);
  GroupActionResponse groupDelete(const std::uint32_t& gid);
  GroupActionResponse groupSetActive(const std::uint32_t& gid, const bool& active);
  void updateGroups(const Group& group);
  // Pushes the wanted active states that differ from the server's.
  GroupsActionResponse updateGroupStates();

  // ---- positions and sessions ----
  ActionResponse sendPosition(const boost::posix_time::ptime& time, float latitude, float longitude, float height);
  std::uint64_t updatePositions(const boost::posix_time::ptime& since);
  std::int64_t getPositions(const std::uint32_t& gid, boost::posix_time::ptime& since,
                            std::map<std::uint32_t, std::vector<SwigableTrackSample>>& positions);
  ActionResponse endMLTSession(TrackManagerAccess& trackManager, const std::uint32_t& gid);
  void resetPositionRequestsTimestamp();
  void setTrackManager(TrackManagerAccess& trackManager);
  boost::posix_time::ptime positionsSince() const;

private:
  // The request of one group procedure, up to the reading of the reply.
  bool groupRequest(const std::string& procedure, const Json::Value& fields, GroupActionResponse& response,
                    Json::Value& reply);
  GroupActionResponse groupGetImpl(std::uint32_t gid);
  GroupActionResponse groupInviteImpl(std::uint32_t gid, std::uint32_t uid, GroupEvents& events);
  GroupActionResponse groupInvitesImpl(std::uint32_t gid, const std::vector<std::uint32_t>& uids,
                                       GroupEvents& events);
  GroupActionResponse groupCreateImpl(const std::string& name, const std::vector<std::uint32_t>& uids,
                                      GroupEvents& events);
  GroupActionResponse groupDeleteImpl(std::uint32_t gid, GroupEvents& events);
  GroupActionResponse groupSetActiveImpl(std::uint32_t gid, bool active, GroupEvents& events);
  GroupsActionResponse updateGroupStatesImpl(GroupEvents& events);
  ActionResponse endMLTSessionImpl(TrackManagerAccess& trackManager, std::uint32_t gid, GroupEvents& events);
  // Runs an action that collects group events under the locks and delivers
  // them once the action has released every lock.
  template <typename Action> auto withGroupEvents(Action action) {
    GroupEvents events;
    auto response = action(events);
    m_liveGroups.deliver(events);
    return response;
  }

  XLContentTransport& m_transport;
  XLContentSession& m_session;
  XLContentUserNames& m_userNames;
  XLContentGroups& m_liveGroups;
  XLContentTrackSync& m_trackSync;
  const std::function<ActionResponse()> m_fetchUsers;

  // Where received positions go, and where the next request starts (a group
  // update may reset that from under the groups' lock).
  std::atomic<TrackManagerAccess*> m_trackManager{nullptr};
  XLContentPositionsCursor m_positionsCursor;
};

} // namespace server_communication
