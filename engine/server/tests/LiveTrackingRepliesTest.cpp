// The readers of track nodes and of live-tracking replies, one table each.

#include "engine/server/LiveTracking.h"
#include "engine/server/ServerTrack.h"
#include "engine/server/WebHelpers.h"
#include "tests/fakes/TrackNodeReplies.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace server_communication;
namespace pt = boost::posix_time;

// The last group is in upper case on purpose: uuidText() must give it back in lower case.
const char* const kUuid = "0123abcd-4567-89ef-0123-456789ABCDEF";

// A node object with one member replaced (or added); value is JSON text.
Json::Value nodeWith(const std::string& key, const std::string& value) {
  // Ids stand here both as text and as plain numbers, "4" beside 5 in images_fids, so the base
  // node already covers both forms.
  Json::Value node = parseResponse(R"({"type":"track","field_track_hash":")" + std::string(kUuid) +
                                   R"(","nid":"17","gpx_fid":"3","title":"T","textkörper":"C","field_type":"Hike",)"
                                   R"("status":"1","changed":"1500000000","images_fids":["4",5]})");
  // Only an empty C++ string removes the member. The JSON text for an empty string is two quote
  // characters, so it replaces the value instead.
  if (value.empty())
    node.removeMember(key);
  else
    node[key] = parseResponse(value);
  return node;
}

TEST(TrackNodes, ReadsEveryFieldOfANode) {
  // The base node has no sharer_uid, so this call adds the member and leaves the others as they
  // are.
  const ServerTrack track = parseTrackNode(nodeWith("sharer_uid", "5"));
  EXPECT_EQ(17u, track.nid);
  EXPECT_EQ("0123abcd-4567-89ef-0123-456789abcdef", uuidText(track.uuid));
  EXPECT_EQ(3u, track.gpxFid);
  EXPECT_EQ("T", track.title);
  EXPECT_EQ("C", track.text);
  EXPECT_EQ("Hike", track.type);
  EXPECT_TRUE(track.published);
  EXPECT_EQ(5u, track.sharerUid);
  // 1500000000 seconds after 1970-01-01 00:00:00 is this moment in UTC.
  EXPECT_EQ(pt::time_from_string("2017-07-14 02:40:00"), track.changed);
  EXPECT_EQ((std::vector<std::uint32_t>{4, 5}), track.imageFids);
}

// Separates nodes that are no tracks from nodes that are broken. A missing or foreign type drops
// the node without an error, while a bad value in a track's own field raises
// std::invalid_argument.
TEST(TrackNodes, ConversionTable) {
  struct Case {
    const char* key;
    const char* value; // JSON text; "" removes the member
    enum { Reads, Dropped, Throws } outcome;
  };
  // The status is read as a number that must be 0 or 1: "+001" gives 1 and "-0" gives 0, but "-1",
  // "2", an empty text and a JSON true raise. The gpx_fid 4294967296 is 2^32, one more than 32
  // bits hold.
  const Case cases[] = {
      {"type", R"("tour")", Case::Reads},     {"type", R"("page")", Case::Dropped},
      {"type", "5", Case::Dropped},           {"type", "", Case::Dropped},
      {"nid", "17", Case::Reads},             {"nid", R"("x17")", Case::Throws},
      {"nid", "", Case::Throws},              {"status", R"("0")", Case::Reads},
      {"status", R"("+001")", Case::Reads},   {"status", R"("-0")", Case::Reads},
      {"status", R"("-1")", Case::Throws},    {"status", "true", Case::Throws},
      {"status", R"("")", Case::Throws},      {"status", R"("2")", Case::Throws},
      {"field_track_hash", R"("xyz")", Case::Throws},
      {"field_track_hash", R"("0123abcd+4567-89ef-0123-456789abcdef")", Case::Throws},
      {"gpx_fid", R"("4294967296")", Case::Throws},
      {"images_fids", R"(["1","b"])", Case::Throws},
      {"images_fids", "", Case::Reads},       {"sharer_uid", "null", Case::Reads},
      {"sharer_uid", R"("x")", Case::Throws}, {"title", "", Case::Reads},
      {"changed", "4294967295", Case::Reads}, {"changed", R"("soon")", Case::Throws},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    const Json::Value node = nodeWith(c.key, c.value);
    if (c.outcome == Case::Throws) {
      EXPECT_THROW(parseTrackNode(node), std::invalid_argument);
      // One broken node fails the whole list, unlike a dropped one, which is only left out. No
      // track exists after the throw, so the checks below are passed over.
      Json::Value list(Json::arrayValue);
      list.append(node);
      EXPECT_THROW(parseTracksNode(list), std::invalid_argument);
      continue;
    }
    const ServerTrack track = parseTrackNode(node);
    // A dropped node comes back as a track whose nid is still InvalidNID, and that is how a caller
    // tells it from a real one.
    EXPECT_EQ(c.outcome == Case::Reads, track.nid != InvalidNID);
  }
  // Low 32 bits of "changed" as a signed count of seconds.
  EXPECT_EQ(pt::time_from_string("1969-12-31 23:59:59"), parseTrackNode(nodeWith("changed", "4294967295")).changed);
  // An explicit null counts as no sharer, whereas the text "x" in the table raises.
  EXPECT_EQ(InvalidUID, parseTrackNode(nodeWith("sharer_uid", "null")).sharerUid);
  EXPECT_FALSE(parseTrackNode(nodeWith("status", R"("-0")")).published);
}

TEST(TrackNodes, AListKeepsOnlyReadableNodesInOrder) {
  fakes::FakeNode a, b;
  a.nid = 21;
  a.uuid = kUuid;
  // Both copies are taken from a, so b differs in nid and type and page in its type alone. Page
  // shares nid 21 with a, so the size check is what shows that it was left out.
  b = a;
  b.nid = 22;
  b.type = "tour";
  fakes::FakeNode page = a;
  page.type = "page";
  const Json::Value reply = parseResponse(fakes::nodeListReply({a, page, b}));
  const std::vector<ServerTrack> tracks = parseTracksNode(reply["data"]["nodes"]);
  ASSERT_EQ(2u, tracks.size());
  EXPECT_EQ(21u, tracks[0].nid);
  EXPECT_EQ(22u, tracks[1].nid);
  // The "data" member is an object and not an array, which yields an empty list and no exception.
  EXPECT_TRUE(parseTracksNode(reply["data"]).empty());
}

TEST(LiveTrackingReplies, RefusalsCarryTheirCodeAndMessage) {
  struct Case {
    const char* reply;
    bool ok;
    int code;
    const char* message;
  };
  // An array passes even when it is empty, while the objects here are refused. Only the details
  // text NOT_LOGGED_IN gives 401; another text, a null or no details at all give 520. Text that is
  // not JSON also ends as 520, with an empty message, so parseResponse() does not throw on it.
  const Case cases[] = {
      {"[]", true, 0, ""},
      {R"({"details":"NOT_LOGGED_IN","message":"who?"})", false, 401, "who?"},
      {R"({"details":"OTHER","message":"no"})", false, 520, "no"},
      {R"({"message":"no"})", false, 520, "no"},
      {R"({"details":null})", false, 520, ""},
      {"not json", false, 520, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ResponseBase response;
    EXPECT_EQ(c.ok, checkForNoErrorMLT(response, parseResponse(c.reply)));
    EXPECT_EQ(c.code, response.code);
    EXPECT_EQ(c.message, response.message);
  }
}

TEST(LiveTrackingReplies, GroupRows) {
  // A group travels as one row for each member, so g5 becomes two rows that repeat gid 5, and g6
  // becomes one.
  fakes::FakeGroup g5{5, "g", {{7, {true, true, true, "2016-03-12 14:30:05.5"}}, {8, {}}}};
  fakes::FakeGroup g6{6, "", {{9, {}}}};
  GroupActionResponse one;
  parseGroupJSON(one, parseResponse(fakes::groupRows({g5})));
  EXPECT_EQ(ActionOk, one.result);
  EXPECT_EQ(5u, one.group.gid);
  EXPECT_EQ("g", one.group.name);
  ASSERT_EQ(2u, one.group.members.size());
  EXPECT_TRUE(one.group.members.at(7).owner);
  // The half second must survive the reading.
  EXPECT_EQ(pt::time_from_string("2016-03-12 14:30:05.5"), one.group.members.at(7).last_state_change);

  GroupActionResponse mixed;
  // The reader for a single group takes its gid from the rows and refuses a second one: members 7
  // and 8 of group 5 are stored, then the row of group 6 makes the result ActionInvalid.
  parseGroupJSON(mixed, parseResponse(fakes::groupRows({g5, g6})));
  EXPECT_EQ(ActionInvalid, mixed.result);
  EXPECT_EQ(2u, mixed.group.members.size()); // the rows read before the bad one stay

  GroupsActionResponse many;
  // Group 6 is sent first but comes out second, so the groups are ordered by gid and not by
  // arrival.
  parseGroupsJSON(many, parseResponse(fakes::groupRows({g6, g5})));
  EXPECT_EQ(ActionOk, many.result);
  ASSERT_EQ(2u, many.groups.size());
  EXPECT_EQ(5u, many.groups[0].gid);
  EXPECT_EQ(6u, many.groups[1].gid);

  // Each text has a single defect: gid 0, uid 0, text in place of a boolean, a "T" between date
  // and time, and an object in place of the array of rows.
  const char* bad[] = {
      R"([{"gid":0,"uid":7,"accepted":true,"owner":true,"active":false,"last_state_change":"2016-03-12 14:30:05"}])",
      R"([{"gid":5,"uid":0,"accepted":true,"owner":true,"active":false,"last_state_change":"2016-03-12 14:30:05"}])",
      R"([{"gid":5,"uid":7,"accepted":"yes","owner":true,"active":false,"last_state_change":"2016-03-12 14:30:05"}])",
      R"([{"gid":5,"uid":7,"accepted":true,"owner":true,"active":false,"last_state_change":"2016-03-12T14:30:05"}])",
      R"({"gid":5})",
  };
  for (const char* reply : bad) {
    SCOPED_TRACE(reply);
    GroupsActionResponse response;
    parseGroupsJSON(response, parseResponse(reply));
    EXPECT_EQ(ActionInvalid, response.result);
    EXPECT_TRUE(response.groups.empty());
  }
  // No rows is a valid answer and not an error; the caller has to look at the gid to see that no
  // group came.
  GroupActionResponse empty;
  parseGroupJSON(empty, parseResponse("[]"));
  EXPECT_EQ(ActionOk, empty.result);
  EXPECT_EQ(InvalidGID, empty.group.gid);
}

TEST(LiveTrackingReplies, TimesInBothForms) {
  // The fraction is left out when it is zero and otherwise written with six digits, so .25 becomes
  // .250000.
  EXPECT_EQ("19700101T000000", isoBasicTime(pt::ptime(boost::gregorian::date(1970, 1, 1))));
  EXPECT_EQ("20160312T143005.250000", isoBasicTime(pt::time_from_string("2016-03-12 14:30:05.25")));
  for (const char* text : {"2016-03-12 14:30:05", "2016-03-12 14:30:05.123456"})
    EXPECT_NO_THROW(parseDelimitedTime(text)) << text;
  // The separator must be a space, a dot needs digits after it, and no zone letter may follow. The
  // last text is what Boost prints for an unset time; it must not be read back as one.
  for (const char* text : {"", "2016-03-12", "2016-03-12T14:30:05", "2016-03-12 14:30:05.", "2016-13-12 14:30:05",
                           "2016-03-12 14:30:05Z", "not-a-date-time"})
    EXPECT_THROW(parseDelimitedTime(text), std::invalid_argument) << text;
}

TEST(LiveTrackingReplies, PositionRows) {
  // The two times differ by years, so a reader that took one for the other would fail the addedAt
  // check.
  const std::vector<PositionRow> rows = parsePositionRows(parseResponse(fakes::positionRows(
      {{9, "2016-03-12 14:30:09", "2026-01-01 00:00:01", 47.5, 11.25, 900}})));
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(9u, rows[0].uid);
  // 47.5 has an exact binary form, so the float can be compared without a tolerance.
  EXPECT_EQ(47.5f, rows[0].latitude);
  EXPECT_EQ(pt::time_from_string("2026-01-01 00:00:01"), rows[0].addedAt);
  // The exception's type is left open here, unlike for the times above, where
  // std::invalid_argument is required.
  EXPECT_ANY_THROW(parsePositionRows(parseResponse(R"([{"timestamp":"x","added_at":"y","uid":1}])")));
  EXPECT_ANY_THROW(parsePositionRows(parseResponse(R"({"uid":1})")));
}

} // namespace

namespace {

TEST(Rollback, RunsItsActionOnceUnlessDismissed) {
  int runs = 0;
  { server_communication::Rollback undo([&] { ++runs; }); }
  // The inner braces end the object's life, and its destructor runs the action. In the second
  // block dismissed is set before that, so the count stays at 1.
  EXPECT_EQ(1, runs);
  {
    server_communication::Rollback undo([&] { ++runs; });
    undo.dismissed = true;
  }
  EXPECT_EQ(1, runs);
}

} // namespace
