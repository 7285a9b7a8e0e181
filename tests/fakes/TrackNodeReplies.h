/*
 * Builds JSON reply texts from plain structs that a test fills in. Nodes become objects inside a
 * status envelope, while group memberships and positions become bare arrays of rows. The functions
 * keep no state, and text values go through jsonQuote. The node format writes its numbers as
 * strings, whereas the row formats write them bare, so a reader of these replies meets both forms.
 */
#pragma once
// The node and live-tracking documents the fakes write; the fuzz seeds come
// from here too.

#include "tests/fakes/CommunityReplies.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fakes {

struct FakeNode {
  std::uint64_t nid = 0;
  std::uint32_t owner = 0;
  std::string type = "track";
  std::string uuid; // 36 characters
  std::uint32_t gpxFid = 0;
  std::string title;
  std::string text;
  std::string fieldType;
  int status = 0;
  std::int64_t changed = 0; // seconds since 1970
  std::vector<std::uint32_t> images;
  std::uint32_t sharerUid = 0; // 0: not shared
};

// Scalar values are quoted, numbers included: nid 7 is written as "nid":"7", and images 3 and 4 as
// ["3","4"]. No images gives an empty array, not a missing key.
inline std::string nodeJson(const FakeNode& node) {
  std::string images = "[";
  for (std::size_t i = 0; i < node.images.size(); ++i)
    images += (i ? "," : "") + jsonQuote(std::to_string(node.images[i]));
  images += "]";
  // The two hex escapes in the body's key are the UTF-8 bytes of "ö"; the second ends at the "r",
  // which is not a hex digit.
  std::string json = "{\"type\":" + jsonQuote(node.type) + ",\"nid\":" + jsonQuote(std::to_string(node.nid)) +
                     ",\"field_track_hash\":" + jsonQuote(node.uuid) +
                     ",\"gpx_fid\":" + jsonQuote(std::to_string(node.gpxFid)) + ",\"title\":" + jsonQuote(node.title) +
                     ",\"textk\xc3\xb6rper\":" + jsonQuote(node.text) + ",\"field_type\":" + jsonQuote(node.fieldType) +
                     ",\"status\":" + jsonQuote(std::to_string(node.status)) +
                     ",\"changed\":" + jsonQuote(std::to_string(node.changed)) + ",\"images_fids\":" + images;
  // Zero leaves the key out altogether instead of writing "0", so an unshared node has no
  // sharer_uid.
  if (node.sharerUid)
    json += ",\"sharer_uid\":" + jsonQuote(std::to_string(node.sharerUid));
  return json + "}";
}

// The envelope's status is a bare 200, unlike the quoted status inside each node. No nodes gives
// "nodes":[].
inline std::string nodeListReply(const std::vector<FakeNode>& nodes) {
  std::string list = "[";
  for (std::size_t i = 0; i < nodes.size(); ++i)
    list += (i ? "," : "") + nodeJson(nodes[i]);
  return "{\"status\":200,\"message\":\"OK\",\"data\":{\"nodes\":" + list + "]}}";
}

struct FakeMembership {
  bool accepted = false;
  bool owner = false;
  bool active = false;
  std::string lastStateChange = "2016-03-12 14:30:05";
};

// Members are keyed by uid, so a user appears at most once in a group and rows come out in rising
// uid order.
struct FakeGroup {
  std::uint32_t gid = 0;
  std::string name;
  std::map<std::uint32_t, FakeMembership> members;
};

// Flattens groups to one row per member, repeating gid and name: a group with members 1 and 2
// gives two rows, and one without members leaves no trace.
inline std::string groupRows(const std::vector<FakeGroup>& groups) {
  std::string rows = "[";
  // The flag spans both loops, so commas stay right across group borders and after groups without
  // members.
  bool first = true;
  for (const FakeGroup& group : groups) {
    for (const auto& member : group.members) {
      rows += first ? "" : ",";
      first = false;
      rows += "{\"gid\":" + std::to_string(group.gid) + ",\"name\":" + jsonQuote(group.name) +
              ",\"uid\":" + std::to_string(member.first) +
              ",\"accepted\":" + (member.second.accepted ? "true" : "false") +
              ",\"owner\":" + (member.second.owner ? "true" : "false") +
              ",\"active\":" + (member.second.active ? "true" : "false") +
              ",\"last_state_change\":" + jsonQuote(member.second.lastStateChange) + "}";
    }
  }
  return rows + "]";
}

struct FakePosition {
  std::uint32_t uid = 0;
  std::string timestamp; // "YYYY-MM-DD HH:MM:SS[.f]"
  std::string addedAt;
  double lat = 0, lon = 0, ele = 0;
};

// Coordinates go through std::to_string, which keeps six decimals: 47.5 becomes 47.500000, and
// finer digits are rounded away.
inline std::string positionRows(const std::vector<FakePosition>& positions) {
  std::string rows = "[";
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const FakePosition& p = positions[i];
    // The std::string is needed because two character pointers cannot be added.
    rows += (i ? "," : "") + std::string("{\"timestamp\":") + jsonQuote(p.timestamp) +
            ",\"added_at\":" + jsonQuote(p.addedAt) + ",\"uid\":" + std::to_string(p.uid) +
            ",\"lat\":" + std::to_string(p.lat) + ",\"lon\":" + std::to_string(p.lon) +
            ",\"ele\":" + std::to_string(p.ele) + "}";
  }
  return rows + "]";
}

// Both keys are written even when their texts are empty.
inline std::string mltRefusal(const std::string& details, const std::string& message) {
  return "{\"details\":" + jsonQuote(details) + ",\"message\":" + jsonQuote(message) + "}";
}

} // namespace fakes
