// Which heights a track's figures use: the walk's own as its file gives
// them, through the elevation filter, so one high sample neither becomes the
// highest point nor a climb, in the stored figures and in the GPX extensions
// that go to the server; where the terrain is loaded its heights replace
// them, and the manager says so.

#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

const std::vector<float> kWalk = {3500, 3620, 3580, 3750, 3900, 3880, 4050, 4230, 4200, 4100};
// Seven fixes at 100 m and one at 200 m.
const std::vector<float> kSpike = {100, 100, 100, 100, 100, 100, 100, 200};

// The walk as a GPX file, a point a minute, starting at (lat, lon).
std::string walkGpx(double lat, double lon, const std::vector<float>& heights = kWalk) {
  std::ostringstream gpx;
  gpx << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Walk</name><trkseg>\n";
  for (std::size_t i = 0; i < heights.size(); ++i)
    gpx << "<trkpt lat=\"" << lat + 0.001 * i << "\" lon=\"" << lon + 0.001 * i << "\"><ele>" << heights[i]
        << "</ele><time>2026-07-01T08:" << (i < 10 ? "0" : "") << i << ":00Z</time></trkpt>\n";
  gpx << "</trkseg></trk></gpx>\n";
  return gpx.str();
}

class TrackHeights : public ::testing::Test {
protected:
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  tracktest::TestTrackManager manager{config.service, geo.geo};
};

} // namespace

TEST_F(TrackHeights, OneHighFixIsNeitherTheTopNorAClimb) {
  // The fake terrain covers the Alps only.
  const std::vector<int> ids = manager.importGPXTrack(walkGpx(37.56, -105.51, kSpike), {});
  ASSERT_EQ(ids.size(), 1u);
  const auto expectFiltered = [](const TrackStatistics& figures) {
    EXPECT_FLOAT_EQ(figures.getElevation(false), 100.0f);
    EXPECT_FLOAT_EQ(figures.getElevationMin(false), 100.0f);
    EXPECT_FLOAT_EQ(figures.getElevationMax(false), 100.0f);
    EXPECT_FLOAT_EQ(figures.getElevationUp(false), 0.0f);
    EXPECT_FLOAT_EQ(figures.getElevationDown(false), 0.0f);
    EXPECT_EQ(figures.getNumSamples(), 8u);
  };
  {
    SCOPED_TRACE("stored");
    expectFiltered(manager.getTrackStatisticsCopy(ids[0]));
  }
  EXPECT_FALSE(manager.usesTerrainHeights(ids[0]));
  {
    SCOPED_TRACE("made again from the samples");
    manager.updateTrackStatistics(ids[0]);
    expectFiltered(manager.getTrackStatistics(ids[0]));
  }
  // The document the server gets carries the same figures; the points keep
  // their heights.
  const std::string gpx = manager.exportGPXTrack(ids[0], false);
  EXPECT_NE(gpx.find("<ascent>0</ascent>"), std::string::npos) << gpx;
  EXPECT_NE(gpx.find("<height_max>100</height_max>"), std::string::npos) << gpx;
  EXPECT_NE(gpx.find("<ele>200</ele>"), std::string::npos) << gpx;
  // And so does a file a person exports.
  EXPECT_NE(manager.exportGPXFile(ids[0]).find("height_max>100</"), std::string::npos);
}

TEST_F(TrackHeights, AWalksFiguresLagItsOwnHeightsByTheFilter) {
  const std::vector<int> ids = manager.importGPXTrack(walkGpx(37.56, -105.51), {});
  ASSERT_EQ(ids.size(), 1u);
  const StaticTrackStatistics figures = manager.getTrackStatisticsCopy(ids[0]);
  // The last eight heights without the highest: 3580..4200 without 4230.
  const float last = (3580.0f + 3750 + 3900 + 3880 + 4050 + 4200 + 4100) / 7;
  EXPECT_NEAR(figures.getElevation(false), last, 0.01f);
  EXPECT_FLOAT_EQ(figures.getElevationMin(false), 3500.0f);
  // Still climbing at the end, well below the file's 4230 m top.
  EXPECT_NEAR(figures.getElevationMax(false), last, 0.01f);
  EXPECT_NEAR(figures.getElevationUp(false) - figures.getElevationDown(false), last - 3500.0f, 0.05f);
  EXPECT_EQ(figures.getNumSamples(), kWalk.size());
}

TEST_F(TrackHeights, WhereTheTerrainIsLoadedItsHeightsCountAndTheManagerSaysSo) {
  // The terrain rises 1000 m per degree of latitude from 1000 m at 46 N.
  geo.collision->field->height = [](float lat, float) { return 1000.0f + (lat - 46.0f) * 1000.0f; };
  const std::vector<int> ids = manager.importGPXTrack(walkGpx(46.0, 8.0), {});
  ASSERT_EQ(ids.size(), 1u);
  const StaticTrackStatistics figures = manager.getTrackStatisticsCopy(ids[0]);
  // 1000..1009 m, filtered: the last is the mean of 1002..1008.
  EXPECT_NEAR(figures.getElevationMin(false), 1000.0f, 0.01f);
  EXPECT_NEAR(figures.getElevationMax(false), 1005.0f, 0.01f);
  EXPECT_NEAR(figures.getElevationUp(false), 5.0f, 0.01f);
  EXPECT_TRUE(manager.usesTerrainHeights(ids[0]));
  // The samples keep the file's heights.
  float lat, lon, height, accuracy;
  boost::posix_time::ptime time;
  manager.calculateLatLonHeight(ids[0], 7, lat, lon, height, accuracy, time);
  EXPECT_FLOAT_EQ(height, 4230.0f);
}

namespace {

// A track without heights from latitude `lat0` northwards, a point each
// 0.05 degree; the fake terrain (500 m) ends at latitude 48.
std::string flatGpx(double lat0, int points) {
  std::ostringstream gpx;
  gpx << "<gpx version=\"1.1\"><trk><name>River</name><trkseg>";
  for (int i = 0; i < points; ++i) gpx << "<trkpt lat=\"" << lat0 + 0.05 * i << "\" lon=\"11\"/>";
  gpx << "</trkseg></trk></gpx>";
  return gpx.str();
}

} // namespace

// Where neither the track nor the terrain gives a height the sample has
// none: a river without heights that leaves the model keeps the terrain's
// 500 m as its lowest point, with no descent to 0 m at the model's edge, in
// the running, stored and rebuilt figures and in the profile's range.
TEST_F(TrackHeights, ATrackWithoutHeightsHasNoneOffTheTerrain) {
  const std::vector<int> ids = manager.importGPXTrack(flatGpx(47.6, 16), {});
  ASSERT_EQ(ids.size(), 1u);
  const auto expectTerrainOnly = [](const TrackStatistics& figures) {
    EXPECT_FLOAT_EQ(figures.getElevationMin(false), 500.0f);
    EXPECT_FLOAT_EQ(figures.getElevationMax(false), 500.0f);
    EXPECT_FLOAT_EQ(figures.getElevationDown(false), 0.0f);
    EXPECT_FLOAT_EQ(figures.getElevationUp(false), 0.0f);
    EXPECT_EQ(figures.getNumSamples(), 16u);
    EXPECT_GT(figures.getLength(false), 80000.0f); // fifteen steps of 0.05 degree
  };
  {
    SCOPED_TRACE("stored");
    expectTerrainOnly(manager.getTrackStatisticsCopy(ids[0]));
  }
  EXPECT_TRUE(manager.hasHeights(ids[0]));
  // The figures made again from the samples agree on which have a height.
  manager.updateTrackStatistics(ids[0]);
  EXPECT_TRUE(manager.hasHeights(ids[0]));
  EXPECT_TRUE(manager.usesTerrainHeights(ids[0]));
  float lowest = 0, highest = 0;
  bool terrain = false;
  ASSERT_TRUE(manager.getProfileHeightRange(ids[0], lowest, highest, terrain));
  EXPECT_TRUE(terrain);
  EXPECT_FLOAT_EQ(lowest, 500.0f);
  EXPECT_FLOAT_EQ(highest, 500.0f);

  // Wholly off the model: no height at all, and no profile range.
  const std::vector<int> off = manager.importGPXTrack(flatGpx(10.0, 5), {});
  ASSERT_EQ(off.size(), 1u);
  EXPECT_FALSE(manager.hasHeights(off[0]));
  EXPECT_FALSE(manager.usesTerrainHeights(off[0]));
  EXPECT_FALSE(manager.getProfileHeightRange(off[0], lowest, highest, terrain));
  const StaticTrackStatistics none = manager.getTrackStatisticsCopy(off[0]);
  EXPECT_FLOAT_EQ(none.getElevationDown(false), 0.0f);
  EXPECT_FLOAT_EQ(none.getElevationUp(false), 0.0f);
  EXPECT_GT(none.getLength(false), 10000.0f);

  // A track with heights of its own keeps them off the model, 0 m included.
  const std::vector<float> coast = {40, 20, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<int> own = manager.importGPXTrack(walkGpx(10.0, 11.0, coast), {});
  ASSERT_EQ(own.size(), 1u);
  EXPECT_TRUE(manager.hasHeights(own[0]));
  EXPECT_FLOAT_EQ(manager.getTrackStatisticsCopy(own[0]).getElevationMin(false), 0.0f);
  EXPECT_FLOAT_EQ(manager.getTrackStatisticsCopy(own[0]).getElevationMax(false), 40.0f);
}
