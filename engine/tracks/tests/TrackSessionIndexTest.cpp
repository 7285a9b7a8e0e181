/*
 * Checks how a track's session number is found and how an index groups tracks by session. The
 * first test needs no index, as the number comes from the track's origin and description alone.
 * The second drives one index through joins and removals, so its expectations depend on every
 * update before them.
 */
#include "engine/tracks/live/TrackSessionIndex.h"
#include "engine/tracks/model/TrackKeys.h"
#include "engine/tracks/model/TrackLog.h"

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <set>
#include <string>
#include <vector>

TEST(TrackSessionIndex, ATrackBelongsToTheSessionItsDescriptionNamesOnlyAsASessionTrack) {
  struct Case {
    std::string origin;
    std::string description;
    boost::optional<unsigned> session;
  };
  // Session 0 is valid, so a track without a session must give none, not zero.
  const Case cases[] = {
      {trackKeys::OriginMLTSession, "42", 42u},
      {trackKeys::OriginMLTSession, "0", 0u},
      {trackKeys::OriginMLTSession, "walk", boost::none},
      {trackKeys::OriginMLTSession, "", boost::none},
      {trackKeys::OriginUserTracking, "42", boost::none},
      {trackKeys::OriginShared, "7", boost::none},
  };
  for (const Case& c : cases) {
    TrackLog track(c.description, false);
    track.setOrigin(c.origin);
    EXPECT_EQ(TrackSessionIndex::sessionOf(track), c.session) << c.origin << " " << c.description;
  }
}

TEST(TrackSessionIndex, KeepsTracksInTheOrderTheyJoinedAndDropsEmptySessions) {
  TrackSessionIndex index;
  // Arguments are track, session, and whether the track joins or leaves.
  index.update(5, 1, true);
  index.update(3, 1, true);
  index.update(9, 2, true);
  // Joining again moves a track to the end instead of listing it twice.
  index.update(5, 1, true);
  EXPECT_EQ(index.tracks(1), (std::vector<int>{3, 5}));
  EXPECT_EQ(index.sessions(), (std::set<unsigned>{1, 2}));
  index.update(9, 2, false);
  // Taking out a track the session lacks changes nothing.
  index.update(4, 1, false);
  // Track 9 was alone in session 2, so its removal ended that session.
  EXPECT_EQ(index.sessions(), (std::set<unsigned>{1}));
  EXPECT_TRUE(index.tracks(2).empty());
  EXPECT_EQ(index.tracks(1), (std::vector<int>{3, 5}));
  index.clear();
  EXPECT_TRUE(index.sessions().empty());
  EXPECT_TRUE(index.tracks(1).empty());
}
