// The sample region's collision ground: the configuration the builder writes
// names an iso file of the region's heights, which the collision service
// loads; the camera's ground at the summit is the model's height there.

#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/collision/IsoField.h"
#include "engine/navigation/collision/LegacyCollision.h"
#include "tests/support/SampleSummit.h"
#include "tests/support/TestEnvironment.h"

#include <gdal.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

using testsupport::kSummitLat;
using testsupport::kSummitLon;

double demHeightAt(double lat, double lon) {
  GDALAllRegister();
  GDALDatasetH model = GDALOpen(KORVANE_SAMPLE_DEM, GA_ReadOnly);
  if (!model)
    return std::nan("");
  double gt[6];
  GDALGetGeoTransform(model, gt);
  const int px = int(std::floor((lon - gt[0]) / gt[1]));
  const int py = int(std::floor((lat - gt[3]) / gt[5]));
  float value = 0;
  EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(model, 1), GF_Read, px, py, 1, 1, &value, 1, 1,
                         GDT_Float32, 0, 0),
            CE_None);
  GDALClose(model);
  return value * 0.3048;
}

} // namespace

TEST(SampleCollision, TheServiceLoadsTheRegionsGroundFromItsConfiguration) {
  testsupport::TestEnvironment env;
  const std::string sample = std::string(KORVANE_SAMPLE_DIR) + "/blanca";
  ASSERT_TRUE(boost::filesystem::exists(sample + "-iso.fld")) << "build the sample_dataset target";
  std::ifstream file(sample + ".ini");
  std::stringstream text;
  text << "PACKAGENAME=korvane-test\n" << file.rdbuf();
  INIFile config;
  std::istringstream in(text.str());
  ASSERT_TRUE(config.loadINI(in));
  PathConfig paths(KORVANE_SAMPLE_DIR, &config);
  paths.registerFolders();
  auto geography = std::make_shared<GeographyAPI>();
  const INIFile settings; // the engine-wide settings at their defaults
  LegacyCollision collision(config, paths, geography, settings);
  ASSERT_TRUE(collision.delayedInit());
  const IsoField* ground = collision.getIsoField();
  ASSERT_EQ(ground->rasterCount(), 1u);

  const GeodCoordT<float> summit{static_cast<float>(kSummitLat), static_cast<float>(kSummitLon)};
  EXPECT_TRUE(ground->isInMap(summit));
  const double reference = demHeightAt(kSummitLat, kSummitLon);
  EXPECT_NEAR(reference, 4235, 2);
  // Float coordinates and the bilinear filter on a 90 m grid: within a few
  // metres of the summit sample.
  EXPECT_NEAR(ground->getHeightAt(summit, 0, ISO_BILINEAR, false), reference, 15.0);
  // Through the collision info, from a camera 2 km above the summit.
  const Vector3<double> camera = geography->getRenderSpaceDatum().toCartesian(
      GeodCoordT<double>(kSummitLat, kSummitLon), reference + 2000.0);
  EXPECT_NEAR(collision.getCollisionInfo()->getHeightOverTerrain(camera, false), 2000.0, 15.0);
  // Outside the region the ground is the substitute height.
  EXPECT_FALSE(ground->isInMap(GeodCoordT<float>(40.0f, -100.0f)));
}
