// Composed georeference: an outer latitude/longitude grid of zones, each
// with its own projection read from an external reference file.

#include "engine/geodata/georef/ComposedGeoRefFactory.h"
#include "engine/geodata/georef/GeoRefStore.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstring>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

extern std::atomic<int> DEBUG_WARNING_LEVEL;

namespace {

constexpr std::size_t kRecord = GeoRefStore::RECORD_SIZE;

// One record of the reference file before it is serialised. The defaults give 5120 / 10 = 512
// samples per side, which is 8 patches of 64 and so a zone of four levels. The Y scale and extent
// are both negative because rows run downwards from the origin.
struct Zone {
  trProjection projection = trProjection::utm(32, false, trDatum::sphere(6378137.0));
  trGeoTransform transform;
  uint32_t patchSize = 64;
  uint32_t firstXYRounded = 1;
  uint32_t firstZRounded = 2;

  Zone() {
    transform.unitScaleX = 10;
    transform.unitScaleY = -10;
    transform.originX = 400000;
    transform.originY = 5400000;
    transform.extentX = 5120;
    transform.extentY = -5120;
  }
};

// Lays the zones out as fixed-size records, one after another. Bytes that no field covers keep the
// filler 0xEE, so a reader that takes a field from the wrong offset gets a conspicuous value
// instead of a harmless zero.
std::vector<unsigned char> referenceFile(const std::vector<Zone>& zones) {
  std::vector<unsigned char> bytes(zones.size() * kRecord, 0xEE);
  for (std::size_t i = 0; i < zones.size(); ++i) {
    unsigned char* r = &bytes[i * kRecord];
    std::memcpy(r, &zones[i].projection, sizeof(trProjection));
    std::memcpy(r + 4124, &zones[i].transform, sizeof(trGeoTransform));
    std::memcpy(r + 4188, &zones[i].patchSize, 4);
    std::memcpy(r + 4192, &zones[i].firstXYRounded, 4);
    std::memcpy(r + 4196, &zones[i].firstZRounded, 4);
  }
  return bytes;
}

void writeFile(const boost::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path.string(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Outer grid of tilesX x tilesY zones of 64 samples of 1/64 degree.
TerrainQuadtreeHeader composedHeader(unsigned tilesX, unsigned tilesY, unsigned firstColumn,
                                     unsigned firstRow, const std::string& file = "zones.ref") {
  TerrainQuadtreeHeader h;
  h.setChannelName("geometry");
  h.patchSize = 64;
  h.geoTransform.unitScaleX = 1.0 / 64;
  h.geoTransform.unitScaleY = -1.0 / 64;
  h.geoTransform.originX = 8;
  h.geoTransform.originY = 49;
  h.geoTransform.extentX = tilesX;
  h.geoTransform.extentY = -double(tilesY);
  h.projection = trProjection::latLon(trDatum::sphere(6378137.0));
  h.projection.kind = PROJECTION_COMPOSED;
  // Cleared before the composed fields are filled in, so that nothing of the latitude/longitude
  // parameters set above stays in the block.
  std::memset(&h.projection.parameters, 0, sizeof(h.projection.parameters));
  std::strncpy(h.projection.parameters.composed.referenceFile, file.c_str(), 255);
  h.projection.parameters.composed.firstZoneColumn = firstColumn;
  h.projection.parameters.composed.firstZoneRow = firstRow;
  return h;
}

// Builds the factory through the public entry point and takes ownership of the raw pointer. An
// instance of another type is deleted here and turned into null, so it is not leaked and the
// caller's ASSERT_TRUE reports it.
std::unique_ptr<ComposedGeoRefFactory> composed(const TerrainQuadtreeHeader& h,
                                                const std::string& directory) {
  GeoRefFactory* f = GeoRefFactory::createInstance(h, 0, directory);
  auto* c = dynamic_cast<ComposedGeoRefFactory*>(f);
  if (!c)
    delete f;
  return std::unique_ptr<ComposedGeoRefFactory>(c);
}

// DEBUG_WARNING_LEVEL is a global of the whole process, so it is saved before each test and put
// back afterwards; otherwise the test that raises it would change the log output of later ones.
class ComposedGeoRef : public ::testing::Test {
protected:
  void SetUp() override { m_warning = DEBUG_WARNING_LEVEL.load(); }
  void TearDown() override { DEBUG_WARNING_LEVEL = m_warning; }
  std::string dir() const { return m_dir.path().string(); }

  testsupport::TempDir m_dir;
  int m_warning = 0;
};

} // namespace

TEST_F(ComposedGeoRef, ZoneGridAndLevels) {
  std::vector<Zone> zones(16);
  writeFile(m_dir / "zones.ref", referenceFile(zones));
  auto f = composed(composedHeader(3, 2, 1, 2), dir());
  ASSERT_TRUE(f);
  // A tile of the outer grid covers one degree. Three by two tiles need a quadtree of 4 x 4 cells,
  // so the zones sit at level 2 and the file must hold 16 records.
  EXPECT_EQ(f->zoneLevel(), 2);
  EXPECT_EQ(f->levels(), 3u);
  EXPECT_EQ(f->crownLevels(), 0u);
  EXPECT_EQ(f->min_level(), 2u);
  EXPECT_EQ(f->tileOffsetX(), 1u);
  // The first zone row is 2 and a patch has 64 samples, which gives 2 * 64 = 128.
  EXPECT_EQ(f->sampleOffsetY(), 128);
  // Records 9, 10, 11, 13, 14 and 15 of 16.
  for (unsigned row = 0; row < 4; ++row)
    for (unsigned column = 0; column < 4; ++column) {
      // Three columns starting at 1 and two rows starting at 2. Records are stored row by row, so
      // zone (column, row) is record row * 4 + column; (1, 2) is record 9.
      const bool built = column >= 1 && row >= 2;
      EXPECT_EQ(f->zone(column, row) != nullptr, built) << column << "," << row;
    }
  const GeoRefFactory* z = f->zone(2, 3);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->zFactor(), 0.125f);
  EXPECT_EQ(z->firstZRoundedLevel(), 2u);
  // 512 samples are 8 patches of 64, and 8 = 2^3 gives levels 0 to 3.
  EXPECT_EQ(z->levels(), 4u);
  // The value comes from the zones, whose scale is 10, and not from the outer grid, whose scale is
  // in degrees.
  EXPECT_EQ(f->getMeterPerSample(), 10.0f);
}

TEST_F(ComposedGeoRef, SingleZoneForOneTile) {
  writeFile(m_dir / "zones.ref", referenceFile(std::vector<Zone>(1)));
  auto f = composed(composedHeader(1, 1, 0, 0), dir());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->zoneLevel(), 0);
  EXPECT_TRUE(f->zone(0, 0));
  EXPECT_TRUE(f->isInsideDomain(0, 0, 0, true));
  // With the zones at level 0, cell (1, 1) of level 1 already belongs to zone (0, 0) and keeps its
  // coordinates and level.
  EXPECT_EQ(f->getProjectedCoordinate(1, 1, 1, 0, 0), f->zone(0, 0)->getProjectedCoordinate(1, 1, 1, 0, 0));
}

TEST_F(ComposedGeoRef, FinerCellsAreAskedOfTheirZone) {
  std::vector<Zone> zones(16);
  zones[1].transform.originX = 700000;
  zones[1].transform.extentX = 81920; // 128 tiles: deep enough for level 3
  zones[1].transform.extentY = -81920;
  writeFile(m_dir / "zones.ref", referenceFile(zones));
  auto f = composed(composedHeader(3, 2, 0, 0), dir());
  ASSERT_TRUE(f);
  // The cell numbers below rest on Z = 2. Level 5 is 5 - 2 = 3 levels further down, so a zone
  // spans 8 cells per side: 13 / 8 = 1 remainder 5 gives zone column 1 and cell 5, and 6 / 8 = 0
  // remainder 6 gives zone row 0 and cell 6.
  ASSERT_EQ(f->zoneLevel(), 2);
  const GeoRefFactory* zone = f->zone(1, 0);
  ASSERT_TRUE(zone);
  // Level Z + 3, cell (13, 6): zone (1, 0), asked as (5, 6, 3).
  EXPECT_EQ(f->getProjectedCoordinate(13, 6, 5, 0.5f, 0.25f),
            zone->getProjectedCoordinate(5, 6, 3, 0.5f, 0.25f));
  EXPECT_EQ(f->getGeodeticCoordinate(13, 6, 5, 0.5f, 0.25f),
            zone->getGeodeticCoordinate(5, 6, 3, 0.5f, 0.25f));
  EXPECT_EQ(f->getSampleScale(13, 6, 5), zone->getSampleScale(5, 6, 3));
  EXPECT_EQ(f->isInsideDomain(13, 6, 5, true), zone->isInsideDomain(5, 6, 3, true));
  EXPECT_TRUE(f->isInsideDomain(13, 6, 5, true));
  // Coarser cells come from the outer latitude/longitude grid.
  const Vector2<double> outer = f->getProjectedCoordinate(0, 0, 0, 0, 0);
  // Level 0 lies above the zones, so the corner is the outer origin in degrees, with longitude as
  // x and latitude as y.
  EXPECT_DOUBLE_EQ(outer.x, 8.0);
  EXPECT_DOUBLE_EQ(outer.y, 49.0);
  const GeodCoordT<double> g = f->getGeodeticCoordinate(0, 0, 1, 0.0f, 0.0f);
  EXPECT_DOUBLE_EQ(g.lat, 49.0);
  EXPECT_DOUBLE_EQ(g.lon, 8.0);
  // The flags start as true so that the test can tell whether the call really clears them.
  bool lowY = true, highY = true, lowX = true, highX = true;
  EXPECT_FALSE(f->isDatasetBorder(0, 0, 1, lowY, highY, lowX, highX));
  EXPECT_FALSE(lowY || highY || lowX || highX);
}

TEST_F(ComposedGeoRef, ZoneExtentsAreCorrected) {
  std::vector<Zone> zones(1);
  zones[0].transform.unitScaleX = 1;
  // 1000.5 at scale 1 is not a whole number of samples and comes back as 1024, which is 16 patches
  // of 64.
  zones[0].transform.extentX = 1000.5;
  zones[0].transform.unitScaleY = -2;
  // The extent has the opposite sign to its scale of -2. The zone takes the sign of the scale and
  // keeps the size, giving -5000.
  zones[0].transform.extentY = 5000;
  writeFile(m_dir / "zones.ref", referenceFile(zones));
  auto f = composed(composedHeader(1, 1, 0, 0), dir());
  ASSERT_TRUE(f && f->zone(0, 0));
  EXPECT_EQ(f->zone(0, 0)->extent().x, 1024);
  EXPECT_EQ(f->zone(0, 0)->extent().y, -5000);
}

TEST_F(ComposedGeoRef, ZeroScaleZoneIsSkipped) {
  std::vector<Zone> zones(16);
  // A zero scale on one axis is enough to drop the zone, although the Y scale is still valid.
  zones[2].transform.unitScaleX = 0;
  writeFile(m_dir / "zones.ref", referenceFile(zones));
  // Raised before the factory is built, because the zones are read and the warning is issued
  // during construction.
  DEBUG_WARNING_LEVEL = 10;
  testsupport::LogCapture log;
  auto f = composed(composedHeader(3, 2, 0, 0), dir());
  ASSERT_TRUE(f);
  EXPECT_EQ(log.count("WARNING: georeference for 2,0 is zero. Skipping zone."), 1u) << log.err();
  EXPECT_FALSE(f->zone(2, 0));
  EXPECT_TRUE(f->zone(1, 0));
  EXPECT_FALSE(f->isInsideDomain(2, 0, 2, true));
  // Level 4 is two below the zones, so cell (9, 1) maps to zone (9 / 4, 1 / 4) = (2, 0), the
  // skipped one. Finer cells must be refused just like the zone's own cell above.
  EXPECT_FALSE(f->isInsideDomain(9, 1, 4, true));
}

TEST_F(ComposedGeoRef, MissingOrShortFilesLeaveNoZones) {
  // Zero records stands for no file at all; 15 is one record less than the 4 x 4 zones of level 2
  // need.
  struct Case {
    std::size_t records;
    std::string message;
  };
  const Case cases[] = {{0, "Could not open "}, {15, "Could not read "}};
  for (const Case& c : cases) {
    boost::filesystem::remove(m_dir / "zones.ref");
    if (c.records)
      writeFile(m_dir / "zones.ref", referenceFile(std::vector<Zone>(c.records)));
    testsupport::LogCapture log;
    auto f = composed(composedHeader(3, 2, 0, 0), dir());
    ASSERT_TRUE(f);
    // The 15 records do include the six that this grid uses (0, 1, 2, 4, 5 and 6), yet a short
    // file yields no zones at all instead of a partial set.
    EXPECT_FALSE(f->hasZones());
    EXPECT_EQ(log.count(c.message + dir() + "/zones.ref"), 1u) << log.err();
    EXPECT_EQ(log.count("Failed to load external georeference file zones.ref"), 1u);
    // Level 2 needs a zone and is therefore outside the domain, while level 1 does not depend on
    // the reference file.
    EXPECT_FALSE(f->isInsideDomain(0, 0, 2, true));
    EXPECT_TRUE(f->isInsideDomain(0, 0, 1, true)) << "the outer grid still answers";
  }
}

TEST_F(ComposedGeoRef, DefaultDirectoryIsTheWorkingDirectory) {
  writeFile(m_dir / "zones.ref", referenceFile(std::vector<Zone>(16)));
  char previous[4096];
  ASSERT_TRUE(getcwd(previous, sizeof(previous)));
  // The working directory belongs to the whole process. It is switched only around the factory
  // call and restored before the result is checked, so a failing assertion on the result cannot
  // leave later tests in the temporary folder.
  ASSERT_EQ(chdir(dir().c_str()), 0);
  std::unique_ptr<GeoRefFactory> f(GeoRefFactory::createInstance(composedHeader(3, 2, 0, 0), 0));
  auto* c = dynamic_cast<ComposedGeoRefFactory*>(f.get());
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_TRUE(c);
  // This is asked after the directory has been changed back, so the zones must have been loaded
  // while the factory was built.
  EXPECT_TRUE(c->hasZones());
  boost::filesystem::remove(m_dir / "zones.ref");
  testsupport::LogCapture log;
  ASSERT_EQ(chdir(dir().c_str()), 0);
  f.reset(GeoRefFactory::createInstance(composedHeader(3, 2, 0, 0), 0));
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(log.count("Could not open ./zones.ref"), 1u);
}

// Header content must not lead outside the dataset folder or its records.
TEST_F(ComposedGeoRef, RefusesNamesAndZonesOutsideTheDataset) {
  boost::filesystem::create_directories(m_dir / "data");
  writeFile(m_dir / "zones.ref", referenceFile(std::vector<Zone>(16)));
  // The same valid file exists both inside and above the data folder. The names that climb out
  // therefore lead to a readable file, and a refusal can only come from the check of the name.
  writeFile(m_dir / "data" / "zones.ref", referenceFile(std::vector<Zone>(16)));
  const std::string data = (m_dir / "data").string();
  for (const std::string& name :
       std::vector<std::string>{"../zones.ref", "sub/../../zones.ref", "..",
                                (m_dir / "zones.ref").string(), ""}) {
    testsupport::LogCapture log;
    auto f = composed(composedHeader(3, 2, 0, 0, name), data);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->hasZones()) << name;
    EXPECT_EQ(log.count("outside the dataset folder"), 1u) << name;
    // The name is rejected before an attempt to open the file.
    EXPECT_EQ(log.count("Could not open"), 0u);
  }
  {
    testsupport::LogCapture log;
    // A leading "./" stays within the folder and is accepted.
    auto f = composed(composedHeader(3, 2, 0, 0, "./zones.ref"), data);
    EXPECT_TRUE(f && f->hasZones());
  }
  // Z = 2: four columns and rows of zones.
  const unsigned starts[][2] = {{2, 0}, {0, 3}, {4, 0}, {0xFFFFFFFFu, 0}};
  // Each start has to leave room for 3 columns and 2 rows in a 4 x 4 grid: 2 + 3 = 5 and 3 + 2 = 5
  // are too many, and column 4 is already outside. With 0xFFFFFFFF a 32-bit sum would wrap to 2
  // and look valid, so the check has to withstand overflow.
  for (const auto& s : starts) {
    testsupport::LogCapture log;
    auto f = composed(composedHeader(3, 2, s[0], s[1]), data);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->hasZones()) << s[0] << "," << s[1];
    EXPECT_EQ(log.count("lie outside the zone grid of level 2"), 1u) << log.err();
  }
  // One tile, Z = 0: only zone (0, 0) exists.
  testsupport::LogCapture log;
  auto f = composed(composedHeader(1, 1, 1, 0), data);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->hasZones());
}

TEST_F(ComposedGeoRef, SelfReferencingZonesStopNesting) {
  // The single record is itself a composed georeference that names the same file, so each zone
  // loaded would load another one without end.
  std::vector<Zone> zones(1);
  zones[0].projection = composedHeader(1, 1, 0, 0).projection;
  zones[0].transform = composedHeader(1, 1, 0, 0).geoTransform;
  writeFile(m_dir / "zones.ref", referenceFile(zones));
  testsupport::LogCapture log;
  auto f = composed(composedHeader(1, 1, 0, 0), dir());
  ASSERT_TRUE(f);
  // One message shows that the chain is cut at a single place, after which the factories built so
  // far are kept.
  EXPECT_EQ(log.count("Composed georeference nested more than 4 deep"), 1u) << log.err();
  const auto* inner = dynamic_cast<const ComposedGeoRefFactory*>(f->zone(0, 0));
  ASSERT_TRUE(inner);
  // Reaching the depth limit does not discard the outer layers; the first nested factory still has
  // its zone.
  EXPECT_TRUE(inner->hasZones());
}
