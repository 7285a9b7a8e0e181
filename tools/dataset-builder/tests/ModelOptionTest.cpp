// The dataset builder's models: boxes given by latitude and longitude are
// written beside the terrain as a LOD-mesh dataset whose boxes stand on the
// terrain's heights; a box off the region fails the build with its name.

#include "DatasetBuilder.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/terrain/lodmesh/LODMesh.h"
#include "engine/terrain/lodmesh/LODMeshDataset.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>
#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using datasetbuilder::BuildOptions;
using datasetbuilder::BuildResult;
using datasetbuilder::DatasetBuilder;

constexpr double kPeakLat = 37.5775, kPeakLon = -105.4856;

// Two patches of the sample model around Blanca Peak, without texture.
BuildOptions peakBuild(const testsupport::TempDir& dir) {
  BuildOptions o;
  o.dem = KORVANE_SAMPLE_DEM;
  o.sourceSrs = "EPSG:4326";
  o.zScale = 0.3048;
  o.center = datasetbuilder::LatLon{kPeakLat, kPeakLon};
  o.tilesX = o.tilesY = 2;
  o.patchSize = 32;
  o.resampling = "near";
  o.textures = false;
  o.output = (dir / "peak").string();
  o.quiet = true;
  return o;
}

lodmesh::BoxPlacement at(double lat, double lon, float size, float height) {
  lodmesh::BoxPlacement box;
  box.lat = lat;
  box.lon = lon;
  box.size = size;
  box.height = height;
  return box;
}

} // namespace

TEST(DatasetBuilderModels, BoxesStandOnTheBuiltTerrain) {
  if (!boost::filesystem::exists(KORVANE_SAMPLE_DEM))
    GTEST_SKIP() << KORVANE_SAMPLE_DEM << " is not installed";
  testsupport::TempDir dir;
  BuildOptions options = peakBuild(dir);
  options.models = {at(kPeakLat - 0.01, kPeakLon - 0.01, 300, 80),
                    at(kPeakLat + 0.005, kPeakLon + 0.005, 150, 40)};
  BuildResult result;
  std::string error;
  ASSERT_TRUE(DatasetBuilder(options).run(result, error)) << error;
  EXPECT_EQ(result.models, 2u);
  ASSERT_TRUE(boost::filesystem::exists(options.output + "-models.wb"));
  ASSERT_TRUE(boost::filesystem::exists(options.output + "-models.bb"));

  LODMeshDataset models;
  ASSERT_TRUE(models.open(options.output + "-models"));
  // The boxes' feet lie among the massif's heights (about 3000 to 4400 m),
  // and the root node holds both boxes.
  Vector2<float> lo, hi;
  float minHeight = 0, maxHeight = 0;
  ASSERT_TRUE(models.getBBStore()->getMinMax(0, 0, 0, lo, minHeight, hi, maxHeight));
  EXPECT_GT(minHeight, 2500);
  EXPECT_LT(maxHeight, 4500);
  // 0.015 degrees of longitude apart (1323 m here), plus half of each box.
  EXPECT_NEAR(hi.x - lo.x, 1323 + 150 + 75, 60);
  InstanceSlot slot;
  models.beginNextRequestFrame();
  ASSERT_TRUE(models.getInstance(unsigned(models.getChannelIndex("lod_meshes")), 0, 0, 0, 0, &slot,
                                 1.5f, false));
  auto* mesh = slot.as<LODMesh>();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->count(), 2u);
  models.syncChannels();
  models.releaseInstance(unsigned(models.getChannelIndex("lod_meshes")), 0, 0, 0, slot);
}

TEST(DatasetBuilderModels, ABoxOffTheRegionFailsTheBuild) {
  if (!boost::filesystem::exists(KORVANE_SAMPLE_DEM))
    GTEST_SKIP() << KORVANE_SAMPLE_DEM << " is not installed";
  testsupport::TempDir dir;
  BuildOptions options = peakBuild(dir);
  options.models = {at(kPeakLat, kPeakLon, 100, 10), at(kPeakLat + 1, kPeakLon, 100, 10)};
  BuildResult result;
  std::string error;
  EXPECT_FALSE(DatasetBuilder(options).run(result, error));
  EXPECT_NE(error.find("box 2 at"), std::string::npos) << error;
  EXPECT_NE(error.find("is not on the terrain"), std::string::npos) << error;
}
