// Seeds of the community client's readers: the replies the loopback fake
// writes, a few refusals, and content-file lists from the record's writer.

#include "Seeds.h"

#include "engine/server/XLContentFile.h"
#include "tests/fakes/CommunityReplies.h"
#include "tests/fakes/TrackNodeReplies.h"

#include <sstream>

namespace seeds {

// Builds the starting inputs of three targets, community_reply, content_file and track_node. For
// the two reply targets a single byte from 0 to 3 goes in front of the text, the same value for
// replies of the same kind, so the byte and the reply have to be changed together. The
// content_file inputs carry no such byte and start with a little-endian record count instead.
// Users, nodes and groups are set up once and then passed to the fakes in several combinations.
void serverSeeds(SeedSet& seeds) {
  const fakes::CommunityUser ann{7, "ann", "", "ann@example.org", "Ann", "Lee", true};
  const fakes::CommunityUser bob{8, "bob \"b\"", "", "", "", "", false};
  const fakes::CommunityUser visitor;
  const std::string json[] = {
      fakes::sessionObject("csrf1", "sid1", "SESS1", ann),
      fakes::sessionObject("csrf2", "sid2", "SSESS5a", bob),
      fakes::sessionObject("anon", "", "SESS1", visitor),
      fakes::userList({ann, bob}),
      fakes::serverInfo(1 << 20),
      fakes::envelope(404, "Not found", "{}"),
      R"({"token":"T","user":{"uid":"abc"}} // trailing comment)",
  };
  // Numbers the seeds json0 to json6 by position, so an entry put in the middle of the array
  // renames those after it. The zero byte is built as string(1, '\0') because a "\0" literal would
  // convert to an empty string.
  int n = 0;
  for (const std::string& reply : json)
    seeds.add("community_reply", "json" + std::to_string(n++), std::string(1, '\0') + reply);
  seeds.add("community_reply", "registered", std::string(1, '\1') + fakes::registrationReply(12));
  seeds.add("community_reply", "refused", std::string(1, '\1') + fakes::registrationRefusal(true, true));
  seeds.add("community_reply", "reset_ok", std::string(1, '\2') + fakes::resetReply("1"));
  seeds.add("community_reply", "reset_unknown",
            std::string(1, '\2') + fakes::resetReply("There is no user with ID 5."));
  seeds.add("community_reply", "upload", std::string(1, '\3') + fakes::uploadReply(42));
  seeds.add("community_reply", "upload_number", std::string(1, '\3') + "[{\"fid\":42}]");

  const server_communication::XLContentFile records[] = {
      {7, "/x", "7", false},
      {0, "/data/track images", "a\"b&c.png", true},
      {4294967295u, "", "", false},
  };
  std::ostringstream list;
  // The count is a literal 3, written as 03 00 00 00, and must be kept equal to the length of
  // records by hand.
  list << u32le(3);
  for (const auto& record : records)
    record.toBinary(list);
  seeds.add("content_file", "three", list.str());
  // The older versions a track file may still hold.
  seeds.add("content_file", "version1", u32le(1) + u32le(7) + "\"name.gpx\"");
  // Node lists and live-tracking replies as the fakes write them.
  fakes::FakeNode track;
  track.nid = 17;
  track.owner = 7;
  track.uuid = "0123abcd-4567-89ef-0123-456789abcdef";
  track.gpxFid = 3;
  track.title = "Ridge \"walk\"";
  track.text = "windy";
  track.fieldType = "Hike";
  track.changed = 1500000000;
  track.images = {4, 5};
  fakes::FakeNode tour = track;
  tour.nid = 18;
  tour.type = "tour";
  tour.sharerUid = 8;
  // Copied from track rather than tour, so the page keeps nid 17 and the list below holds two
  // nodes with the same nid.
  fakes::FakeNode page = track;
  page.type = "page";
  seeds.add("track_node", "nodes", std::string(1, '\0') + fakes::nodeListReply({track, tour, page}));
  seeds.add("track_node", "no_nodes", std::string(1, '\0') + fakes::nodeListReply({}));
  const fakes::FakeGroup g5{5, "g", {{7, {true, true, true, "2016-03-12 14:30:05.5"}}, {8, {}}}};
  const fakes::FakeGroup g6{6, "h", {{9, {true, false, false, "2016-03-13 10:00:00"}}}};
  seeds.add("track_node", "group", std::string(1, '\1') + fakes::groupRows({g5}));
  seeds.add("track_node", "refusal", std::string(1, '\1') + fakes::mltRefusal("NOT_LOGGED_IN", "who?"));
  seeds.add("track_node", "groups", std::string(1, '\2') + fakes::groupRows({g5, g6}));
  // The rows are out of time order, 14:30:09 before 14:30:07.25, and only the second has a
  // fraction of a second.
  seeds.add("track_node", "positions",
            std::string(1, '\3') + fakes::positionRows({{9, "2016-03-12 14:30:09", "2026-01-01 00:00:01", 47.5, 11.25, 900},
                                                        {4, "2016-03-12 14:30:07.25", "2026-01-01 00:00:02", 1, 2, 3}}));
  seeds.add("content_file", "version2", u32le(1) + u32le(0xffffffffu) + u32le(2) + u32le(9) + "\"n\"1");
}

} // namespace seeds
