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
#include <cstdlib>
#include <memory>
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

long trackPixels(const QImage& picture) {
  long n = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (trackColour(picture.pixelColor(x, y)))
        ++n;
  return n;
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

class TrackProgramTest : public programrun::ProgramFixture {};

TEST_F(TrackProgramTest, AWalkAcrossTheMassifIsDrawnPickedAndExported) {
  m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
  const std::vector<std::array<double, 3>> points = walk();
  const fs::path file = m_env.dir().write("walk.gpx", gpx(points));
  const fs::path without = m_env.dir() / "without.png", with = m_env.dir() / "with.png",
                 shapefile = m_env.dir() / "walk.shp", gpxOut = m_env.dir() / "walk-out.gpx",
                 last = m_env.dir() / "last.png";
  m_env.setVariable("KORVANE_TEST_VIEWER_STEPS",
                    "wait:1500,grab:" + without.string() + ",track:" + file.string() + ",grab:" + with.string() +
                        ",click:track,export:" + shapefile.string() + ",export:" + gpxOut.string());
  m_env.setVariable("KORVANE_TEST_VIEWER_GRAB", last.string());
  m_env.setVariable("KORVANE_TEST_VIEWER_CLOSE", std::string("1"));
  Process korvane(KORVANE_PROGRAM, {"--offline", "--configuration-file", kSampleConfiguration}, start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: grabbed " + last.string(), 120000)) << log();
  EXPECT_EQ(korvane.wait(30000), 0) << log();

  // Drawn: the track's colour is on the terrain only once it is imported.
  EXPECT_NE(at("viewer test: track 'Across the massif' imported with "), std::string::npos) << log();
  const QImage before(QString::fromStdString(without.string()));
  const QImage after(QString::fromStdString(with.string()));
  ASSERT_FALSE(before.isNull());
  ASSERT_FALSE(after.isNull());
  // The line is drawn in the import colour but mostly hidden in the terrain
  // from this far view (a few pixels of it show), so only its presence is
  // judged here.
  EXPECT_EQ(trackPixels(before), 0);
  EXPECT_GE(trackPixels(after), 3) << "the walk is not drawn";

  // Picked by a click on its line.
  EXPECT_NE(at("viewer test: picked track 'Across the massif'"), std::string::npos) << log();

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
