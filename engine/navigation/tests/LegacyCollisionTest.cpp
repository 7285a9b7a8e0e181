// The collision service: configured and region iso files, and the boundary
// ellipsoids from the configuration or a region.

#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/navigation/collision/CollisionEllipsoid.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/collision/IsoField.h"
#include "engine/navigation/collision/LegacyCollision.h"
#include "engine/navigation/tests/IsoFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sstream>

using namespace isotest;
namespace fs = boost::filesystem;

namespace {

// Runs the collision service from configuration text to answers about heights and boundaries. A
// test sets the configuration, which also builds the paths, creates the service through make, and
// calls delayedInit before using ellipsoids, iso levels or collision info. Iso files are written
// below the test environment's directory with one constant height each, so a height tells which
// file answered. The geography object shared with the service also supplies the expected
// positions.
struct LegacyCollisionTest : ::testing::Test {
  testsupport::TestEnvironment env;
  INIFile config;
  INIFile settings;
  std::unique_ptr<PathConfig> paths;
  std::shared_ptr<GeographyAPI> geography = std::make_shared<GeographyAPI>();

  // Loads into the existing config, so tests that run several cases assign an empty INIFile first
  // to drop old keys. The paths take a pointer to config; that assignment keeps its address, and
  // the paths are rebuilt here anyway.
  void configure(const std::string& text) {
    std::istringstream in("PACKAGENAME=korvane-test\n" + text);
    config.loadINI(in);
    paths = std::make_unique<PathConfig>(env.dir().path(), &config);
    paths->registerFolders();
  }
  // Falls back to an empty configuration, so paths is set before it is dereferenced even when a
  // test configures nothing.
  std::unique_ptr<LegacyCollision> make() {
    if (!paths)
      configure("");
    return std::make_unique<LegacyCollision>(config, *paths, geography, settings);
  }
  // Creates the parent folders first, since tests name folders that need not exist yet. The
  // returned path is in the form that tests put into the configuration.
  std::string isoFile(const fs::path& path, uint16_t value) {
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(isofile::writeFile(
        path.string(), isofile::writeSingleImageRaw(header(4, 4, 1, 0), constant(4, 4, value))));
    return path.string();
  }
};

// ASSERT_NE leaves just this helper, which keeps the lines below from dereferencing null; the
// calling test goes on. The centre gets a looser tolerance than the axes because its coordinates
// run into millions of metres, where double rounding is larger.
void expectEllipsoid(const CollisionEllipsoid* e, const Vector3<double>& centre,
                     const Vector3<double>& axes, double tolerance = 1e-6) {
  ASSERT_NE(e, nullptr);
  EXPECT_NEAR(e->getCentre().x, centre.x, tolerance);
  EXPECT_NEAR(e->getCentre().y, centre.y, tolerance);
  EXPECT_NEAR(e->getCentre().z, centre.z, tolerance);
  EXPECT_NEAR(e->getHalfAxes().x, axes.x, 1e-9);
  EXPECT_NEAR(e->getHalfAxes().y, axes.y, 1e-9);
  EXPECT_NEAR(e->getHalfAxes().z, axes.z, 1e-9);
}

// Ends with a line break so that cases can append further keys.
const char* kRegionEllipsoid = "ELLIPSOID_CENTER=(640000, 5190000, 2000)\n"
                               "ELLIPSOID_UTM=32\n"
                               "ELLIPSOID_LENGTHX=20000\nELLIPSOID_LENGTHY=10000\n"
                               "ELLIPSOID_LENGTHZ=6000\nELLIPSOID_ROTATION=0.25\n";

} // namespace

TEST_F(LegacyCollisionTest, EllipsoidsFromTheConfiguration) {
  const Vector3<double> world(10, 10, 10), worldAxes(3e7, 3e7, 3e7);
  const Vector3<double> utm = geography->transformUTMtoCartesian({640000, 5190000, 2000}, 32);
  const Vector3<double> innerUtm = geography->transformUTMtoCartesian({641000, 5191000, 1000}, 32);
  const Vector3<double> axes(20000, 10000, 6000);
  struct Case {
    const char* name;
    std::string ini;
    Vector3<double> outerCentre, outerAxes, innerCentre, innerAxes;
  };
  // Without inner keys the inner ellipsoid is the outer one scaled by 0.95: 20000 becomes 19000
  // and 6000 becomes 5700. The world ellipsoid is not scaled, so inner and outer are equal there.
  // WORLD_ELLIPSOID=1 overrides a configured region, and explicit inner keys replace scaling
  // altogether.
  const Case cases[] = {
      {"none", "", world, worldAxes, world, worldAxes},
      {"outer only", kRegionEllipsoid, utm, axes, utm, axes * 0.95},
      {"scaled", std::string(kRegionEllipsoid) + "INNER_OUTER_ELLIPSOID_SCALE=0.5\n", utm, axes,
       utm, axes * 0.5},
      {"world wins", std::string(kRegionEllipsoid) + "WORLD_ELLIPSOID=1\n", world, worldAxes,
       world, worldAxes},
      {"inner keys",
       std::string(kRegionEllipsoid) +
           "INNER_ELLIPSOID_CENTER=(641000, 5191000, 1000)\nINNER_ELLIPSOID_UTM=32\n"
           "INNER_ELLIPSOID_LENGTHX=1000\nINNER_ELLIPSOID_LENGTHY=2000\n"
           "INNER_ELLIPSOID_LENGTHZ=3000\nINNER_ELLIPSOID_ROTATION=0\n",
       utm, axes, innerUtm, {1000, 2000, 3000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset, WORLD_ELLIPSOID or a scale from one case could carry over into the next.
    config = INIFile();
    configure(c.ini);
    std::unique_ptr<LegacyCollision> collision = make();
    // Construction alone provides no collision info; it exists after delayedInit, so callers have
    // to expect null until then.
    EXPECT_EQ(collision->getCollisionInfo(), nullptr);
    EXPECT_FALSE(collision->isCompletelyInitialized());
    ASSERT_TRUE(collision->delayedInit());
    EXPECT_TRUE(collision->isCompletelyInitialized());
    expectEllipsoid(collision->getOuterEllipsoid(), c.outerCentre, c.outerAxes);
    expectEllipsoid(collision->getInnerEllipsoid(), c.innerCentre, c.innerAxes);
    ASSERT_NE(collision->getCollisionInfo(), nullptr);
    ASSERT_NE(collision->getInnerCollisionInfo(), nullptr);
    // Boundary surface 0 has the outer ellipsoid's centre, which the inner keys case can tell
    // apart from the inner one.
    EXPECT_EQ(collision->getCollisionInfo()->getBoundarySurfaceCenter(0).x, c.outerCentre.x);
  }
}

TEST_F(LegacyCollisionTest, TheWorldEllipsoidHoldsEveryPlaceOfTheEarth) {
  std::unique_ptr<LegacyCollision> collision = make();
  ASSERT_TRUE(collision->delayedInit());
  // With half axes of 3e7 m, points about 6.4e6 m from the earth's centre lie deep inside, and the
  // 10 m shift of the ellipsoid's centre does not matter.
  for (float lat : {-80.0f, 0.0f, 47.0f, 89.0f})
    EXPECT_TRUE(collision->isInsideCollisionEllipsoid(GeodCoordT<float>(lat, 11.0f), 3000.0f));
}

TEST_F(LegacyCollisionTest, RegionBoundaryReplacesBothEllipsoids) {
  configure(kRegionEllipsoid);
  std::unique_ptr<LegacyCollision> collision = make();
  ASSERT_TRUE(collision->delayedInit());
  // The region's centre lies inside; 100 km away does not.
  const GeodCoordT<double> centre = geography->transformUTMtoGeodetic({640000, 5190000, 0}, 32);
  EXPECT_TRUE(collision->isInsideCollisionEllipsoid(GeodCoordT<float>(centre), 2000.0f));
  // One degree of latitude is about 111 km, while the longest half axis is 20 km, so the point is
  // outside however the ellipsoid is rotated.
  EXPECT_FALSE(collision->isInsideCollisionEllipsoid(
      GeodCoordT<float>(float(centre.lat + 1.0), float(centre.lon)), 2000.0f));
  collision->reinitEllipsoid(32, {700000, 5200000, 500}, {3000, 4000, 5000}, 0.5);
  const Vector3<double> c = geography->transformUTMtoCartesian({700000, 5200000, 500}, 32);
  expectEllipsoid(collision->getOuterEllipsoid(), c, {3000, 4000, 5000});
  // The 0.95 scale is not applied here: both ellipsoids get the same half axes. Equal
  // world-to-local transforms below show that they share the rotation too.
  expectEllipsoid(collision->getInnerEllipsoid(), c, {3000, 4000, 5000});
  EXPECT_EQ(collision->getInnerEllipsoid()->getWorldToLocal(),
            collision->getOuterEllipsoid()->getWorldToLocal());
}

TEST_F(LegacyCollisionTest, ACentreWithoutItsZoneThrowsOutOfDelayedInit) {
  configure("ELLIPSOID_CENTER=(640000, 5190000, 2000)\nELLIPSOID_LENGTHX=1\n"
            "ELLIPSOID_LENGTHY=1\nELLIPSOID_LENGTHZ=1\n");
  std::unique_ptr<LegacyCollision> collision = make();
  // The constructor above accepts the configuration, and the error appears when delayedInit needs
  // the zone to place the centre. It does not fall back to the world ellipsoid.
  EXPECT_THROW(collision->delayedInit(), std::runtime_error);
}

TEST_F(LegacyCollisionTest, ConfiguredIsoFilesLoadOnce) {
  const std::string ground = isoFile(env.dir() / "terrain" / "ground.fld", 700);
  const std::string high = isoFile(env.dir() / "elsewhere" / "high.fld", 900);
  // The first file is given by bare name and found through TERRAIN_DIR; the second has a full path
  // to a folder outside it. The log names each file as it was configured, which the searches below
  // rely on.
  configure("TERRAIN_DIR=" + (env.dir() / "terrain").string() +
            "\nISO_SURFACE_FILE_0=ground.fld\nISO_SURFACE_FILE_1=" + high +
            "\nISO_SURFACE_HEIGHT_0=0\nISO_SURFACE_HEIGHT_1=100\nISO_ENCRYPTED=1\n");
  std::unique_ptr<LegacyCollision> collision = make();
  std::string out;
  {
    // The capture ends with this block, so its text is copied out first and the checks run with
    // normal logging restored.
    testsupport::LogCapture log;
    EXPECT_TRUE(collision->delayedInit());
    out = log.out() + log.err();
  }
  {
    EXPECT_NE(out.find("Successfully added iso-surface ground.fld@0"), std::string::npos) << out;
    EXPECT_NE(out.find("Successfully added iso-surface " + high + "@100"), std::string::npos);
  }
  const IsoField* field = collision->getIsoField();
  EXPECT_EQ(field->rasterCount(), 2u);
  EXPECT_EQ(field->isoHeights(), (std::vector<float>{0, 100}));
  // Iso 50 is halfway between the levels: 700 + 0.5 * 200 = 800.
  EXPECT_NEAR(field->getHeightAt(pixelCentre(1, 1), 50, ISO_BILINEAR, false), 800, 1e-3);
  // getTerrainHeight takes a render space position, so the pixel is first converted with the
  // render datum. The answer is the iso 0 level's 700, with no blending.
  EXPECT_NEAR(collision->getCollisionInfo()->getTerrainHeight(
                  geography->getRenderSpaceDatum().toCartesian(
                      GeodCoordT<double>(pixelCentre(1, 1)), 0.0),
                  false),
              700, 1e-3);
  // Again, as when the renderer reports that it has started: nothing new.
  ASSERT_TRUE(collision->initializeIsoFields());
  // A second load would otherwise add both files again and bring the count to four.
  EXPECT_EQ(field->rasterCount(), 2u);
}

TEST_F(LegacyCollisionTest, BadIsoListsLeaveTheFieldEmpty) {
  struct Case { const char* name; std::string ini; std::string message; };
  // Three files for two heights are rejected as a whole, with the same message as an empty list,
  // instead of loading the two that could be paired.
  const Case cases[] = {
      {"more files than heights",
       "ISO_SURFACE_FILE_0=a.fld\nISO_SURFACE_FILE_1=b.fld\nISO_SURFACE_FILE_2=c.fld\n"
       "ISO_SURFACE_HEIGHT_0=0\nISO_SURFACE_HEIGHT_1=100\n",
       "No iso files specified."},
      {"no files", "", "No iso files specified."},
      {"missing file", "ISO_SURFACE_FILE_0=/nonexistent/a.fld\nISO_SURFACE_HEIGHT_0=0\n",
       "Error loading iso surface /nonexistent/a.fld"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config = INIFile();
    configure(c.ini);
    std::unique_ptr<LegacyCollision> collision = make();
    testsupport::LogCapture log;
    // A bad list is logged but does not stop initialisation. The field stays usable and answers
    // the substitute height.
    ASSERT_TRUE(collision->delayedInit());
    EXPECT_EQ(log.count(c.message), 1u) << log.err();
    EXPECT_EQ(collision->getIsoField()->rasterCount(), 0u);
    EXPECT_EQ(collision->getIsoField()->getHeightAt(pixelCentre(1, 1), 0, ISO_BILINEAR, false),
              1000.0f);
  }
}

TEST_F(LegacyCollisionTest, RegionIsoFilesAreTriedInOrderAndRemembered) {
  // Neither configured file is created, so the rasters counted below come from the region. The
  // configured heights still matter: region file 1 takes height 0 and region file 2 takes 100.
  configure("ISO_SURFACE_FILE_0=x.fld\nISO_SURFACE_FILE_1=y.fld\n"
            "ISO_SURFACE_HEIGHT_0=0\nISO_SURFACE_HEIGHT_1=100\nISO_ENCRYPTED=1\n");
  std::unique_ptr<LegacyCollision> collision = make();
  ASSERT_TRUE(collision->delayedInit());
  const fs::path base = paths->getPersistentDatasetPath() / "datasets";
  isoFile(base / "Piso1.fld", 500);
  isoFile(base / "Piso1_aux1.fld", 510);
  isoFile(base / "Piso2.fld", 900);
  {
    testsupport::LogCapture log;
    ASSERT_TRUE(collision->addIsoFields("P", 1));
    // Three of the tried names exist. The search for a base name goes through aux1, aux2 and so
    // on, ending at the first that is missing.
    EXPECT_EQ(log.count("Adding iso-surface file "), 3u);
  }
  const std::set<std::string> expected = {
      (base / "Piso1.fld").string(), (base / "Piso1_aux1.fld").string(),
      (base / "Piso1_aux2.fld").string(), (base / "Piso2.fld").string(),
      (base / "Piso2_aux1.fld").string()};
  // Missing files are remembered as well: Piso1_aux2 and Piso2_aux1 are in the set although
  // nothing was loaded from them.
  EXPECT_EQ(collision->getRegionFiles().at(1), expected);
  EXPECT_EQ(collision->getIsoField()->rasterCount(), 3u);
  EXPECT_EQ(collision->getIsoField()->isoHeights(), (std::vector<float>{0, 100}));
  {
    // Again: every path tried before is reported, one new name per file.
    testsupport::LogCapture log;
    ASSERT_TRUE(collision->addIsoFields("P", 1));
    EXPECT_EQ(log.count(" before"), 5u);
    EXPECT_EQ(log.count("Adding iso-surface file "), 0u);
    // Remembered names are passed over and the search moves on to the next unused one for each of
    // the two base files, so the set grows from five to seven while no raster is added.
    EXPECT_EQ(collision->getRegionFiles().at(1).size(), 7u);
  }
  EXPECT_EQ(collision->getIsoField()->rasterCount(), 3u);
  // A region that was never added reports false.
  EXPECT_FALSE(collision->removeIsoFields(7));
  EXPECT_TRUE(collision->removeIsoFields(1));
  // The region keeps its entry with an empty set; at() would throw if the entry were erased.
  EXPECT_TRUE(collision->getRegionFiles().at(1).empty());
  EXPECT_EQ(collision->getIsoField()->rasterCount(), 0u);
  // The levels outlive their rasters, so the two iso heights are still there for the files added
  // next.
  EXPECT_EQ(collision->getIsoField()->levelCount(), 2u);
  // After the removal the files load again.
  ASSERT_TRUE(collision->addIsoFields("P", 1));
  // Removal also clears the remembered names. If they stayed, the files would be passed over here
  // and the count would remain 0.
  EXPECT_EQ(collision->getIsoField()->rasterCount(), 3u);
}

TEST_F(LegacyCollisionTest, ShutdownFreesEverything) {
  std::unique_ptr<LegacyCollision> collision = make();
  ASSERT_TRUE(collision->delayedInit());
  ASSERT_TRUE(collision->shutdown());
  // After shutdown the getters return null, so callers must fetch these pointers again and test
  // them instead of keeping old ones.
  EXPECT_EQ(collision->getIsoField(), nullptr);
  EXPECT_EQ(collision->getCollisionInfo(), nullptr);
  EXPECT_EQ(collision->getInnerCollisionInfo(), nullptr);
}
