// The snapshot over datasets the dataset builder makes here from a steep
// generated elevation model (Mesa under Xvfb): the start camera the builder
// writes sees the terrain, and no background shows through the terrain,
// with texture and without.

#include "SnapshotTestSupport.h"
#include "StartCamera.h"
#include "engine/foundation/config/RenderingOptions.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/regions/MultiDatasetRegion.h"
#include "engine/terrain/stage/TerrainSnapshot.h"
#include "tests/support/TestEnvironment.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSnapshotWidth = 320, kSnapshotHeight = 240;

// 200 x 200 samples 100 m apart in UTM zone 32: rolling hills 1200 m from
// crest to trough every few samples, and blocks up to 400 m tall on a
// third of the samples, as a steep town on steep ground would be.
std::string writeSteepModel(const testsupport::TempDir& dir) {
  GDALAllRegister();
  const std::string path = (dir / "steep.tif").string();
  const int n = 200;
  GDALDataset* model = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
      path.c_str(), n, n, 1, GDT_Float32, nullptr);
  double gt[6] = {500000, 100, 0, 5000000, 0, -100};
  model->SetGeoTransform(gt);
  OGRSpatialReference utm;
  utm.importFromEPSG(32632);
  model->SetSpatialRef(&utm);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> block(0, 400);
  std::vector<float> heights(std::size_t(n) * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float h = 800 + 600 * std::sin(x / 5.0f) * std::sin(y / 6.0f);
      if ((x / 2 + y / 3) % 3 == 0)
        h += block(random);
      heights[std::size_t(y) * n + x] = h;
    }
  EXPECT_EQ(model->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, n, n, heights.data(), n, n,
                                              GDT_Float32, 0, 0, nullptr),
            CE_None);
  GDALClose(model);
  return path;
}

// Pixels of the clear colour (magenta) in rows [from, to).
unsigned background(const std::vector<unsigned char>& rgb, int from, int to) {
  unsigned count = 0;
  for (int y = from; y < to; ++y)
    for (int x = 0; x < kSnapshotWidth; ++x) {
      const unsigned char* p = &rgb[(std::size_t(y) * kSnapshotWidth + x) * 3];
      count += p[0] > 240 && p[1] < 15 && p[2] > 240;
    }
  return count;
}

} // namespace

TEST(SnapshotStartCamera, SeesSteepTerrainWithoutHoles) {
  testsupport::TempDir dir;
  const std::string dem = writeSteepModel(dir);
  for (const bool textures : {true, false}) {
    SCOPED_TRACE(textures ? "textured" : "bare");
    const std::string dataset = snapshottest::buildDataset(dir, dem, textures, 64);
    TerrainSnapshot::View start;
    start.fov = 50;
    std::string error;
    ASSERT_TRUE(snapshottool::readStartCamera(dataset, start, error)) << error;
    EXPECT_GT(start.pitch, 5);

    TerrainSnapshot snapshot(kSnapshotWidth, kSnapshotHeight);
    ASSERT_TRUE(snapshot.valid());
    ASSERT_TRUE(snapshot.open(dataset));
    snapshot.setClearColour(1, 0, 1);
    RenderingOptions options;
    // The start view: from the middle of the picture down it looks at the
    // region, so all of that is terrain.
    Camera camera = snapshot.cameraFor(start);
    ASSERT_LE(snapshot.renderUntilComplete(camera, options, 60), 60);
    EXPECT_EQ(snapshot.cellReport().incomplete, 0u);
    EXPECT_EQ(background(snapshot.pixels(), kSnapshotHeight / 2, kSnapshotHeight), 0u);
    // Above the horizon there is sky: the camera looks at the terrain from
    // above it, not from inside.
    EXPECT_GT(background(snapshot.pixels(), 0, kSnapshotHeight / 8), 0u);

    // Looking down more steeply, north and east, the whole picture lies on
    // the region: not one pixel of background.
    for (const auto& turn : {std::make_pair(0.0, 60.0), std::make_pair(90.0, 60.0),
                             std::make_pair(0.0, 85.0)}) {
      SCOPED_TRACE("heading " + std::to_string(turn.first) + ", pitch " + std::to_string(turn.second));
      TerrainSnapshot::View view = start;
      view.heading = turn.first;
      view.pitch = turn.second;
      Camera steeper = snapshot.cameraFor(view);
      ASSERT_LE(snapshot.renderUntilComplete(steeper, options, 60), 60);
      EXPECT_EQ(snapshot.cellReport().incomplete, 0u);
      EXPECT_EQ(background(snapshot.pixels(), 0, kSnapshotHeight), 0u);
    }
  }
}

TEST(SnapshotStartCamera, RegionsFileWinsAndMissingConfigurationIsSaid) {
  testsupport::TempDir dir;
  dir.write("a.ini", "DYNAMIC_REGIONS_CONFIG_FILE = a-regions.ini\n\n[a]\nLOCAL_DATASET = a\n"
                     "CAMERA_POS = (10, 20, 3000)\nCAMERA_HEADING = 0\nCAMERA_PITCH = 30\n");
  dir.write("a-regions.ini", "[other]\nLOCAL_DATASET = b\nCAMERA_POS = (1, 2, 3)\n\n"
                             "[mine]\nLOCAL_DATASET = a\nCAMERA_POS = (11, 21, 4000)\n"
                             "CAMERA_HEADING = 45\nCAMERA_PITCH = 9\n");
  dir.write("b.ini", "[b]\nLOCAL_DATASET = b\nCAMERA_POS = (12, 22, 5000)\nCAMERA_PITCH = 20\n");
  TerrainSnapshot::View view;
  std::string error;
  ASSERT_TRUE(snapshottool::readStartCamera((dir / "a").string(), view, error)) << error;
  EXPECT_EQ(view.latitude, 11);
  EXPECT_EQ(view.longitude, 21);
  EXPECT_EQ(view.height, 4000);
  EXPECT_EQ(view.heading, 45);
  // CAMERA_PITCH counts from straight down; the view from the horizon.
  EXPECT_EQ(view.pitch, 81);
  ASSERT_TRUE(snapshottool::readStartCamera((dir / "b").string(), view, error)) << error;
  EXPECT_EQ(view.latitude, 12);
  EXPECT_EQ(view.height, 5000);
  EXPECT_EQ(view.heading, 0);
  EXPECT_EQ(view.pitch, 70);
  EXPECT_FALSE(snapshottool::readStartCamera((dir / "none").string(), view, error));
  EXPECT_EQ(error, "the dataset has no configuration " + (dir / "none").string() +
                       ".ini with a start camera");
}

// The builder's region, read as the viewer reads it, and the snapshot's
// start camera are one view: the same pitch from straight down, looking at
// the region's middle, not at the floor beneath the camera.
TEST(SnapshotStartCamera, AgreesWithTheRegionTheViewerReads) {
  testsupport::TempDir dir;
  const std::string dataset = snapshottest::buildDataset(dir, writeSteepModel(dir), false, 64);
  INIFile configuration;
  ASSERT_TRUE(configuration.loadINI(dataset + ".ini", false, ""));
  // The region the viewer starts in: the builder's own regions file, named
  // by where it lies.
  EXPECT_EQ(configuration.getString("DEFAULT_REGION"), "bare");
  INIFile regions;
  ASSERT_TRUE(regions.loadINI(configuration.getString("DYNAMIC_REGIONS_CONFIG_FILE"), false, ""));
  const MultiDatasetRegion region("bare", regions);
  TerrainSnapshot::View start;
  start.fov = 50;
  std::string error;
  ASSERT_TRUE(snapshottool::readStartCamera(dataset, start, error)) << error;
  EXPECT_NEAR(region.getCameraPosition().x, start.latitude, 1e-9);
  EXPECT_NEAR(region.getCameraPosition().y, start.longitude, 1e-9);

  TerrainSnapshot snapshot(kSnapshotWidth, kSnapshotHeight);
  ASSERT_TRUE(snapshot.valid());
  ASSERT_TRUE(snapshot.open(dataset));
  Camera camera = snapshot.cameraFor(start);
  const Vector3<double> forward = camera.getForwardVector().normalized();
  TerrainSnapshot::View above = start;
  above.height += 1;
  const Vector3<double> up = (snapshot.cameraFor(above).getPosition() - camera.getPosition()).normalized();
  const double fromDown = std::acos(-forward.dot(up));
  EXPECT_NEAR(fromDown, region.getCameraPitch(), 1e-3);
  // Well off straight down and below the horizon: a view of the massif.
  EXPECT_GT(region.getCameraPitch(), 0.5);
  EXPECT_LT(region.getCameraPitch(), 1.5);
  EXPECT_NEAR(region.getCameraHeading(), 0, 1e-6);

  // The drawn picture shows the terrain's relief: its rows are not one
  // flat colour, as a floor seen from straight above would be.
  RenderingOptions options;
  snapshot.setClearColour(1, 0, 1);
  ASSERT_LE(snapshot.renderUntilComplete(camera, options, 60), 60);
  EXPECT_GT(background(snapshot.pixels(), 0, kSnapshotHeight / 8), 0u) << "no sky: looking down";
}
