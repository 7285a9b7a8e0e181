// Our GPX against GDAL's GPX driver: files GDAL writes import with their
// points, segments and times, and OGR reads our exports back with the same
// points, heights and names.

#include "engine/tracks/gpx/GpxExport.h"
#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include "tests/support/TestEnvironment.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

namespace pt = boost::posix_time;

namespace {

// Lets a unique_ptr own a dataset through GDALClose. Closing also completes what a writing driver
// still holds, so the end of a Dataset's scope decides when a file is finished. unique_ptr does
// not call the deleter for a null pointer, so a failed open needs no special case.
struct DatasetCloser {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// Gives an empty Dataset when GDAL cannot open the path, which the callers assert on. Registering
// the drivers again on a later call does no harm.
Dataset openVector(const std::string& path) {
  GDALAllRegister();
  return Dataset(static_cast<GDALDataset*>(
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
}

// Opened as binary so that line endings reach the import as GDAL wrote them.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One row of the file GDAL writes. Track and segment count from 0; the time is kept as whole
// seconds and milliseconds after 10:15:00, so the expected ptime is built from integers and not
// from a rounded float.
struct Point {
  int track, segment;
  double lat, lon, ele;
  int second, millis;
};

// Members are constructed in the order declared and destroyed in reverse. The manager is built
// from config and geo, so both must stay above it.
class GpxOgr : public ::testing::Test {
protected:
  testsupport::TestEnvironment env;
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  tracktest::TestTrackManager manager{config.service, geo.geo};
};

} // namespace

TEST_F(GpxOgr, FilesWrittenByGdalImportWithTheirTimes) {
  const std::string path = (env.dir() / "gdal.gpx").string();
  const Point points[] = {
      {0, 0, 46.5, 8.25, 1500.5, 0, 0},   {0, 0, 46.501, 8.251, 1490.0, 1, 250},
      {0, 1, 46.502, 8.252, 1480.0, 5, 0}, {1, 0, 47.0, 9.0, 700.0, 9, 500},
  };
  {
    // The block ends the dataset's life before slurp reads the path: the GPX driver writes the
    // closing tags when the dataset is closed, and an unclosed file would be no complete XML.
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPX");
    ASSERT_NE(driver, nullptr);
    Dataset dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(dataset);
    // The GPX driver takes the kind of element from the layer's name: features of "track_points"
    // become trkpt elements.
    OGRLayer* layer = dataset->CreateLayer("track_points", nullptr, wkbPoint, nullptr);
    ASSERT_NE(layer, nullptr);
    for (const Point& p : points) {
      OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
      // These two fields tell the driver where a new trk or trkseg begins, so the rows must be
      // sorted by them. The four rows give a first track with segments of two and one points and a
      // second track with one point.
      feature->SetField("track_fid", p.track);
      feature->SetField("track_seg_id", p.segment);
      feature->SetField("track_name", p.track == 0 ? "Ridge & valley" : "Second");
      feature->SetField("ele", p.ele);
      // The seconds carry the milliseconds as a fraction, so 1 s and 250 ms are passed as 1.25.
      // The closing 100 is GDAL's time zone flag for UTC.
      feature->SetField("time", 2015, 1, 1, 10, 15, static_cast<float>(p.second + p.millis / 1000.0), 100);
      // OGR points take x before y, which puts the longitude first.
      OGRPoint point(p.lon, p.lat);
      // SetGeometry copies the point, so a local one will do.
      feature->SetGeometry(&point);
      ASSERT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
      OGRFeature::DestroyFeature(feature);
    }
  }
  const std::vector<int> ids = manager.importGPXTrack(slurp(path), {});
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(manager.getName(ids[0]), "Ridge & valley");
  EXPECT_EQ(manager.getName(ids[1]), "Second");
  const pt::ptime base = pt::time_from_string("2015-01-01 10:15:00");
  // The next sample index of each track. The index runs on across segments: the third point of
  // track 0 lies in its second segment and is asked for as 2.
  unsigned n[2] = {0, 0};
  for (const Point& p : points) {
    SCOPED_TRACE(n[p.track]);
    float lat, lon, height, accuracy;
    pt::ptime time;
    manager.calculateLatLonHeight(ids[p.track], n[p.track]++, lat, lon, height, accuracy, time);
    EXPECT_FLOAT_EQ(lat, static_cast<float>(p.lat));
    EXPECT_FLOAT_EQ(lon, static_cast<float>(p.lon));
    EXPECT_FLOAT_EQ(height, static_cast<float>(p.ele));
    EXPECT_EQ(time, base + pt::seconds(p.second) + pt::milliseconds(p.millis));
  }
  EXPECT_EQ(manager.getTrack(ids[0])->getTrackSegmentCount(), 2u);
}

TEST_F(GpxOgr, OgrReadsOurExportsWithTheSamePointsAndNames) {
  const int id = manager.createTrack("", false);
  const pt::ptime t = pt::time_from_string("2015-01-01 10:15:00");
  // The first flag after the time begins a new segment. It is set on the first and third samples,
  // which is why the table below expects the third in segment 1.
  manager.addSample(id, 46.5f, 8.25f, 1500.0f, 3.0f, t, true, false, false, false);
  manager.addSample(id, 46.50125f, 8.25125f, 1490.0f, 3.0f, t + pt::seconds(2), false, false, false, false);
  manager.addSample(id, 46.6f, 8.3f, 1400.0f, 3.0f, t + pt::seconds(9), true, false, false, false);
  manager.setName(id, "Ridge & valley");

  GpxExport builder("Korvane");
  GpxTrackSegmentExport segment = builder.createTrack("Member").createSegment();
  segment.addPoint(46.5, 8.25, 1500.0f, t).addPoint(46.6, 8.3, 1400.0f, t + pt::seconds(2));

  const std::string exported = (env.dir() / "export.gpx").string();
  const std::string built = (env.dir() / "builder.gpx").string();
  {
    // The stream has to be closed before OGR opens the path, or buffered text could still be
    // missing from the file.
    std::ofstream out(exported, std::ios::binary);
    out << manager.exportGPXTrack(id, false);
  }
  builder.saveFile(built);

  const struct {
    std::string path;
    std::string name;
    std::vector<std::array<double, 4>> points; // segment, lat, lon, ele
  } files[] = {
      {exported, "Ridge & valley", {{0, 46.5, 8.25, 1500}, {0, 46.50125, 8.25125, 1490}, {1, 46.6, 8.3, 1400}}},
      {built, "Member", {{0, 46.5, 8.25, 1500}, {0, 46.6, 8.3, 1400}}},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.path);
    CPLPushErrorHandler(CPLQuietErrorHandler); // our basic ISO times are no xsd:dateTime to OGR
    Dataset dataset = openVector(file.path);
    ASSERT_TRUE(dataset);
    OGRLayer* tracks = dataset->GetLayerByName("tracks");
    ASSERT_NE(tracks, nullptr);
    // GetNextFeature hands the feature over to the caller, hence the unique_ptr.
    std::unique_ptr<OGRFeature> track(tracks->GetNextFeature());
    ASSERT_TRUE(track);
    EXPECT_EQ(std::string(track->GetFieldAsString("name")), file.name);
    OGRLayer* layer = dataset->GetLayerByName("track_points");
    ASSERT_NE(layer, nullptr);
    std::size_t i = 0;
    for (auto& feature : *layer) {
      ASSERT_LT(i, file.points.size());
      const auto& expected = file.points[i++];
      const OGRPoint* point = feature->GetGeometryRef()->toPoint();
      EXPECT_EQ(feature->GetFieldAsInteger("track_seg_id"), static_cast<int>(expected[0]));
      // Latitude is y and longitude x. The tolerance covers the float the manager's samples hold:
      // near 46 neighbouring floats lie about 0.000004 degrees apart.
      EXPECT_NEAR(point->getY(), expected[1], 1e-5);
      EXPECT_NEAR(point->getX(), expected[2], 1e-5);
      EXPECT_DOUBLE_EQ(feature->GetFieldAsDouble("ele"), expected[3]);
    }
    // The assertion inside the loop catches a point too many, this one a point too few.
    EXPECT_EQ(i, file.points.size());
    CPLPopErrorHandler();
  }
}

// The files a person exports are read by GDAL without a complaint: times as
// xsd:dateTime in UTC and the GPX namespace; the creator is the same as the
// server's form names. Our import reads them back, as it still reads the
// basic times of the plain form.
TEST_F(GpxOgr, OgrReadsTheTimesOfOurFiles) {
  const int id = manager.createTrack("along the ridge", false);
  const pt::ptime t = pt::time_from_string("2026-07-01 08:00:00");
  manager.addSample(id, 37.56f, -105.51f, 3500.0f, 3.0f, t, true, false, false, false);
  // 60250 ms carry over into the minutes: the text must show 08:01:00.25, with the fraction's
  // trailing zeros left off.
  manager.addSample(id, 37.561f, -105.509f, 3620.0f, 3.0f, t + pt::milliseconds(60250), false, false, false, false);
  manager.addSample(id, 37.562f, -105.508f, 4230.0f, 3.0f, t + pt::seconds(120), true, false, false, false);
  manager.setName(id, "Walk");
  manager.setComment(id, "windy");
  manager.setRegion(id, "Blanca");
  // An import without identities otherwise marks its tracks as UserTracking, so the origin
  // compared at the end can only have come from the document.
  manager.setOrigin(id, TrackManagerAPI::OriginGPXImport);

  GpxExport builder("Brenko Viewer von 3D Altiplex", GpxForm::Standard);
  builder.createTrack("Member").createSegment().addPoint(37.56, -105.51, 3500.0f, t).addPoint(
      37.561, -105.509, 3620.0f, t + pt::milliseconds(60250));

  const std::string exported = (env.dir() / "walk.gpx").string();
  const std::string built = (env.dir() / "session.gpx").string();
  const std::string text = manager.exportGPXFile(id);
  {
    std::ofstream out(exported, std::ios::binary);
    out << text;
  }
  builder.saveFile(built);
  EXPECT_NE(text.find("xmlns=\"http://www.topografix.com/GPX/1/1\""), std::string::npos);
  EXPECT_NE(text.find("creator=\"3D Trailwise\""), std::string::npos);
  EXPECT_NE(text.find("<time>2026-07-01T08:00:00Z</time>"), std::string::npos);
  EXPECT_NE(text.find("<time>2026-07-01T08:01:00.25Z</time>"), std::string::npos);
  // The schema takes only other namespaces' elements in extensions.
  EXPECT_NE(text.find("xmlns:korvane=\"urn:korvane:gpx:track:1\""), std::string::npos);
  EXPECT_NE(text.find("<korvane:ascent>"), std::string::npos);
  EXPECT_EQ(text.find("<ascent>"), std::string::npos);
  // The server's form stays as it was.
  EXPECT_NE(manager.exportGPXTrack(id, false).find("<time>20260701T080000</time>"), std::string::npos);

  const std::vector<std::array<int, 3>> expected = {{0, 0, 0}, {0, 60, 250}, {1, 120, 0}}; // segment, s, ms
  for (const std::string& path : {exported, built}) {
    SCOPED_TRACE(path);
    // GDAL keeps its last error until it is reset; without this a complaint from earlier calls
    // would count against this file in the CE_None check below.
    CPLErrorReset();
    Dataset dataset = openVector(path);
    ASSERT_TRUE(dataset);
    OGRLayer* layer = dataset->GetLayerByName("track_points");
    ASSERT_NE(layer, nullptr);
    std::size_t i = 0;
    for (auto& feature : *layer) {
      ASSERT_LT(i, expected.size());
      const int field = feature->GetFieldIndex("time");
      ASSERT_GE(field, 0);
      ASSERT_TRUE(feature->IsFieldSetAndNotNull(field)) << i;
      int year, month, day, hour, minute, zone;
      float second;
      ASSERT_TRUE(feature->GetFieldAsDateTime(field, &year, &month, &day, &hour, &minute, &second, &zone));
      EXPECT_EQ(year, 2026);
      // Compared in whole seconds of the day: the second point gives 8 * 3600 + 60 = 28860, and
      // its quarter second is checked on the next line.
      EXPECT_EQ(hour * 3600 + minute * 60 + static_cast<int>(second), 8 * 3600 + expected[i][1]);
      EXPECT_NEAR(second - std::floor(second), expected[i][2] / 1000.0, 1e-3);
      EXPECT_EQ(zone, 100); // UTC
      if (path == exported) {
        EXPECT_EQ(feature->GetFieldAsInteger("track_seg_id"), expected[i][0]);
      }
      ++i;
    }
    // The builder was given only the first two of the three points.
    EXPECT_EQ(i, path == exported ? 3u : 2u);
    EXPECT_EQ(CPLGetLastErrorType(), CE_None) << CPLGetLastErrorMsg();
  }

  const std::vector<int> back = manager.importGPXTrack(text, {});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(manager.getName(back[0]), "Walk");
  EXPECT_EQ(manager.getComment(back[0]), "windy");
  EXPECT_EQ(manager.getRegion(back[0]), "Blanca");
  EXPECT_EQ(manager.getOrigin(back[0]), TrackManagerAPI::OriginGPXImport);
  EXPECT_EQ(manager.getTrack(back[0])->getTrackSegmentCount(), 2u);
  float lat, lon, height, accuracy;
  pt::ptime time;
  // Sample 1 is the one 60.25 s after the start, so this shows that the fraction of a second
  // survives export and import.
  manager.calculateLatLonHeight(back[0], 1, lat, lon, height, accuracy, time);
  EXPECT_EQ(time, t + pt::milliseconds(60250));
  EXPECT_FLOAT_EQ(height, 3620.0f);
}
