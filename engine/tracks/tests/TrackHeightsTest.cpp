// Which heights a track's figures use: the walk's own as its file gives
// them, unfiltered, so the highest point, the lowest and the climbs are the
// file's; where the terrain is loaded its heights replace them, and the
// manager says so.

#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

const std::vector<float> kWalk = {3500, 3620, 3580, 3750, 3900, 3880, 4050, 4230, 4200, 4100};

// The walk as a GPX file, a point a minute, starting at (lat, lon).
std::string walkGpx(double lat, double lon) {
  std::ostringstream gpx;
  gpx << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Walk</name><trkseg>\n";
  for (std::size_t i = 0; i < kWalk.size(); ++i)
    gpx << "<trkpt lat=\"" << lat + 0.001 * i << "\" lon=\"" << lon + 0.001 * i << "\"><ele>" << kWalk[i]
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

TEST_F(TrackHeights, AWalkOutsideTheTerrainHasItsFilesHeights) {
  // The fake terrain covers the Alps only.
  const std::vector<int> ids = manager.importGPXTrack(walkGpx(37.56, -105.51), {});
  ASSERT_EQ(ids.size(), 1u);
  const StaticTrackStatistics figures = manager.getTrackStatisticsCopy(ids[0]);
  EXPECT_FLOAT_EQ(figures.getElevationMin(false), 3500.0f);
  EXPECT_FLOAT_EQ(figures.getElevationMax(false), 4230.0f);
  EXPECT_FLOAT_EQ(figures.getElevationUp(false), 790.0f);
  EXPECT_FLOAT_EQ(figures.getElevationDown(false), 190.0f);
  EXPECT_FLOAT_EQ(figures.getElevation(false), 4100.0f);
  EXPECT_EQ(figures.getNumSamples(), kWalk.size());
  EXPECT_FALSE(manager.usesTerrainHeights(ids[0]));

  // Made again from the samples, the figures stay the file's.
  manager.updateTrackStatistics(ids[0]);
  EXPECT_FLOAT_EQ(manager.getTrackStatistics(ids[0]).getElevationMax(false), 4230.0f);
}

TEST_F(TrackHeights, WhereTheTerrainIsLoadedItsHeightsCountAndTheManagerSaysSo) {
  // The terrain rises 1000 m per degree of latitude from 1000 m at 46 N.
  geo.collision->field->height = [](float lat, float) { return 1000.0f + (lat - 46.0f) * 1000.0f; };
  const std::vector<int> ids = manager.importGPXTrack(walkGpx(46.0, 8.0), {});
  ASSERT_EQ(ids.size(), 1u);
  const StaticTrackStatistics figures = manager.getTrackStatisticsCopy(ids[0]);
  EXPECT_NEAR(figures.getElevationMin(false), 1000.0f, 0.01f);
  EXPECT_NEAR(figures.getElevationMax(false), 1009.0f, 0.01f);
  EXPECT_NEAR(figures.getElevationUp(false), 9.0f, 0.01f);
  EXPECT_TRUE(manager.usesTerrainHeights(ids[0]));
  // The samples keep the file's heights.
  float lat, lon, height, accuracy;
  boost::posix_time::ptime time;
  manager.calculateLatLonHeight(ids[0], 7, lat, lon, height, accuracy, time);
  EXPECT_FLOAT_EQ(height, 4230.0f);
}
