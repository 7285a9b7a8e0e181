// The sample's regions file, loaded through the asset loader service with
// the sample folder as an install folder: one region, the Blanca Peak
// massif, starting from the terrain snapshot's default view, with the
// ellipsoid the dataset builder computed for the generated dataset.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/regions/FileSystemAssetLoader.h"
#include "engine/regions/MultiDatasetRegion.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

namespace {

constexpr double kDegree = 3.141592653589793 / 180;

INIFile loadedFrom(const AssetLoaderAPI& loader, const std::string& name) {
  char* data = nullptr;
  unsigned size = 0;
  EXPECT_TRUE(loader.loadAsset(name, data, size)) << name;
  std::istringstream text(std::string(data ? data : "", size));
  delete[] data;
  INIFile ini;
  ini.loadINI(text);
  return ini;
}

} // namespace

TEST(SampleRegionsFile, DescribesTheBlancaPeakMassif) {
  testsupport::TestEnvironment env;
  auto store = std::make_unique<INIFile>();
  store->setString("PACKAGENAME", "org.example.viewer");
  store->setString("REGISTRY_APPNAME", "SampleRegions");
  store->setString("NETWORK/DISKCACHE_PATH", "sample");
  auto configuration = std::make_shared<ConfigurationAPI>(store.release(), env.dir() / "dataset", false);
  configuration->getPaths().addInstallFolder("sample", KORVANE_SAMPLE_DIR);
  const FileSystemAssetLoader loader(configuration);

  // The sample's dataset configuration names its regions file.
  const INIFile dataset = loadedFrom(loader, "blanca.ini");
  ASSERT_EQ(dataset.getString("DYNAMIC_REGIONS_CONFIG_FILE"), "blanca-regions.ini");
  const INIFile regions = loadedFrom(loader, dataset.getString("DYNAMIC_REGIONS_CONFIG_FILE"));
  ASSERT_EQ(MultiDatasetRegion::regionSections(regions), std::vector<std::string>{"blanca"});
  const MultiDatasetRegion region("blanca", regions);
  EXPECT_EQ(region.getName(), "blanca");
  EXPECT_EQ(region.getRegionName(), "blanca");
  EXPECT_EQ(region.getCategory(), "trekking");
  EXPECT_EQ(region.getTitle(), "Blanca Peak");
  EXPECT_EQ(region.getLocalDatasets(), std::vector<std::string>{"blanca"});
  EXPECT_EQ(region.getLocalDatasetEncryption(), std::vector<bool>{false});
  EXPECT_TRUE(boost::filesystem::exists(std::string(KORVANE_SAMPLE_DIR) + "/blanca.wb"));

  // The snapshot tool's default view.
  EXPECT_DOUBLE_EQ(region.getCameraPosition().x, 37.49);
  EXPECT_DOUBLE_EQ(region.getCameraPosition().y, -105.60);
  EXPECT_DOUBLE_EQ(region.getCameraPosition().z, 6200);
  EXPECT_NEAR(region.getCameraHeading(), 45 * kDegree, 1e-6);
  // Counted from straight down: 9 degrees below the horizon.
  EXPECT_NEAR(region.getCameraPitch(), 81 * kDegree, 1e-6);

  // The ellipsoid agrees with the one the builder wrote for the dataset.
  const MultiDatasetRegion built("blanca", dataset);
  EXPECT_EQ(region.getEllipsoidUtmZone(), built.getEllipsoidUtmZone());
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(region.getEllipsoidCenter()[i], built.getEllipsoidCenter()[i], 1e-3) << i;
    EXPECT_NEAR(region.getEllipsoidLengths()[i], built.getEllipsoidLengths()[i], 1e-3) << i;
  }
}
