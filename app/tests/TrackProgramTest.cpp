// The real program on the sample region under Xvfb with a walk across the
// massif: a GPX file imported through the track manager is drawn on the
// terrain, a click on its line picks it, and it is exported as a shapefile
// and as GPX, both of which OGR reads back with the walk's points.

#include "ProgramFixture.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <boost/filesystem/operations.hpp>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using programrun::Process;
using programrun::kSampleConfiguration;
using testsupport::readFile;

namespace {

// From the south-west foot over the summit (37.5775 N 105.4856 W) to the
// north-east.
std::vector<std::array<double, 3>> walk() {
  std::vector<std::array<double, 3>> points;
  for (int i = 0; i <= 40; ++i) {
    const double t = i / 40.0;
    points.push_back({37.55 + 0.055 * t, -105.52 + 0.069 * t, 3000.0 + 20.0 * i});
  }
  return points;
}

std::string gpx(const std::vector<std::array<double, 3>>& points) {
  std::ostringstream out;
  out.precision(10);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Across the massif</name><trkseg>\n";
  for (const auto& p : points)
    out << "<trkpt lat=\"" << p[0] << "\" lon=\"" << p[1] << "\"><ele>" << p[2] << "</ele></trkpt>\n";
  out << "</trkseg></trk>\n</gpx>\n";
  return out.str();
}

bool trackColour(const QColor& c) { return c.red() > 120 && c.green() < 90 && c.blue() > 150; }

long trackPixels(const QImage& picture) { return programrun::pixelsOf(picture, trackColour); }

// How far (pixels) the track pixel nearest to the middle of the picture
// lies from it; -1 without any.
double trackDistanceFromMiddle(const QImage& picture) {
  const double mx = picture.width() / 2.0, my = picture.height() / 2.0;
  double best = -1;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (trackColour(picture.pixelColor(x, y))) {
        const double d = std::hypot(x + 0.5 - mx, y + 0.5 - my);
        if (best < 0 || d < best)
          best = d;
      }
  return best;
}

struct DatasetCloser {
  void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};

// Every point of the vector file's lines, or of its track points, in order.
std::vector<std::array<double, 3>> readBack(const std::string& path, const char* layerName) {
  GDALAllRegister();
  std::unique_ptr<GDALDataset, DatasetCloser> dataset(static_cast<GDALDataset*>(
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
  std::vector<std::array<double, 3>> points;
  if (!dataset)
    return points;
  OGRLayer* layer = layerName ? dataset->GetLayerByName(layerName) : dataset->GetLayer(0);
  if (!layer)
    return points;
  layer->ResetReading();
  while (OGRFeature* feature = layer->GetNextFeature()) {
    const OGRGeometry* geometry = feature->GetGeometryRef();
    if (geometry && wkbFlatten(geometry->getGeometryType()) == wkbLineString) {
      const OGRLineString* line = geometry->toLineString();
      for (int i = 0; i < line->getNumPoints(); ++i)
        points.push_back({line->getY(i), line->getX(i), line->getZ(i)});
    } else if (geometry && wkbFlatten(geometry->getGeometryType()) == wkbPoint) {
      const OGRPoint* point = geometry->toPoint();
      points.push_back({point->getY(), point->getX(), feature->GetFieldAsDouble("ele")});
    }
    OGRFeature::DestroyFeature(feature);
  }
  return points;
}

class TrackProgramTest : public programrun::ProgramFixture {
protected:
  // The sample without its start region; with the region index 1 it starts
  // at its summit place, the view from which the walk's figures below were
  // judged.
  std::string sampleAtItsSummitPlace() {
    const fs::path folder = m_env.dir() / "sample";
    fs::create_directories(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(programrun::kSample))
      if (fs::is_regular_file(entry.path()) && entry.path().filename() != "korvane-sample.ini")
        fs::create_symlink(entry.path(), folder / entry.path().filename());
    m_env.dir().write("sample/korvane-sample.ini",
                      std::regex_replace(readFile(kSampleConfiguration), std::regex("DEFAULT_REGION *=[^\n]*\n"), ""));
    return (folder / "korvane-sample.ini").string();
  }
};

TEST_F(TrackProgramTest, AWalkAcrossTheMassifIsDrawnPickedAndExported) {
  m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
  const std::vector<std::array<double, 3>> points = walk();
  const fs::path file = m_env.dir().write("walk.gpx", gpx(points));
  const fs::path without = m_env.dir() / "without.png", with = m_env.dir() / "with.png",
                 shapefile = m_env.dir() / "walk.shp", gpxOut = m_env.dir() / "walk-out.gpx",
                 near = m_env.dir() / "near.png", last = m_env.dir() / "last.png";
  // The near view looks at the walk's eleventh point from 800 m.
  const std::array<double, 3>& nearPoint = points[10];
  std::ostringstream flight;
  flight.precision(10);
  flight << "flyto:" << nearPoint[0] << ":" << nearPoint[1] << ":800";
  m_env.setVariable("KORVANE_TEST_VIEWER_STEPS",
                    "wait:1500,grab:" + without.string() + ",track:" + file.string() + ",wait:1000,grab:" + with.string() +
                        ",click:track,export:" + shapefile.string() + ",export:" + gpxOut.string() + "," +
                        flight.str() + ",grab:" + near.string());
  m_env.setVariable("KORVANE_TEST_VIEWER_GRAB", last.string());
  m_env.setVariable("KORVANE_TEST_VIEWER_CLOSE", std::string("1"));
  Process korvane(KORVANE_PROGRAM,
                  {"--offline", "--configuration-file", sampleAtItsSummitPlace(), "--region-index", "1"}, start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: grabbed " + last.string(), 120000)) << viewerReport();
  EXPECT_EQ(korvane.wait(), 0) << log();

  // Drawn: the track's colour is on the terrain only once it is imported.
  EXPECT_NE(at("viewer test: track 'Across the massif' imported with "), std::string::npos) << log();
  const QImage before(QString::fromStdString(without.string()));
  const QImage after(QString::fromStdString(with.string()));
  ASSERT_FALSE(before.isNull());
  ASSERT_FALSE(after.isNull());
  // From the start view the walk is kilometres away: its 2 m line keeps
  // a width of a pixel or so and is not swallowed by the coarser terrain
  // drawn there. Drawn at its normal size and depth, about 130 pixels of it
  // showed, in pieces; now about 850.
  EXPECT_EQ(trackPixels(before), 0);
  EXPECT_GE(trackPixels(after), 500) << "the walk is hidden in the terrain";

  // Picked by a click on its line.
  EXPECT_NE(at("viewer test: picked track 'Across the massif'"), std::string::npos) << log();

  // Near by it is drawn on the ground: at the view's middle, which the
  // flight put on the walk's point. The middle is read back from the depth
  // of the terrain drawn at that moment, which moves it by some metres as
  // the terrain refines; a flight elsewhere misses by far more.
  const std::size_t centreAt = at("viewer test: view centre after the fly-to: ");
  ASSERT_NE(centreAt, std::string::npos) << log();
  std::istringstream centre(log().substr(centreAt + std::strlen("viewer test: view centre after the fly-to: ")));
  double lat = 0, lon = 0;
  ASSERT_TRUE(centre >> lat >> lon) << log();
  EXPECT_NEAR(lat, nearPoint[0], 3e-4);
  EXPECT_NEAR(lon, nearPoint[1], 3e-4);
  const QImage nearView(QString::fromStdString(near.string()));
  ASSERT_FALSE(nearView.isNull());
  EXPECT_GE(trackPixels(nearView), 300);
  const double offset = trackDistanceFromMiddle(nearView);
  EXPECT_GE(offset, 0.0);
  EXPECT_LE(offset, 4.0) << "the walk is not drawn where it lies";

  // Exported twice, and read back with the walk's points.
  EXPECT_NE(at("viewer test: export to " + shapefile.string() + " written"), std::string::npos) << log();
  EXPECT_NE(at("viewer test: export to " + gpxOut.string() + " written"), std::string::npos) << log();
  for (const auto& read : {readBack(shapefile.string(), nullptr), readBack(gpxOut.string(), "track_points")}) {
    ASSERT_EQ(read.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_NEAR(read[i][0], points[i][0], 1e-5);
      EXPECT_NEAR(read[i][1], points[i][1], 1e-5);
      EXPECT_NEAR(read[i][2], points[i][2], 0.01);
    }
  }
}

} // namespace
