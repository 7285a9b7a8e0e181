// Channel header blocks: layout, reading through a back end, the corrections
// applied after reading, and the log dump.

#include "engine/geodata/georef/TerrainQuadtreeHeader.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

// Both levels are global to the process, so tests that change them use the fixture below, which
// puts them back.
extern std::atomic<int> DEBUG_WARNING_LEVEL;
extern std::atomic<int> DEBUG_INFO_LEVEL;

// The projection and header records are packed to 4 bytes as they are
// stored: their doubles are compared as copies, never bound by reference.
namespace {

// A back end that serves one auxiliary header block of a chosen size.
class AuxHeaderIO : public QuadtreeIO {
public:
  // The reported size and the served bytes are independent, so a test can announce a wrong size or
  // let the read fail without a block.
  AuxHeaderIO(unsigned size, std::vector<unsigned char> block, bool readOk = true)
      : m_size(size), m_block(std::move(block)), m_readOk(readOk) {}
  bool isInitialized() const override { return true; }
  char* readCellData(unsigned, unsigned, unsigned, unsigned& size) override {
    size = 0;
    return nullptr;
  }
  void releaseCellData(unsigned, unsigned, unsigned, char*) override {}
  bool hasCellData(unsigned, unsigned, unsigned) override { return false; }
  void writeCellData(unsigned, unsigned, unsigned, char*, unsigned) override {}
  unsigned levels() const override { return 1; }
  unsigned trunk_levels() const override { return 1; }
  unsigned crown_levels() const override { return 0; }
  unsigned getAuxHeaderSize() const override { return m_size; }
  bool writeAuxHeader(void*) override { return false; }
  bool readAuxHeader(void* block) override {
    if (!m_readOk)
      return false;
    // Copies as many bytes as the block holds, not m_size, so the caller's buffer must have room
    // for the whole block. A refused read returns earlier and leaves the buffer untouched.
    std::memcpy(block, m_block.data(), m_block.size());
    return true;
  }

private:
  unsigned m_size;
  std::vector<unsigned char> m_block;
  bool m_readOk;
};

// Takes the raw block as it would be stored, so comparing two results covers every byte, including
// those no getter shows.
std::vector<unsigned char> bytesOf(const TerrainQuadtreeHeader& header) {
  const auto* p = static_cast<const unsigned char*>(header.data());
  return std::vector<unsigned char>(p, p + TerrainQuadtreeHeader::BLOCK_SIZE);
}

// A header that the extent and datum corrections leave as it is. With 64 samples per patch and a
// scale of 2, a patch spans 128 units, so extent x is 8 patches; extent y has the sign of its
// scale; the datum is already a sphere. Tests then spoil the one field they are about.
TerrainQuadtreeHeader sampleHeader() {
  TerrainQuadtreeHeader h;
  h.setChannelName("geometry");
  h.setComment("built for the tests");
  h.setInputDataset("dem.tif");
  h.geoTransform.unitScaleX = 2;
  h.geoTransform.unitScaleY = -2;
  h.geoTransform.originX = 500000.123456789;
  h.geoTransform.originY = 5200000.5;
  h.geoTransform.extentX = 1024;
  h.geoTransform.extentY = -512;
  h.projection = trProjection::utm(32, false, trDatum::sphere(6378137.0));
  h.patchSize = 64;
  h.firstXYRoundedLevel = 3;
  h.firstZRoundedLevel = 5;
  h.zFactor = 0.125;
  h.lodMeshSettings.vertexPoolState = trLodMeshSettings::ON;
  h.lodMeshSettings.vertexPoolBaseLevel = 7;
  h.lodMeshSettings.textureFlipV = trLodMeshSettings::OFF;
  return h;
}

class DatasetHeaderLog : public ::testing::Test {
protected:
  void SetUp() override {
    // Saved per test and restored in TearDown, which googletest also runs after a failed ASSERT,
    // so a changed level does not leak into later tests.
    m_warning = DEBUG_WARNING_LEVEL.load();
    m_info = DEBUG_INFO_LEVEL.load();
  }
  void TearDown() override {
    DEBUG_WARNING_LEVEL = m_warning;
    DEBUG_INFO_LEVEL = m_info;
  }
  int m_warning = 0, m_info = 0;
};

} // namespace

TEST(DatasetHeader, NewBlockIsZeroButVersionAndFieldsSitAtTheirOffsets) {
  TerrainQuadtreeHeader h;
  const auto bytes = bytesOf(h);
  // The version is 1 with its low byte first; the loop then demands zeros in the rest of the
  // block, the unused tail included.
  EXPECT_EQ(bytes[0], 1);
  for (std::size_t i = 1; i < bytes.size(); ++i)
    ASSERT_EQ(bytes[i], 0) << "byte " << i;

  // Four different byte values reveal the byte order as well as the offset: little-endian storage
  // puts 0x44 at 5344 and 0x11 at 5347.
  h.patchSize = 0x11223344;
  h.zFactor = 0.5;
  h.projection.datum.kind = 2;
  h.lodMeshSettings.textureFlipV = 2;
  const auto written = bytesOf(h);
  EXPECT_EQ(written[5344], 0x44);
  EXPECT_EQ(written[5347], 0x11);
  double z = 0;
  // Offset 5356 is not a multiple of 8, so the double is copied out instead of being read through
  // a pointer.
  std::memcpy(&z, &written[5356], 8);
  EXPECT_EQ(z, 0.5);
  EXPECT_EQ(written[5324], 2);
  EXPECT_EQ(written[5900], 2);
}

TEST(DatasetHeader, TextFieldsStopAtTheirFieldWithoutTerminator) {
  TerrainQuadtreeHeader h;
  // Fills both fields to their last byte, leaving no terminator. A getter that looked for one
  // would run past the field, so the lengths must stop at 128 and 1024.
  std::memset(h.channelName, 'a', sizeof(h.channelName));
  std::memset(h.comment, 'b', sizeof(h.comment));
  EXPECT_EQ(h.getChannelName(), std::string(128, 'a'));
  EXPECT_EQ(h.getComment(), std::string(1024, 'b'));
  // The setter cuts 300 characters to 127 and keeps the last byte for the terminator. The comment
  // still starting with 'b' shows that the long name did not spill into it.
  h.setChannelName(std::string(300, 'x'));
  EXPECT_EQ(h.getChannelName(), std::string(127, 'x'));
  EXPECT_EQ(h.comment[0], 'b');
}

TEST_F(DatasetHeaderLog, ReadRefusesAWrongBlockSize) {
  AuxHeaderIO io(8192, std::vector<unsigned char>(8192, 0));
  TerrainQuadtreeHeader h;
  testsupport::LogCapture log;
  EXPECT_FALSE(h.readFrom(io));
  EXPECT_EQ(log.count("Header size is: 8192, should be 16384"), 1u) << log.err();
  // The block served is all zeros, so a version still at 1 shows that nothing was copied into the
  // header before the refusal.
  EXPECT_EQ(h.version, 1u);
}

TEST_F(DatasetHeaderLog, ReadReportsAFailedRead) {
  // The size is the expected one, so the read gets past the size check and fails in readAuxHeader
  // itself.
  AuxHeaderIO io(16384, {}, false);
  TerrainQuadtreeHeader h;
  testsupport::LogCapture log;
  EXPECT_FALSE(h.readFrom(io));
  EXPECT_EQ(log.count("I/O error reading header"), 1u);
}

TEST_F(DatasetHeaderLog, ReadCopiesTheBlock) {
  TerrainQuadtreeHeader source = sampleHeader();
  // A byte in the tail has no meaning to the getters; setting it checks that the whole block is
  // copied, not just the known fields.
  source.tail[100] = 0xAB;
  AuxHeaderIO io(16384, bytesOf(source));
  TerrainQuadtreeHeader h;
  DEBUG_INFO_LEVEL = 0;
  ASSERT_TRUE(h.readFrom(io));
  EXPECT_EQ(bytesOf(h), bytesOf(source));
  EXPECT_EQ(h.getChannelName(), "geometry");
}

TEST_F(DatasetHeaderLog, ReadRefusesAUtmZoneOffTheGrid) {
  // The rows take both ends of the valid range, 1 and 60, their outer neighbours 0 and 61, and the
  // extremes of the integer type.
  const struct {
    int32_t kind;
    int32_t zone;
    bool read;
  } cases[] = {
      {PROJECTION_UTM, 1, true},
      {PROJECTION_UTM, 60, true},
      {PROJECTION_UTM, 0, false},
      {PROJECTION_UTM, 61, false},
      {PROJECTION_UTM, -5, false},
      {PROJECTION_UTM, std::numeric_limits<int32_t>::max(), false},
      {PROJECTION_UTM, std::numeric_limits<int32_t>::min(), false},
      // Other kinds do not read the zone's bytes.
      {PROJECTION_GEOGRAPHIC, std::numeric_limits<int32_t>::min(), true},
      {PROJECTION_TRANSVERSE_MERCATOR, 0, true},
  };
  for (const auto& c : cases) {
    TerrainQuadtreeHeader source = sampleHeader();
    source.projection.kind = c.kind;
    // Written for the other kinds as well, so their rows prove that a value that would be refused
    // as a zone does no harm there.
    source.projection.parameters.utm.zone = c.zone;
    AuxHeaderIO io(16384, bytesOf(source));
    TerrainQuadtreeHeader h;
    testsupport::LogCapture log;
    EXPECT_EQ(h.readFrom(io), c.read) << c.kind << "/" << c.zone;
    // The message carries the zone and the channel name from the block that was read. It must
    // appear once on a refusal and not at all otherwise.
    EXPECT_EQ(log.count(" [e] UTM zone " + std::to_string(c.zone) +
                        " outside 1 to 60 in the header of channel geometry"),
              c.read ? 0u : 1u)
        << c.kind << "/" << c.zone << "\n" << log.err();
  }
}

// Bad LOD settings fail the text forms but neither the dump nor the read,
// whatever the information level.
TEST_F(DatasetHeaderLog, ReadDoesNotDependOnTheLogLevel) {
  TerrainQuadtreeHeader source = sampleHeader();
  source.lodMeshSettings.vertexPoolState = 3;
  source.lodMeshSettings.textureFlipV = 7;
  // The getter throws on state 3, so a dump that let this exception out would make the read fail
  // once the level is high enough to print.
  EXPECT_THROW(source.lodMeshSettings.getVertexPoolString(), std::runtime_error);
  // Level 0 prints no dump, while 10 is enough for it. The read must succeed in all three rounds,
  // and the dump shows the bad numbers instead of throwing.
  for (int level : {0, 10, 100}) {
    DEBUG_INFO_LEVEL = level;
    AuxHeaderIO io(16384, bytesOf(source));
    TerrainQuadtreeHeader h;
    testsupport::LogCapture log;
    EXPECT_TRUE(h.readFrom(io)) << "information level " << level;
    EXPECT_EQ(log.count("Vertex Pool State: <invalid value 3>"), level >= 10 ? 1u : 0u);
    EXPECT_EQ(log.count("Texture V Flip   : <invalid value 7>"), level >= 10 ? 1u : 0u);
  }
}

TEST(DatasetHeader, LodSettingTexts) {
  // A fresh record leaves both settings to the configuration file; 1 then means OFF and 2 means
  // ON. The base level is part of the text just for ON.
  trLodMeshSettings s;
  EXPECT_EQ(s.getVertexPoolString(), "<specified by configuration file>");
  EXPECT_EQ(s.getTextureFlipVString(), "<specified by configuration file>");
  s.vertexPoolState = 1;
  s.textureFlipV = 1;
  EXPECT_EQ(s.getVertexPoolString(), "OFF");
  EXPECT_EQ(s.getTextureFlipVString(), "OFF");
  s.vertexPoolState = 2;
  s.vertexPoolBaseLevel = 12;
  s.textureFlipV = 2;
  EXPECT_EQ(s.getVertexPoolString(), "ON, base level = 12");
  EXPECT_EQ(s.getTextureFlipVString(), "ON");
  s.textureFlipV = -1;
  // Caught by hand instead of with EXPECT_THROW because the message text is checked too.
  try {
    s.getTextureFlipVString();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "unknown value for vertex pool settings");
  }
}

TEST(DatasetHeader, DumpText) {
  TerrainQuadtreeHeader h = sampleHeader();
  std::ostringstream out;
  // A low precision set beforehand tells whether the dump manages its own. At 3 digits the origin
  // could not print as 500000.123456789, so the geotransform part has to raise the precision and
  // put it back. The z-factor 0.125 needs exactly three digits and prints the same either way.
  out.precision(3);
  // The cast selects the output operator of the V1 base record.
  out << static_cast<const TerrainQuadtreeHeaderV1&>(h);
  std::ostringstream projection;
  // The projection's text comes from its own operator, so this test pins the layout around it but
  // not its wording.
  projection << h.projection;
  const std::string expected =
      "Misc\n"
      "----\n"
      "Channel name  : geometry\n"
      "Input dataset : dem.tif\n"
      "Header version: 1\n"
      "\n"
      "Quantisation\n"
      "------------\n"
      "Patch size            : 64\n"
      "First xy-rounded level: 3\n"
      "First z-rounded level : 5\n"
      "z-Factor              : 0.125\n"
      "\n"
      "Comment\n"
      "-------\n"
      "built for the tests\n"
      "\n"
      "GeoTransform\n"
      "------------\n"
      "Unit scale  : (2, -2)\n"
      "Origin      : (500000.123456789, 5200000.5)\n"
      "Extent      : (1024, -512)\n"
      "\n"
      "Projection\n"
      "----------\n" +
      projection.str() +
      "\n"
      "LOD Mesh Settings\n"
      "-----------------\n"
      "Vertex Pool State: ON, base level = 7\n"
      "Texture V Flip   : OFF\n"
      "\n";
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(out.precision(), 3) << "the geotransform's precision is restored";
}

TEST_F(DatasetHeaderLog, CorrectionsForceASphere) {
  struct Case {
    trDatum datum;
    double radius;
    bool warns;
  };
  // The forced sphere takes the radius its former datum reported. The ellipsoid keeps 6377397.155
  // and loses its flattening, the unknown kind 7 ends with radius 0 and not the 1234 stored in it,
  // and a datum that is already a sphere keeps its radius without a message.
  const Case cases[] = {
      {trDatum::wgs84(), 6378137.0, true},
      {trDatum::ellipsoid(6377397.155, 299.1528128), 6377397.155, true},
      {trDatum::make(7, 1234.0, 0.0), 0.0, true},
      {trDatum::sphere(6371000.0), 6371000.0, false},
  };
  // Both levels let messages of level 10 through. Without that, the check that no warning was
  // logged would pass merely because warnings were filtered out.
  DEBUG_WARNING_LEVEL = 10;
  DEBUG_INFO_LEVEL = 10;
  for (const Case& c : cases) {
    TerrainQuadtreeHeader h = sampleHeader();
    h.projection.datum = c.datum;
    testsupport::LogCapture log;
    h.applyCorrections();
    EXPECT_EQ(h.projection.datum.kind, trDatum::SPHERE);
    EXPECT_EQ(double(h.projection.datum.radius), c.radius);
    // Information, not a warning: the tools show it only when verbose.
    EXPECT_EQ(log.count("[i 10] Forcing datum to spherical (channel geometry)"), c.warns ? 1u : 0u);
    EXPECT_EQ(log.count("[w 10] Forcing"), 0u);
  }
}

TEST_F(DatasetHeaderLog, CorrectionsOfTheExtent) {
  struct Case {
    double unitScaleX, extentX, expectedX;
    double unitScaleY, extentY, expectedY;
    bool flips;
  };
  // Extent x grows to whole patches of 64 samples: 1000 / 2 = 500 samples become 512, which is
  // 1024 units. Extent y is not rounded; it just takes the sign of its unit scale, so 1000 with
  // scale -1 becomes -1000 and -10 with scale 1 becomes 10.
  const Case cases[] = {
      {2, 1000, 1024, -1, 1000, -1000, true},
      {2, 1024, 1024, -1, -1000, -1000, false},
      {1, 64.5, 64, 1, 10, 10, false},   // half a sample over rounds down
      {1, 64.6, 128, 1, -10, 10, true},  // more rounds up
      {2, 1000, 1024, 0, 0, 0, false},   // NaN quotient: extent y left alone
  };
  DEBUG_WARNING_LEVEL = 10;
  DEBUG_INFO_LEVEL = 10;
  for (const Case& c : cases) {
    TerrainQuadtreeHeader h = sampleHeader();
    h.geoTransform.unitScaleX = c.unitScaleX;
    h.geoTransform.extentX = c.extentX;
    h.geoTransform.unitScaleY = c.unitScaleY;
    h.geoTransform.extentY = c.extentY;
    testsupport::LogCapture log;
    h.applyCorrections();
    EXPECT_DOUBLE_EQ(double(h.geoTransform.extentX), c.expectedX) << c.extentX;
    EXPECT_EQ(double(h.geoTransform.extentY), c.expectedY) << c.extentY;
    EXPECT_EQ(log.count("HACK: changing sign of extent_y"), c.flips ? 1u : 0u);
    // Logged once per call even if nothing changes, as in the second row, where 1024 already fits.
    EXPECT_EQ(log.count("[i 10] HACK: rounding extent to tile boundary"), 1u);
  }
}

TEST_F(DatasetHeaderLog, CorrectionsHappenBelowTheWarningThreshold) {
  // Level 1 hides the messages of level 10. The corrections must not hang on that: the header has
  // to change just as it does with logging on.
  DEBUG_WARNING_LEVEL = 1;
  DEBUG_INFO_LEVEL = 1;
  TerrainQuadtreeHeader h = sampleHeader();
  h.projection.datum = trDatum::wgs84();
  h.geoTransform.extentY = 512;
  h.geoTransform.extentX = 1000;
  testsupport::LogCapture log;
  h.applyCorrections();
  EXPECT_EQ(h.projection.datum.kind, trDatum::SPHERE);
  // The sample's unit scale y is -2, so 512 turns negative; extent x goes from 500 samples to 512
  // as in the test above.
  EXPECT_EQ(double(h.geoTransform.extentY), -512);
  EXPECT_EQ(double(h.geoTransform.extentX), 1024);
  EXPECT_EQ(log.count("HACK"), 0u);
  EXPECT_EQ(log.count("Forcing"), 0u);
}
