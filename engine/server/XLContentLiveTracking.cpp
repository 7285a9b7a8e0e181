// Live tracking: the group requests, positions and the end of a session.
//
// Two locks meet here: the request lock (every transfer) and the groups
// lock (the group cache). No path takes the request lock while it holds the
// groups lock, and group events are handed to the callback only after both
// are released, so a callback may call back into the client.

#include "engine/server/XLContentLiveTracking.h"

#include "engine/foundation/util/Log.h"
#include "engine/server/TrackManagerAccess.h"
#include "engine/server/TransferSupport.h"
#include "engine/server/XLContentSession.h"
#include "engine/server/XLContentTrackSync.h"
#include "engine/server/XLContentTransport.h"
#include "engine/server/XLContentUserNames.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <utility>

namespace pt = boost::posix_time;

namespace server_communication {

using detail::httpStatus;
using detail::setBody;

namespace {

// The earliest year boost's Gregorian calendar accepts, used as the lower bound when positions are
// wanted from the start.
const pt::ptime kEarliest(boost::gregorian::date(1400, 1, 1));

} // namespace

XLContentLiveTracking::XLContentLiveTracking(XLContentTransport& transport, XLContentSession& session,
                                             XLContentUserNames& userNames, XLContentGroups& groups,
                                             XLContentTrackSync& trackSync, std::function<ActionResponse()> fetchUsers)
    : m_transport(transport), m_session(session), m_userNames(userNames), m_liveGroups(groups),
      m_trackSync(trackSync), m_fetchUsers(std::move(fetchUsers)) {}

// Sends one group procedure and leaves the parsed, error-checked answer in reply. On false,
// response.result already tells a failed transfer (ActionNoConnection) from a refusal
// (ActionFailed), so callers pass response on as it is. Exceptions go through to the caller's own
// try block.
bool XLContentLiveTracking::groupRequest(const std::string& procedure, const Json::Value& fields,
                                         GroupActionResponse& response, Json::Value& reply) {
  std::string text;
  if (!m_transport.postMlt(procedure, fields, text)) {
    response.result = ActionNoConnection;
    return false;
  }
  reply = parseResponse(text);
  if (!checkForNoErrorMLT(response, reply)) {
    response.result = ActionFailed;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- requests

GroupsActionResponse XLContentLiveTracking::groupsGet() {
  GroupsActionResponse response;
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    std::string text;
    if (!m_transport.postMlt("groups", Json::Value(Json::objectValue), text)) {
      response.result = ActionNoConnection;
      return response;
    }
    const Json::Value reply = parseResponse(text);
    if (!checkForNoErrorMLT(response, reply)) {
      response.result = ActionFailed;
      return response;
    }
    parseGroupsJSON(response, reply);
  } catch (const std::exception&) {
    response.result = ActionInvalid;
  }
  return response;
}

// Asks for one group without touching the cache. The lock is recursive, so groupDeleteImpl() and
// endMLTSessionImpl() can call this while they hold it.
GroupActionResponse XLContentLiveTracking::groupGetImpl(std::uint32_t gid) {
  GroupActionResponse response;
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    Json::Value fields(Json::objectValue), reply;
    fields["query_gid"] = Json::UInt(gid);
    if (!groupRequest("group", fields, response, reply))
      return response;
    parseGroupJSON(response, reply);
    // A reply without the requested gid is treated as no membership: the result fails with code
    // 504 although the transfer itself went well.
    if (response.group.gid != gid) {
      response.result = ActionFailed;
      response.code = 504;
      response.message = "You are not part of the given group.";
    }
  } catch (const std::exception&) {
    response.result = ActionInvalid;
  }
  return response;
}

GroupActionResponse XLContentLiveTracking::groupGet(const std::uint32_t& gid) { return groupGetImpl(gid); }

// Invites one user and caches the group only when the reply lists that uid as a member; otherwise
// the result is ActionFailed and the cache is left alone.
GroupActionResponse XLContentLiveTracking::groupInviteImpl(std::uint32_t gid, std::uint32_t uid,
                                                           GroupEvents& events) {
  GroupActionResponse response;
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    Json::Value fields(Json::objectValue), reply;
    fields["query_gid"] = Json::UInt(gid);
    fields["query_uid"] = Json::UInt(uid);
    if (!groupRequest("group_invite", fields, response, reply))
      return response;
    parseGroupJSON(response, reply);
    if (response.group.members.count(uid)) {
      m_liveGroups.apply(response.group, events);
    } else {
      response.result = ActionFailed;
    }
  } catch (const std::exception&) {
    response.result = ActionInvalid;
  }
  return response;
}

// Invites the users one by one and goes on after a failure. The combined response keeps the error
// of the last failed invitation and the group of the last successful one. With uids 5 and 6, where
// 5 is refused and 6 succeeds, result holds the error for 5 while group lists 6.
GroupActionResponse XLContentLiveTracking::groupInvitesImpl(std::uint32_t gid,
                                                            const std::vector<std::uint32_t>& uids,
                                                            GroupEvents& events) {
  GroupActionResponse combined;
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  for (std::uint32_t uid : uids) {
    const GroupActionResponse one = groupInviteImpl(gid, uid, events);
    if (one.result != ActionOk) {
      combined.result = one.result;
      combined.code = one.code;
      combined.message = one.message;
    } else {
      combined.group = one.group;
    }
  }
  return combined;
}

GroupActionResponse XLContentLiveTracking::groupInvite(const std::uint32_t& gid, const std::uint32_t& uid) {
  return withGroupEvents([&](GroupEvents& events) { return groupInviteImpl(gid, uid, events); });
}

GroupActionResponse XLContentLiveTracking::groupInvite(const std::uint32_t& gid,
                                                       const std::vector<std::uint32_t>& uids) {
  return withGroupEvents([&](GroupEvents& events) { return groupInvitesImpl(gid, uids, events); });
}

// Creates a group, invites uids and caches the outcome, partial ones included: a failure with code
// 502 or 503 can still come with an Added event, because the group exists on the server by then.
GroupActionResponse XLContentLiveTracking::groupCreateImpl(const std::string& name,
                                                           const std::vector<std::uint32_t>& uids,
                                                           GroupEvents& events) {
  GroupActionResponse response;
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    Json::Value fields(Json::objectValue), reply;
    // The fields decide what the "group" procedure does: query_name creates here, query_gid alone
    // reads in groupGetImpl(), and activate changes the state in groupSetActiveImpl().
    fields["query_name"] = name;
    if (!groupRequest("group", fields, response, reply))
      return response;
    parseGroupJSON(response, reply);
    if (response.group.members.empty()) {
      response.result = ActionFailed;
    } else if (!uids.empty()) {
      const GroupActionResponse invited = groupInvitesImpl(response.group.gid, uids, events);
      // An empty member list means that no invitation succeeded. response.group then stays as
      // created, and that view is cached below.
      if (invited.group.members.empty()) {
        response.result = ActionFailed;
        response.code = 502;
        response.message = "Users could not be invited";
      } else {
        response.group = invited.group;
        // The size covers the invited users plus the creator: three uids need four members. The
        // uids must therefore be distinct and leave out the creator.
        if (response.group.members.size() != uids.size() + 1) {
          response.result = ActionFailed;
          response.code = 503;
          response.message = "Not all users could be invited";
        }
      }
    }
    if (!response.group.members.empty()) {
      // Without invitations this call adds the group. After successful ones groupInviteImpl() has
      // applied this same view already, and a group equal to the cached one makes no further
      // event.
      m_liveGroups.apply(response.group, events);
    }
  } catch (const std::exception&) {
    response.result = ActionInvalid;
  }
  return response;
}

GroupActionResponse XLContentLiveTracking::groupCreate(const std::string& name,
                                                       const std::vector<std::uint32_t>& uids) {
  return withGroupEvents([&](GroupEvents& events) { return groupCreateImpl(name, uids, events); });
}

GroupActionResponse XLContentLiveTracking::groupAcceptInvitation(const std::uint32_t& gid) {
  return withGroupEvents([&](GroupEvents& events) {
    GroupActionResponse response;
    std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
    try {
      Json::Value fields(Json::objectValue), reply;
      fields["query_gid"] = Json::UInt(gid);
      if (groupRequest("group_accept", fields, response, reply)) {
        parseGroupJSON(response, reply);
        // An error-free reply is not enough: it must show this user as an accepted member before
        // the cache takes it.
        if (isAcceptedMember(response.group, m_session.uid())) {
          m_liveGroups.apply(response.group, events);
        } else {
          response.result = ActionFailed;
        }
      }
    } catch (const std::exception&) {
      response.result = ActionInvalid;
    }
    return response;
  });
}

GroupActionResponse XLContentLiveTracking::groupLeave(const std::uint32_t& gid) {
  return withGroupEvents([&](GroupEvents& events) {
    GroupActionResponse response;
    std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
    try {
      Json::Value fields(Json::objectValue), reply;
      fields["query_gid"] = Json::UInt(gid);
      if (groupRequest("group_leave", fields, response, reply)) {
        // The answer is read from the first element of an array. An empty reply becomes a null
        // value here, which fails the isObject() test and ends as ActionFailed.
        const Json::Value first = reply.size() > 0 ? reply[0u] : Json::Value();
        if (first.isObject() && first["group_leave"].asBool()) {
          response.result = ActionOk;
          // A group with a gid and no members tells apply() that the group is gone; a cached entry
          // is dropped and Lost collected.
          Group gone;
          gone.gid = gid;
          m_liveGroups.apply(gone, events);
        } else {
          response.result = ActionFailed;
        }
      }
    } catch (const std::exception&) {
      response.result = ActionInvalid;
    }
    return response;
  });
}

// Reads the group first, so a group the user is not part of ends with the 504 of groupGetImpl()
// before a delete request is sent. On success response.group keeps the view from before the
// deletion.
GroupActionResponse XLContentLiveTracking::groupDeleteImpl(std::uint32_t gid, GroupEvents& events) {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  GroupActionResponse response = groupGetImpl(gid);
  if (response.result != ActionOk)
    return response;
  try {
    Json::Value fields(Json::objectValue);
    fields["query_gid"] = Json::UInt(gid);
    std::string text;
    if (!m_transport.postMlt("group_delete", fields, text)) {
      response.result = ActionNoConnection;
      return response;
    }
    if (!checkForNoErrorMLT(response, parseResponse(text))) {
      response.result = ActionFailed;
      return response;
    }
    Group gone;
    gone.gid = gid;
    m_liveGroups.apply(gone, events);
  } catch (const std::exception&) {
    response.result = ActionInvalid;
  }
  return response;
}

GroupActionResponse XLContentLiveTracking::groupDelete(const std::uint32_t& gid) {
  return withGroupEvents([&](GroupEvents& events) { return groupDeleteImpl(gid, events); });
}

// Success is judged by the reply: the user's active flag there must equal the requested one before
// the group is cached.
GroupActionResponse XLContentLiveTracking::groupSetActiveImpl(std::uint32_t gid, bool active, GroupEvents& events) {
  GroupActionResponse response;
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    Json::Value fields(Json::objectValue), reply;
    fields["query_gid"] = Json::UInt(gid);
    fields["activate"] = active;
    if (!groupRequest("group", fields, response, reply))
      return response;
    parseGroupJSON(response, reply);
    auto member = response.group.members.find(m_session.uid());
    const bool now = member != response.group.members.end() && member->second.active;
    // The test for members matters when deactivating: an empty group makes now false, which equals
    // the requested state, and apply() takes a group without members as gone.
    if (now == active && !response.group.members.empty()) {
      m_liveGroups.apply(response.group, events);
    } else {
      response.result = ActionFailed;
    }
  } catch (const std::exception&) {
    response.result = ActionInvalid;
  }
  return response;
}

GroupActionResponse XLContentLiveTracking::groupSetActive(const std::uint32_t& gid, const bool& active) {
  return withGroupEvents([&](GroupEvents& events) { return groupSetActiveImpl(gid, active, events); });
}

// ---------------------------------------------------------------- cache

void XLContentLiveTracking::updateGroups(const Group& group) {
  GroupEvents events;
  // Delivery waits until apply() has returned and released m_mutex. An invalid gid throws here,
  // and nothing is delivered.
  m_liveGroups.apply(group, events);
  m_liveGroups.deliver(events);
}

// Sends the wanted active states that differ from the cache and stops at the first failure. A
// state that was not accepted still differs, so a later call finds it pending again; an accepted
// one was cached by groupSetActiveImpl() and drops out.
GroupsActionResponse XLContentLiveTracking::updateGroupStatesImpl(GroupEvents& events) {
  GroupsActionResponse response;
  const std::uint32_t uid = m_session.uid();
  // With no user logged in there is no member state to compare, so the default response goes back
  // without a request.
  if (uid == InvalidUID)
    return response;
  const std::vector<std::pair<std::uint32_t, bool>> wanted = m_liveGroups.pendingActiveStates(uid);
  // The changes are sent without the groups lock: each request takes the
  // request lock, which must never be waited for under the groups lock.
  for (const auto& state : wanted) {
    const GroupActionResponse one = groupSetActiveImpl(state.first, state.second, events);
    if (one.result != ActionOk) {
      response.result = one.result;
      break;
    }
    response.groups.push_back(one.group);
  }
  return response;
}

GroupsActionResponse XLContentLiveTracking::updateGroupStates() {
  return withGroupEvents([&](GroupEvents& events) { return updateGroupStatesImpl(events); });
}

// ---------------------------------------------------------------- positions

ActionResponse XLContentLiveTracking::sendPosition(const pt::ptime& time, float latitude, float longitude,
                                                   float height) {
  ActionResponse response;
  LoggedInState state = m_session.state();
  if (state != LoggedIn) {
    // NotLoggedIn gets one further try through loggedIn(true); another state short of LoggedIn
    // fails without it. If the state is still NotLoggedIn afterwards, the result is
    // ActionNoConnection, otherwise ActionFailed, both with code 401.
    if (state == NotLoggedIn)
      state = m_session.loggedIn(true);
    if (state != LoggedIn) {
      response.code = 401;
      response.message = "not logged in";
      response.result = state == NotLoggedIn ? ActionNoConnection : ActionFailed;
      return response;
    }
  }
  // Runs before the request lock is taken below, so that group events reach the callback without
  // it. The position is sent only if this succeeds.
  const GroupsActionResponse states = updateGroupStates();
  response.result = states.result;
  response.code = states.code;
  response.message = states.message;
  if (response.result != ActionOk)
    return response;

  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    Json::Value body(Json::objectValue);
    body["ts"] = isoBasicTime(time);
    body["lat"] = static_cast<double>(latitude);
    body["lon"] = static_cast<double>(longitude);
    body["ele"] = static_cast<double>(height);
    std::string text;
    long status = 0;
    if (!m_transport.postMlt("positions", body, text, &status)) {
      response.result = ActionNoConnection;
    } else if (status == 409) {
      LOG_ERROR("A sample with timestamp " << isoBasicTime(time) << " is already known.");
      response.code = 409;
      response.result = ActionFailed;
    } else if (status >= 400) {
      // The body as sent, less the token: a log line never carries it.
      LOG_ERROR("Request " << body.toStyledString() << " failed with error code " << status);
      response.code = static_cast<std::int32_t>(status);
      response.result = ActionFailed;
    } else if (!checkForNoErrorMLT(response, parseResponse(text))) {
      response.result = ActionFailed;
    }
  } catch (const std::exception&) {
    response.result = ActionInvalid;
  }
  return response;
}

// Fetches positions from the cursor on and passes them to the track manager user by user. The
// return value is the number of rows; 0 stands for no manager, a failed request and an empty reply
// alike.
std::uint64_t XLContentLiveTracking::updatePositions(const pt::ptime& since) {
  TrackManagerAccess* manager = m_trackManager.load();
  if (!manager)
    return 0;
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  const XLContentPositionsCursor::Start from = m_positionsCursor.start();
  const pt::ptime lower = since.is_not_a_date_time() ? from.since : since;
  // Starts from the cursor's own time and not from lower, so a since given by the caller changes
  // this request but does not by itself move the cursor.
  pt::ptime newest = from.since;
  try {
    Json::Value body(Json::objectValue);
    body["added_at"] = isoBasicTime(lower);
    std::string text;
    if (!m_transport.postMlt("positions", body, text))
      return 0;
    ResponseBase check;
    const Json::Value reply = parseResponse(text);
    if (!checkForNoErrorMLT(check, reply))
      return 0;
    const std::vector<PositionRow> rows = parsePositionRows(reply);
    std::map<std::uint32_t, std::vector<const PositionRow*>> byUser;
    for (const PositionRow& row : rows) {
      // The cursor follows addedAt, matching the added_at bound of the request, and not the
      // sample's timestamp: a sample stamped 10:00 and added at 10:30 takes newest to 10:30.
      newest = std::max(newest, row.addedAt);
      byUser[row.uid].push_back(&row);
    }
    bool missing = false;
    for (auto& user : byUser) {
      missing = missing || !m_userNames.knows(user.first);
      // The samples are handed on in order of their timestamps; equal timestamps keep the order of
      // the reply.
      std::stable_sort(user.second.begin(), user.second.end(),
                       [](const PositionRow* a, const PositionRow* b) { return a->timestamp < b->timestamp; });
      for (const PositionRow* row : user.second)
        manager->addMultiLiveTrackingSample(user.first, row->latitude, row->longitude, row->height, 0.0f,
                                            row->timestamp, false);
    }
    // Advanced after the samples are handed over, so an exception before this point leaves the
    // cursor alone and the next call asks for the same range again.
    m_positionsCursor.advance(from, newest);
    // One fetch covers the whole reply, however many unknown users it held.
    if (missing)
      m_fetchUsers();
    if (!rows.empty())
      manager->addedMultiLiveTrackingSamples();
    return rows.size();
  } catch (const std::exception&) {
    return 0;
  }
}

// Reads one group's positions, with since as both input and output: on success it moves to the
// newest addedAt, ready for the next call. The result is -1 for a failed transfer or an exception,
// 0 for a refusal or a reply without rows, and otherwise the row count.
std::int64_t XLContentLiveTracking::getPositions(const std::uint32_t& gid, pt::ptime& since,
                                                 std::map<std::uint32_t, std::vector<SwigableTrackSample>>& positions) {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  positions.clear();
  if (since.is_not_a_date_time())
    since = kEarliest;
  try {
    Json::Value body(Json::objectValue);
    body["query_gid"] = Json::UInt(gid);
    body["added_at"] = isoBasicTime(since);
    std::string text;
    if (!m_transport.postMlt("positions", body, text))
      return -1;
    ResponseBase check;
    const Json::Value reply = parseResponse(text);
    if (!checkForNoErrorMLT(check, reply))
      return 0;
    std::vector<PositionRow> rows = parsePositionRows(reply);
    pt::ptime newest = since;
    for (const PositionRow& row : rows)
      newest = std::max(newest, row.addedAt);
    // Sorting by user and then by timestamp makes each user's vector chronological, while since
    // still follows addedAt.
    std::stable_sort(rows.begin(), rows.end(), [](const PositionRow& a, const PositionRow& b) {
      return a.uid != b.uid ? a.uid < b.uid : a.timestamp < b.timestamp;
    });
    for (const PositionRow& row : rows)
      positions[row.uid].push_back(SwigableTrackSample{row.timestamp, row.latitude, row.longitude, row.height});
    since = newest;
    return static_cast<std::int64_t>(rows.size());
  } catch (const std::exception&) {
    return -1;
  }
}

// Turns a group's positions into synchronised tracks and then deletes the group. It checks
// ownership, makes sure that user names are present, rebuilds the session's tracks from the
// server's positions, synchronises them and deletes the group last, so a failure in an earlier
// step leaves the group on the server for another attempt.
ActionResponse XLContentLiveTracking::endMLTSessionImpl(TrackManagerAccess& trackManager, std::uint32_t gid,
                                                        GroupEvents& events) {
  ActionResponse response;
  // Stays as the result when the group cannot be read below.
  response.result = ActionNoConnection;
  // Removes the session's tracks unless dismissed is set, which happens after the group deletion
  // has succeeded. Declared outside the locked block, it outlives both lock guards.
  Rollback rollback([&trackManager, gid] {
    try {
      for (int id : trackManager.getMultiLiveTrackingSession(gid))
        trackManager.deleteTrack(id);
    } catch (const std::exception& e) {
      LOG_ERROR("Removing the session tracks failed: " << e.what());
    }
  });
  {
    // The session's tracks are synchronised under the request lock, which
    // comes after the synchronisation's own.
    std::lock_guard<std::recursive_mutex> sync(m_trackSync.mutex());
    std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
    try {
      const GroupActionResponse group = groupGetImpl(gid);
      if (group.result == ActionOk) {
        auto self = group.group.members.find(m_session.uid());
        if (self == group.group.members.end() || !self->second.owner || !self->second.accepted) {
          response.result = ActionFailed;
          response.message = "You are not an owner of the given group!";
        } else {
          try {
            if (m_userNames.count() == 0) {
              const ActionResponse users = m_fetchUsers();
              response.result = users.result;
              response.code = users.code;
              response.message = users.message;
              // The fetch can report success and still bring no names, so the count decides and
              // not users.result.
              if (m_userNames.count() == 0) {
                response.result = ActionFailed;
                throw std::runtime_error("No usernames found.");
              }
            }
            // Tracks left from an earlier attempt would otherwise stand next to the new ones under
            // the same gid.
            for (int id : trackManager.getMultiLiveTrackingSession(gid))
              trackManager.deleteTrack(id);
            // Kept outside the loop, so a user who appears in several replies gets one track.
            std::map<std::uint32_t, int> tracks;
            pt::ptime time = kEarliest;
            // Fetches until time stops moving. From kEarliest, a reply whose newest addedAt is
            // 10:05 sets time to 10:05 and the loop asks again from there; when a reply brings
            // nothing later, time equals before and the loop ends.
            for (;;) {
              std::map<std::uint32_t, std::vector<SwigableTrackSample>> positions;
              const pt::ptime before = time;
              if (getPositions(gid, time, positions) == -1) {
                response.result = ActionNoConnection;
                throw std::runtime_error("An error occured retrieving the positions.");
              }
              for (const auto& user : positions) {
                auto known = tracks.find(user.first);
                int id = known == tracks.end() ? TrackManagerAccess::InvalidTrackId : known->second;
                if (known == tracks.end()) {
                  id = trackManager.createMultiLiveTrackingSessionTrack(gid, user.first);
                  if (id == TrackManagerAccess::InvalidTrackId) {
                    response.result = ActionError;
                    throw std::runtime_error("Session track could not be created.");
                  }
                  tracks[user.first] = id;
                }
                for (const SwigableTrackSample& sample : user.second)
                  trackManager.addSample(id, sample.latitude, sample.longitude, sample.height, 5.0f, sample.time,
                                         false, true, false, false);
              }
              if (time == before)
                break;
            }
            std::vector<int> ids;
            for (const auto& entry : tracks)
              ids.push_back(entry.second);
            // A false return alone does not end the session: it fails if a track still has
            // InvalidNID, and otherwise the deletion goes ahead.
            if (!m_trackSync.syncTracks(trackManager, nullptr, ids)) {
              bool unlinked = false;
              for (int id : ids)
                unlinked = unlinked || trackManager.getNID(id) == InvalidNID;
              if (unlinked) {
                response.result = ActionFailed;
                throw std::runtime_error("Failed to sync the session tracks.");
              }
            }
            const GroupActionResponse deleted = groupDeleteImpl(gid, events);
            response.result = deleted.result;
            response.code = deleted.code;
            response.message = deleted.message;
            if (response.result != ActionOk)
              throw std::runtime_error("Group deletion failed.");
            rollback.dismissed = true;
          } catch (const std::runtime_error& e) {
            response.message = std::string("Ending the session failed with error: \"") + e.what() + "\"";
            LOG_ERROR(e.what());
            // A failure result set before the throw is kept; ActionOk, which may have been copied
            // from the user fetch, must not survive an exception.
            if (response.result == ActionOk)
              response.result = ActionError;
          }
        }
      }
    } catch (...) {
      response.result = ActionError;
    }
  }
  if (response.result != ActionOk) {
    // Failures share code 520, which replaces an earlier one such as the 504 of groupGetImpl(); a
    // message that is already set stays.
    response.code = 520;
    if (response.message.empty())
      response.message = "An unknown error occured.";
  }
  return response;
}

ActionResponse XLContentLiveTracking::endMLTSession(TrackManagerAccess& trackManager, const std::uint32_t& gid) {
  return withGroupEvents([&](GroupEvents& events) { return endMLTSessionImpl(trackManager, gid, events); });
}

void XLContentLiveTracking::resetPositionRequestsTimestamp() { m_positionsCursor.reset(); }

// The address is kept, not a copy, so trackManager must live as long as updatePositions() may use
// it.
void XLContentLiveTracking::setTrackManager(TrackManagerAccess& trackManager) { m_trackManager = &trackManager; }

pt::ptime XLContentLiveTracking::positionsSince() const { return m_positionsCursor.since(); }

} // namespace server_communication
