// The snapshot over a region of 51 x 70 km that the dataset builder makes
// here from gentle generated hills (Mesa under Xvfb), seen from high up so
// that large, distant cells fill the picture and cells behind the camera
// are still drawn: not one pixel of background shows through the terrain,
// with texture and without.

#include "SnapshotTestSupport.h"
#include "engine/foundation/config/RenderingOptions.h"
#include "engine/terrain/stage/TerrainSnapshot.h"
#include "tests/support/TestEnvironment.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr int kColumns = 512, kRows = 704;
constexpr double kSpacing = 100, kWest = 300000, kNorth = 5560000;

// 512 x 704 samples 100 m apart in UTM zone 32 near 50 degrees north:
// hills 200 m from crest to trough.
std::string writeHills(const testsupport::TempDir& dir) {
  GDALAllRegister();
  const std::string path = (dir / "hills.tif").string();
  GDALDataset* model = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
      path.c_str(), kColumns, kRows, 1, GDT_Float32, nullptr);
  double gt[6] = {kWest, kSpacing, 0, kNorth, 0, -kSpacing};
  model->SetGeoTransform(gt);
  OGRSpatialReference utm;
  utm.importFromEPSG(32632);
  model->SetSpatialRef(&utm);
  std::vector<float> heights(std::size_t(kColumns) * kRows);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kColumns; ++x)
      heights[std::size_t(y) * kColumns + x] = float(400 + 100 * std::sin(x / 7.0) * std::sin(y / 9.0));
  EXPECT_EQ(model->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, kColumns, kRows, heights.data(), kColumns,
                                              kRows, GDT_Float32, 0, 0, nullptr),
            CE_None);
  GDALClose(model);
  return path;
}

// The region's centre in degrees (latitude, longitude).
std::pair<double, double> centre() {
  OGRSpatialReference utm, geographic;
  utm.importFromEPSG(32632);
  geographic.importFromEPSG(4326);
  geographic.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> toDegrees(
      OGRCreateCoordinateTransformation(&utm, &geographic));
  double x = kWest + kColumns * kSpacing / 2, y = kNorth - kRows * kSpacing / 2;
  EXPECT_TRUE(toDegrees && toDegrees->Transform(1, &x, &y));
  return {y, x};
}

unsigned background(const std::vector<unsigned char>& rgb) {
  unsigned count = 0;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    count += rgb[i] > 240 && rgb[i + 1] < 15 && rgb[i + 2] > 240;
  return count;
}

} // namespace

TEST(SnapshotFarTerrain, ShowsNoBackgroundThroughDistantCells) {
  testsupport::TempDir dir;
  const std::string dem = writeHills(dir);
  const auto middle = centre();
  for (const bool textures : {false, true}) {
    SCOPED_TRACE(textures ? "textured" : "bare");
    const std::string dataset = snapshottest::buildDataset(dir, dem, textures, 16);
    TerrainSnapshot snapshot(kWidth, kHeight);
    ASSERT_TRUE(snapshot.valid());
    ASSERT_TRUE(snapshot.open(dataset));
    snapshot.setClearColour(1, 0, 1);
    // 5.6 km south of the centre looking north: the top of the picture
    // lies 11 to 28 km ahead, inside the region, so all of it is terrain.
    struct Case {
      double height, pitch;
      float pixelError;
    };
    for (const Case& c : {Case{8000, 60, 16}, Case{12000, 50, 30}, Case{12000, 50, 16},
                          Case{16000, 50, 30}, Case{16000, 60, 30}}) {
      SCOPED_TRACE("height " + std::to_string(int(c.height)) + " m, pitch " +
                   std::to_string(int(c.pitch)) + ", pixel error " + std::to_string(int(c.pixelError)));
      TerrainSnapshot::View view;
      view.latitude = middle.first - 0.0502;
      view.longitude = middle.second;
      view.height = c.height;
      view.pitch = c.pitch;
      view.fov = 50;
      RenderingOptions options;
      options.m_pixelError = c.pixelError;
      Camera camera = snapshot.cameraFor(view);
      ASSERT_LE(snapshot.renderUntilComplete(camera, options, 60), 60);
      EXPECT_EQ(snapshot.cellReport().incomplete, 0u);
      EXPECT_EQ(background(snapshot.pixels()), 0u);
    }
  }
}
