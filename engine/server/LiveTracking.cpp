/*
 * Turns the live-tracking service's JSON replies into groups, memberships and position rows, and
 * converts times between text and ptime. An array is data; any other reply is a refusal, from
 * which a code and a message are taken. Both group readers use one strict row reader and turn its
 * exceptions into ActionInvalid, while the positions reader lets them out to its caller. Nothing
 * is kept between calls.
 */
#include "engine/server/LiveTracking.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cctype>
#include <stdexcept>

namespace pt = boost::posix_time;

namespace server_communication {

bool checkForNoErrorMLT(ResponseBase& response, const Json::Value& reply) {
  if (reply.isArray())
    return true;
  // Looking up a key in a JSON value that is neither an object nor null is an error in the
  // library, so a bare string or number is treated as having no details and no message.
  const Json::Value details = reply.isObject() ? reply["details"] : Json::Value();
  const Json::Value message = reply.isObject() ? reply["message"] : Json::Value();
  // Only the exact text NOT_LOGGED_IN gives 401; any other refusal, including one without details,
  // gives 520.
  response.code = details.isString() && details.asString() == "NOT_LOGGED_IN" ? 401 : 520;
  // A message that is an object or a list is kept as its JSON text, since asString would throw on
  // it.
  response.message = message.isNull() ? std::string() : message.isString() ? message.asString()
                                                                           : message.toStyledString();
  return false;
}

pt::ptime parseDelimitedTime(const std::string& text) {
  // The library's reader accepts more than the service writes; check the shape first.
  static const char shape[] = "dddd-dd-dd dd:dd:dd";
  // The first 19 characters must fit the shape: "2024-05-01 12:30:00" does, "2024-5-1 12:30:00"
  // does not.
  if (text.size() < 19)
    throw std::invalid_argument("not a delimited time: " + text);
  for (std::size_t i = 0; i < 19; ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (shape[i] == 'd' ? !digit : text[i] != shape[i])
      throw std::invalid_argument("not a delimited time: " + text);
  }
  if (text.size() > 19) {
    // A fraction is a point and one to nine digits, so the whole text has 21 to 29 characters; a
    // bare point at the end, 20 characters, is refused.
    if (text[19] != '.' || text.size() == 20 || text.size() > 29)
      throw std::invalid_argument("not a delimited time: " + text);
    for (std::size_t i = 20; i < text.size(); ++i)
      if (!std::isdigit(static_cast<unsigned char>(text[i])))
        throw std::invalid_argument("not a delimited time: " + text);
  }
  try {
    // The shape says nothing about ranges. Month 13 gets this far, and the library throws its own
    // out-of-range exception, which the last handler turns into the one type callers are promised.
    const pt::ptime time = pt::time_from_string(text);
    if (time.is_special())
      throw std::invalid_argument("not a delimited time: " + text);
    return time;
  } catch (const std::invalid_argument&) {
    throw;
  } catch (const std::exception&) {
    throw std::invalid_argument("not a delimited time: " + text);
  }
}

std::string isoBasicTime(const pt::ptime& time) { return pt::to_iso_string(time); }

namespace {

// One membership row; throws on a bad value.
void readRow(const Json::Value& row, std::uint32_t& gid, std::string& name, std::uint32_t& uid,
             GroupMembership& membership) {
  // The library reads a missing member as zero, false or empty text. A row may therefore lack its
  // name or a flag, but not its time, because parseDelimitedTime refuses empty text.
  if (!row.isObject())
    throw std::invalid_argument("a group row is not an object");
  gid = row["gid"].asUInt();
  if (gid == InvalidGID)
    throw std::invalid_argument("a group row without a group");
  name = row["name"].asString();
  uid = row["uid"].asUInt();
  if (uid == InvalidUID)
    throw std::invalid_argument("a group row without a user");
  membership.accepted = row["accepted"].asBool();
  membership.owner = row["owner"].asBool();
  membership.active = row["active"].asBool();
  membership.last_state_change = parseDelimitedTime(row["last_state_change"].asString());
}

} // namespace

// Writes straight into the response, which is why rows before a bad one stay. An empty list is
// ActionOk and leaves the group as it was.
void parseGroupJSON(GroupActionResponse& response, const Json::Value& reply) {
  try {
    if (!reply.isArray())
      throw std::invalid_argument("the group reply is not a list");
    for (const Json::Value& row : reply) {
      std::uint32_t gid = 0, uid = 0;
      std::string name;
      GroupMembership membership;
      readRow(row, gid, name, uid, membership);
      // The first row fixes the group unless the caller has already set one; then every row must
      // match it.
      if (response.group.gid == InvalidGID)
        response.group.gid = gid;
      else if (response.group.gid != gid)
        throw std::invalid_argument("rows of two groups in one group reply");
      if (!name.empty())
        response.group.name = name;
      // If a user appears twice, the later row wins.
      response.group.members[uid] = membership;
    }
    response.result = ActionOk;
  } catch (const std::exception&) {
    response.result = ActionInvalid;
  }
}

void parseGroupsJSON(GroupsActionResponse& response, const Json::Value& reply) {
  try {
    if (!reply.isArray())
      throw std::invalid_argument("the groups reply is not a list");
    // Collected apart from the response, so that a bad row leaves its groups untouched. The map
    // also merges and sorts: rows of groups 7, 3, 7 give group 3, then group 7 with the members of
    // both its rows.
    std::map<std::uint32_t, Group> groups;
    for (const Json::Value& row : reply) {
      std::uint32_t gid = 0, uid = 0;
      std::string name;
      GroupMembership membership;
      readRow(row, gid, name, uid, membership);
      Group& group = groups[gid];
      group.gid = gid;
      if (!name.empty())
        group.name = name;
      group.members[uid] = membership;
    }
    for (auto& entry : groups)
      response.groups.push_back(std::move(entry.second));
    response.result = ActionOk;
  } catch (const std::exception&) {
    response.result = ActionInvalid;
  }
}

// An empty list gives an empty vector. A bad row loses the rows before it as well, since the
// exception leaves with nothing returned.
std::vector<PositionRow> parsePositionRows(const Json::Value& reply) {
  std::vector<PositionRow> rows;
  if (!reply.isArray())
    throw std::invalid_argument("the positions reply is not a list");
  for (const Json::Value& value : reply) {
    if (!value.isObject())
      throw std::invalid_argument("a position row is not an object");
    PositionRow row;
    row.timestamp = parseDelimitedTime(value["timestamp"].asString());
    row.addedAt = parseDelimitedTime(value["added_at"].asString());
    row.uid = value["uid"].asUInt();
    row.latitude = value["lat"].asFloat();
    row.longitude = value["lon"].asFloat();
    row.height = value["ele"].asFloat();
    rows.push_back(row);
  }
  return rows;
}

} // namespace server_communication
