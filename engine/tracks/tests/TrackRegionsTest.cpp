// The regions that contain a track, and tracks cut from a track.

#include "engine/tracks/tests/RegionsFake.h"
#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/TerrainUtils.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <vector>

namespace pt = boost::posix_time;
using tracktest::TestTrackManager;

namespace {

// Runs a test track manager through finding the regions that contain a track and cutting a new
// track out of an old one. track() puts a sample's index into its latitude, so a test can read
// back from a height query or from a cut track which source samples were used. The region tests
// fill two parallel vectors of the fake, where the position is the region's index. The manager is
// built from geo and config and has to be declared after them.
class TrackRegions : public ::testing::Test {
protected:
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  TestTrackManager manager{config.service, geo.geo};
  tracktest::RegionsFake regions;

  // Samples 0.0001 degree apart northwards from 47 N 9 E, one segment
  // break before each index in breaks.
  int track(unsigned n, std::vector<unsigned> breaks = {}) {
    const int id = manager.createTrack("the source", false);
    const pt::ptime t0 = pt::time_from_string("2024-03-01 08:00:00");
    for (unsigned j = 0; j < n; ++j) {
      // Sample 0 opens the first segment whatever breaks holds; breaks = {4} with ten samples
      // gives the segments 0 to 3 and 4 to 9.
      const bool newSegment = j == 0 || std::find(breaks.begin(), breaks.end(), j) != breaks.end();
      manager.addSample(id, latOf(j), 9.0f, 400.0f + j, 5.0f, t0 + pt::seconds(j), newSegment, false, false,
                        false);
    }
    return id;
  }
  static float latOf(unsigned j) { return 47.0f + 0.0001f * static_cast<float>(j); }

  void addRegion(const Vector3<double>& centre, double halfAxis, std::vector<Vector2<int>> tiles) {
    CollisionEllipsoid ellipsoid(false, 0.0, 0, 0, 0);
    ellipsoid.init(centre, {halfAxis, halfAxis, halfAxis}, {0, 0, 0});
    regions.ellipsoids.push_back(ellipsoid);
    regions.tiles.push_back(std::move(tiles));
  }

  // The samples of a track as their index in the source, per segment.
  std::vector<std::vector<unsigned>> segmentsOf(int id) {
    std::vector<std::vector<unsigned>> out;
    const TrackLog* t = manager.getTrack(id);
    for (unsigned s = 0; s < t->getTrackSegmentCount(); ++s) {
      out.emplace_back();
      // Undoes latOf(): 47.0003 gives about 3. Rounding is needed because a float near 47 moves in
      // steps of about 0.000004.
      for (unsigned i = 0; i < t->getTrackSegment(s)->getSampleCount(); ++i)
        out.back().push_back(
            static_cast<unsigned>(std::lround((t->getTrackSegment(s)->getTrackSample(i).latitude - 47.0f) / 0.0001f)));
    }
    return out;
  }
};

} // namespace

TEST_F(TrackRegions, AboutEightSamplesAreVisited) {
  std::vector<float> visited;
  const struct {
    unsigned n;
    std::vector<unsigned> expected;
  } cases[] = {
      {1, {0}}, {5, {0, 1, 2, 3, 4}}, {16, {0, 2, 4, 6, 8, 10, 12, 14}},
      {100, {0, 12, 24, 36, 48, 60, 72, 84, 96}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const int id = track(c.n);
    std::vector<unsigned> seen;
    // The terrain is asked for its height at the samples visited, so the latitudes seen here tell
    // which ones they were. A track of 16 has step 2 and 8 visits; one of 100 has step 12 and 9
    // visits, the last at 96.
    geo.collision->field->height = [&](float lat, float) {
      seen.push_back(static_cast<unsigned>(std::lround((lat - 47.0f) / 0.0001f)));
      return 500.0f;
    };
    manager.getContainingRegions(id, regions);
    EXPECT_EQ(seen, c.expected);
    // The recording function refers to seen, which ends with this round, so it is replaced before
    // the next track is made.
    geo.collision->field->height = [](float, float) { return 500.0f; };
  }
  // A track without samples lies in no region, while an unknown id is an error.
  EXPECT_TRUE(manager.getContainingRegions(manager.createTrack("", false), regions).empty());
  EXPECT_THROW(manager.getContainingRegions(12345, regions), std::invalid_argument);
}

TEST_F(TrackRegions, RegionsAreRankedByDepthAndSharedTiles) {
  // Every sample at one point: 500 m of terrain there.
  const int id = manager.createTrack("", false);
  for (int i = 0; i < 4; ++i)
    manager.addSample(id, 47.0f, 9.0f, 0.0f, 5.0f, pt::time_from_string("2024-03-01 08:00:00") + pt::seconds(i),
                      i == 0, false, false, false);
  const Vector3<double> centre = trDatum::defaultDatum().toCartesian(GeodCoordT<double>(47.0f, 9.0f), 500.0);
  int x = 0, y = 0;
  ASSERT_TRUE(TerrainUtils::LatLonToTile(47.0f, 9.0f, x, y));
  // The track's tiles in file order, not sorted, with strangers.
  const std::vector<Vector2<int>> all = {{x + 40, y - 40}, {x, y}, {x + 4000, y}, {x - 40, y + 40},
                                         {x + 40, y + 40}, {x - 40, y - 40}, {x - 4000, y}};
  addRegion(centre, 50000.0, all);                                 // 0: score 0
  addRegion(centre, 50000.0, {{x, y}, {x + 40, y + 40}});           // 1: 2 of 5 tiles, score 3
  addRegion(centre + Vector3<double>(0, 0, 200000.0), 50000.0, all); // 2: far outside
  addRegion(centre, 50000.0, all);                                 // 3: ties with 0
  addRegion(centre, 50000.0, {{x, y}});                            // 4: 1 of 5 tiles is too few
  addRegion(centre, 50000.0, {{x, y}, {x + 40, y + 40}});           // 5: ties with 1
  // Scores 0, 0, 3, 3, with the lower index first among equals.
  EXPECT_EQ(manager.getContainingRegions(id, regions), (std::vector<unsigned>{0, 3, 1, 5}));
}

TEST_F(TrackRegions, CutTrackTable) {
  using Segments = std::vector<std::vector<unsigned>>;
  // The source has the segments 0 to 3 and 4 to 9. A range includes both its ends and keeps the
  // source's break, so 3 to 5 gives {3} and {4, 5}. An end that comes before any start selects
  // from the track's beginning, and a start without an end runs to its last sample. With no marks
  // at all, keepInside chooses between the whole track and nothing.
  const struct {
    const char* what;
    std::vector<unsigned> from, to;
    bool keepInside;
    Segments expected;
  } cases[] = {
      {"one range", {3}, {5}, true, {{3}, {4, 5}}},
      {"around one range", {3}, {5}, false, {{0, 1, 2}, {6, 7, 8, 9}}},
      {"first and last index dropped", {0, 5}, {9}, true, {{5, 6, 7, 8, 9}}},
      {"repeated indices", {3, 3}, {5, 5}, true, {{3}, {4, 5}}},
      {"start without end", {7}, {}, true, {{7, 8, 9}}},
      {"end before any start", {6}, {1}, true, {{0, 1}, {6, 7, 8, 9}}},
      {"two ranges", {1, 6}, {2, 7}, true, {{1, 2}, {6, 7}}},
      {"nothing selected", {}, {}, false, {}},
      {"everything", {}, {}, true, {{0, 1, 2, 3}, {4, 5, 6, 7, 8, 9}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int source = track(10, {4});
    const int cut = manager.cutTrack(source, c.from, c.to, "the cut", c.keepInside);
    ASSERT_NE(cut, source);
    EXPECT_EQ(segmentsOf(cut), c.expected);
  }
}

TEST_F(TrackRegions, CutTrackCopiesTheSourcesMetadata) {
  const int source = track(10);
  manager.setName(source, "source name");
  manager.setComment(source, "a comment");
  manager.setRegion(source, "Alps");
  manager.setType(source, TrackManagerAPI::TypeHike);
  manager.setAuthor(source, "anna");
  manager.setOrigin(source, TrackManagerAPI::OriginGPXImport);
  // A date in the past, so that a copied time differs from the time of the cut.
  manager.getTrack(source)->setCreationTime(pt::time_from_string("2020-01-01 00:00:00"));
  // Taken after the setters, so that stores they cause are not counted for the cut.
  const int storesBefore = manager.stores;
  const int cut = manager.cutTrack(source, {2}, {4}, "the cut", true);
  EXPECT_EQ(manager.getName(cut), "the cut");
  // The description is the text track() gave to createTrack, not the name set later.
  EXPECT_EQ(manager.getTrack(cut)->getDescription(), "the source");
  EXPECT_EQ(manager.getComment(cut), "a comment");
  EXPECT_EQ(manager.getRegion(cut), "Alps");
  EXPECT_EQ(manager.getType(cut), TrackManagerAPI::TypeHike);
  EXPECT_EQ(manager.getCreationTime(cut), pt::time_from_string("2020-01-01 00:00:00"));
  // Author and origin are not carried over: the cut has an empty author and counts as the user's
  // own tracking.
  EXPECT_EQ(manager.getAuthor(cut), "");
  EXPECT_EQ(manager.getOrigin(cut), TrackManagerAPI::OriginUserTracking);
  EXPECT_NE(manager.getUuid(cut), manager.getUuid(source));
  EXPECT_EQ(manager.stores - storesBefore, 1); // once, complete
  EXPECT_THROW(manager.cutTrack(12345, {}, {}, "x", true), std::invalid_argument);
}
