#pragma once
// Live-tracking groups and positions: the records, the receivers of group
// events and session ends, and the readers of the service's replies (kept
// apart from the transfers so that each can be checked and fuzzed alone).

#include "engine/server/XLContentTypes.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace server_communication {

struct GroupMembership {
  bool accepted = false;
  bool owner = false;
  bool active = false;
  boost::posix_time::ptime last_state_change;

  // The time of the last change is bookkeeping, not state.
  bool operator==(const GroupMembership& o) const {
    return accepted == o.accepted && owner == o.owner && active == o.active;
  }
  bool operator!=(const GroupMembership& o) const { return !(*this == o); }
};

struct Group {
  std::uint32_t gid = InvalidGID;
  std::string name;
  std::map<std::uint32_t, GroupMembership> members;

  bool operator==(const Group& o) const { return gid == o.gid && name == o.name && members == o.members; }
  bool operator!=(const Group& o) const { return !(*this == o); }
  bool operator<(const Group& o) const { return gid < o.gid; }
};

struct GroupActionResponse : ActionResponse {
  Group group;
};

struct GroupsActionResponse : ActionResponse {
  std::vector<Group> groups;
};

class GroupsChangeCallback {
public:
  virtual ~GroupsChangeCallback() = default;
  virtual void onGroupChanged(std::uint32_t gid) = 0;
  virtual void onGroupAdded(std::uint32_t gid) = 0;
  virtual void onGroupInvited(std::uint32_t gid) = 0;
  virtual void onGroupLost(std::uint32_t gid) = 0;
  virtual void onGroupsChecked() = 0;
};

class MLTSessionCallback {
public:
  virtual ~MLTSessionCallback() = default;
  virtual void onEndSessionResult(ActionResponse response) = 0;
};

// One sample of a member's track as the session end rebuilds it.
struct SwigableTrackSample {
  boost::posix_time::ptime time;
  float latitude = 0.0f;
  float longitude = 0.0f;
  float height = 0.0f;
};

// One stored position of a reply.
struct PositionRow {
  boost::posix_time::ptime timestamp;
  boost::posix_time::ptime addedAt;
  std::uint32_t uid = InvalidUID;
  float latitude = 0.0f;
  float longitude = 0.0f;
  float height = 0.0f;
};

// True for an array (every successful reply); otherwise sets code and
// message from the refusal object and returns false.
bool checkForNoErrorMLT(ResponseBase& response, const Json::Value& reply);
// The rows of one group; ActionInvalid (keeping the rows read) on a bad row.
void parseGroupJSON(GroupActionResponse& response, const Json::Value& reply);
// The rows of any number of groups; ActionInvalid and no groups on a bad row.
void parseGroupsJSON(GroupsActionResponse& response, const Json::Value& reply);
// The rows of a positions reply, in order; throws std::invalid_argument (or
// a conversion error of the JSON library) on a bad row.
std::vector<PositionRow> parsePositionRows(const Json::Value& reply);

// "YYYY-MM-DD HH:MM:SS[.f]"; throws std::invalid_argument otherwise.
boost::posix_time::ptime parseDelimitedTime(const std::string& text);
// 19700101T000000, with ".ffffff" only when there is a fraction.
std::string isoBasicTime(const boost::posix_time::ptime& time);

} // namespace server_communication
