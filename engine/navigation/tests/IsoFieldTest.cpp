// Height surfaces, iso file readers and the stacked iso field.

#include "engine/foundation/ini/INIFile.h"
#include "engine/navigation/collision/IsoField.h"
#include "engine/navigation/collision/MultiResolutionSurface.h"
#include "engine/navigation/collision/TiledInterpolatingSurface.h"
#include "engine/navigation/tests/IsoFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace isotest;

namespace {

// Checks height lookup from raw samples up to the stacked field. Tests in this suite write small
// rasters into the fixture's temporary directory, load them by path into a surface, a level or an
// IsoField, and compare the answers with heights worked out by hand from the samples. Files come
// first, then loading, then queries. Pixel positions pass through pixelCentre when a query takes
// geodetic coordinates, while the filter calls take sample coordinates directly. The directory
// belongs to one test, so file names may repeat between tests.
struct IsoFieldTest : ::testing::Test {
  testsupport::TempDir dir;

  // Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
  // function that returns a string.
  std::string write(const std::string& name, const isofile::Bytes& bytes) {
    const std::string path = (dir / name).string();
    EXPECT_TRUE(isofile::writeFile(path, bytes));
    return path;
  }
  // Samples are row by row, w * h of them. With the default scale 1 and offset 0 a height equals
  // its sample, so tests can state expected heights as sample values.
  std::string raw(const std::string& name, int w, int h, const std::vector<uint16_t>& samples,
                  double scale = 1.0, double offset = 0.0) {
    return write(name, isofile::writeSingleImageRaw(header(w, h, scale, offset), samples));
  }
};

} // namespace

TEST(IsoWordScramble, IsItsOwnWritersInverseForEveryWordAndIndex) {
  // The indices sit on both sides of the 16-bit wrap: 65535 is the last that fits, and 65536 acts
  // like 0. The word counter is 32 bits wide because a uint16_t would wrap to 0 and never end the
  // loop.
  for (uint32_t index : {0u, 1u, 77u, 65535u, 65536u, 123457u})
    for (uint32_t w = 0; w < 65536; ++w)
      ASSERT_EQ(isofile::descrambleWord(isofile::scrambleWord(uint16_t(w), index), index), w);
  // Group moves: g7 -> g0, g0 -> g1, g4 -> g3, g6 -> g4, g3 -> g6, g1 -> g7.
  EXPECT_EQ(isofile::descrambleWord(0xC000, 0), 0x0003);
  // A word is eight groups of two bits, g0 being the lowest. 0x0003 fills g0 and must come out
  // filling g1, which is 0x000C; the lines below read the same way.
  EXPECT_EQ(isofile::descrambleWord(0x0003, 0), 0x000C);
  EXPECT_EQ(isofile::descrambleWord(0x0300, 0), 0x00C0);
  EXPECT_EQ(isofile::descrambleWord(0x3000, 0), 0x0300);
  EXPECT_EQ(isofile::descrambleWord(0x00C0, 0), 0x3000);
  EXPECT_EQ(isofile::descrambleWord(0x000C, 0), 0xC000);
  // 0x0C30 fills g5 and g2 together. The pair maps onto itself, which holds whether the two stay
  // put or swap places.
  EXPECT_EQ(isofile::descrambleWord(0x0C30, 0), 0x0C30);
  // The index is XORed first, modulo 65536.
  EXPECT_EQ(isofile::descrambleWord(0x0001, 65537), 0x0000);
}

TEST_F(IsoFieldTest, EmptyFieldAnswersSubstitutes) {
  IsoField field(trDatum::defaultDatum());
  const GeodCoordT<float> p = pixelCentre(1, 1);
  // The last argument skips the map check. Without the skip a point off the map gets the
  // substitute 1000; with it the lookup goes ahead, and a field with no levels answers 0.
  EXPECT_EQ(field.getHeightAt(p, 0, ISO_BILINEAR, false), 1000.0f);
  EXPECT_EQ(field.getHeightAt(p, 0, ISO_BILINEAR, true), 0.0f);
  EXPECT_FALSE(field.isInMap(p));
}

TEST_F(IsoFieldTest, StackedLevelsBlendAndShift) {
  IsoField field(trDatum::defaultDatum());
  // The arguments are the path, the iso height of the level, whether the file is in the iso format
  // rather than one for GDAL, and the region id that removeSurfaces later matches.
  ASSERT_TRUE(field.addSurface(raw("ground.fld", 4, 4, constant(4, 4, 1000)).c_str(), 0, true, -1));
  ASSERT_TRUE(field.addSurface(raw("high.fld", 4, 4, constant(4, 4, 1200)).c_str(), 100, true, -1));
  EXPECT_EQ(field.levelCount(), 2u);
  const GeodCoordT<float> p = pixelCentre(1.3, 2.1);
  // Between levels the height is interpolated: iso 25 gives 1000 + 0.25 * 200 = 1050. Beyond the
  // levels the distance is added to the nearest one: 150 gives 1200 + 50, and -20 gives 1000 - 20.
  struct Case { float iso; float expected; } cases[] = {
      {0, 1000}, {100, 1200}, {50, 1100}, {150, 1250}, {-20, 980}, {25, 1050}};
  for (const Case& c : cases)
    EXPECT_NEAR(field.getHeightAt(p, c.iso, ISO_BILINEAR, false), c.expected, 1e-3) << c.iso;
  EXPECT_TRUE(field.isInMap(p));
  // Off the map: the substitute, or the clamped edge with skipMapCheck.
  const GeodCoordT<float> off = pixelCentre(40, 1);
  EXPECT_FALSE(field.isInMap(off));
  EXPECT_EQ(field.getHeightAt(off, 0, ISO_BILINEAR, false), 1000.0f);
  EXPECT_NEAR(field.getHeightAt(off, 100, ISO_BILINEAR, true), 1200.0f, 1e-3);
}

TEST_F(IsoFieldTest, SkipMapCheckReadsClampedEdgeSamples) {
  std::vector<uint16_t> s(4 * 3);
  // The samples count up by 10, so row 1 holds 40 50 60 70. Column 30 clamps to column 3 and reads
  // 70, while (-9, -9) clamps in both directions to sample 0.
  for (int i = 0; i < 12; ++i)
    s[i] = uint16_t(10 * i);
  IsoField field(trDatum::defaultDatum());
  ASSERT_TRUE(field.addSurface(raw("g.fld", 4, 3, s).c_str(), 0, true, -1));
  // Far east of row 1: the last sample of that row; north-west: sample 0.
  EXPECT_NEAR(field.getHeightAt(pixelCentre(30, 1), 0, ISO_BILINEAR, true), 70.0f, 0.01);
  EXPECT_NEAR(field.getHeightAt(pixelCentre(-9, -9), 0, ISO_BILINEAR, true), 0.0f, 0.01);
  EXPECT_EQ(field.getHeightAt(pixelCentre(30, 1), 0, ISO_BILINEAR, false), 1000.0f);
}

TEST_F(IsoFieldTest, OffsetIsSubtractedInSingleImageAndAddedInTiledFiles) {
  const std::vector<uint16_t> s = constant(5, 3, 300);
  // Scale 2 and offset 50 turn the sample 300 into 550 or 650, depending on the sign of the
  // offset. The samples are constant, so the bicubic filter cannot blur that difference.
  IsoHeader h = header(5, 3, 2.0, 50.0);
  const std::string rawPath = write("s.fld", isofile::writeSingleImageRaw(h, s));
  const std::string jPath = write("j.fld", isofile::writeSingleImageLjpeg(h, ljpeg(s, 5, 3)));
  // Tiles of 2 x 2 do not divide 5 x 3 evenly: the grid is 3 by 2 tiles, the last column one
  // sample wide and the last row one sample high.
  const std::string tPath = write("t.fld", tiled(h, s, 2, 2));
  struct Case { std::string path; float expected; } cases[] = {
      {rawPath, 2 * 300 - 50}, {jPath, 2 * 300 - 50}, {tPath, 2 * 300 + 50}};
  for (const Case& c : cases) {
    // A new level for each file, since add accumulates rasters and an earlier file could otherwise
    // answer the query.
    MultiResolutionSurface level;
    ASSERT_TRUE(level.add(c.path.c_str(), true, -1)) << c.path;
    float height = 0;
    ASSERT_TRUE(level.queryHeightAt(pixelCentre(2, 1), ISO_BICUBIC, height));
    EXPECT_NEAR(height, c.expected, 1e-3) << c.path;
  }
}

TEST_F(IsoFieldTest, FiltersAtIntegerPixelsReturnTheSample) {
  std::vector<uint16_t> s(6 * 5);
  // 101 is prime and there are just 30 samples, so no two values are equal. A filter that picks a
  // neighbour, or swaps x and y, cannot pass by chance.
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = uint16_t((i * 37) % 101);
  InterpolatingSurface surface;
  ASSERT_TRUE(surface.load(raw("f.fld", 6, 5, s).c_str(), true));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      // No sample can be -1, so a filter that reports success without writing its result is
      // caught.
      float h = -1;
      ASSERT_TRUE(surface.filter_bilinear(float(x), float(y), false, h));
      EXPECT_EQ(h, float(s[y * 6 + x]));
      ASSERT_TRUE(surface.filter_bicubic(float(x), float(y), false, h));
      EXPECT_NEAR(h, float(s[y * 6 + x]), 1e-3);
    }
  // Half way between two samples of a row, bilinear is their mean.
  float h = 0;
  // Whole numbers are sample positions here, with no half-pixel shift. Position 1.5 lies between
  // the samples 37 and 74 and gives 55.5.
  ASSERT_TRUE(surface.filter(1.5f, 0.0f, ISO_BILINEAR, h));
  EXPECT_NEAR(h, (s[1] + s[2]) / 2.0f, 1e-3);
  // A query through the georeference lands on the same sample.
  ASSERT_TRUE(surface.queryHeightAt(pixelCentre(3, 2), ISO_BILINEAR, h));
  // The tolerance is wider because pixelCentre rounds degrees to float. Near 47.5 neighbouring
  // floats are about 4e-6 degrees apart, some 4e-4 of a pixel of 0.01 degrees.
  EXPECT_NEAR(h, float(s[2 * 6 + 3]), 1e-2);
  // Unknown modes fail.
  EXPECT_FALSE(surface.filter(1.0f, 1.0f, isoInterpolationMode(3), h));
  EXPECT_FALSE(surface.filter(1.0f, 1.0f, isoInterpolationMode(0x20000), h));
}

// As the terrain's meshes draw a cell: flat over the triangle north-east of
// the diagonal from the top-left sample to the bottom-right one, and over
// the one south-west of it; bilinear would bend between them.
TEST_F(IsoFieldTest, TriangulatedRunsFlatOverBothHalvesOfEachCell) {
  // Two cells in a row: samples 10 50 90 over 30 20 60.
  InterpolatingSurface surface;
  ASSERT_TRUE(surface.load(raw("t.fld", 3, 2, {10, 50, 90, 30, 20, 60}).c_str(), true));
  struct Case {
    float x, y, expected;
  };
  // In the north-east half the height is the top-left sample, plus x times the change along the
  // top edge, plus y times the change down the right edge: at (0.75, 0.25) that is 10 + 0.75 * 40
  // - 0.25 * 30 = 32.5. The south-west half goes down the left edge and then along the bottom: at
  // (0.25, 0.75) it is 10 + 0.75 * 20 - 0.25 * 10 = 22.5.
  const Case cases[] = {
      {0.0f, 0.0f, 10}, {1.0f, 0.0f, 50}, {0.0f, 1.0f, 30}, {1.0f, 1.0f, 20}, {2.0f, 1.0f, 60},
      {0.5f, 0.5f, 15},    // on the diagonal: the mean of its ends (bilinear: 27.5)
      {0.75f, 0.25f, 32.5f}, // north-east half: 10, 50 and 20
      {0.25f, 0.75f, 22.5f}, // south-west half: 10, 20 and 30
      {0.5f, 0.0f, 30}, {0.0f, 0.5f, 20}, {1.0f, 0.5f, 35}, {0.5f, 1.0f, 25}, // the edges
      {1.5f, 0.5f, 55},    // the second cell's diagonal: 50 and 60
  };
  for (const Case& c : cases) {
    float h = -1;
    ASSERT_TRUE(surface.filter(c.x, c.y, ISO_TRIANGULATED, h));
    EXPECT_NEAR(h, c.expected, 1e-4) << c.x << ", " << c.y;
  }
}

TEST_F(IsoFieldTest, GdalRastersOfEveryTypeKeepTheirHeights) {
  struct Case { const char* name; GDALDataType type; std::vector<double> values; double tolerance; };
  // Remapped values are held in 65535 steps, so the tolerance is about the range divided by 65535.
  // For int32 the range of 200000 gives steps of about 3, and the value 5 may come back that far
  // off. The remapped float raster spans 4000 and has steps of about 0.06.
  const Case cases[] = {
      {"byte", GDT_Byte, {0, 10, 200, 255}, 1e-3},
      {"uint16", GDT_UInt16, {0, 1000, 40000, 65535}, 1e-3},
      {"int16", GDT_Int16, {-500, 0, 1200, 3000}, 70000.0 / 65535},
      // Within 0 to 65535: read directly as samples, so one sample step.
      {"float32", GDT_Float32, {1000, 1500.25, 2999.25, 3000}, 0.5},
      // Below 0: remapped onto the full 16 bits.
      {"float32 remapped", GDT_Float32, {-1000, 1500.5, 2999.25, 3000}, 4000.0 / 65535},
      {"int32", GDT_Int32, {-100000, 0, 5, 100000}, 200000.0 / 65535},
  };
  for (const Case& c : cases) {
    const std::string path = (dir / (std::string(c.name) + ".tif")).string();
    writeGeoTiff(path, 2, 2, c.type, c.values);
    InterpolatingSurface surface;
    // Passing false sends the file to GDAL instead of the iso readers.
    ASSERT_TRUE(surface.load(path.c_str(), false)) << c.name;
    // The values were written row by row, so index i is column i % 2 of row i / 2.
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(surface.get_height(i % 2, i / 2), c.values[i], c.tolerance) << c.name << i;
  }
}

TEST_F(IsoFieldTest, NoDataFailsOnlyTheHonouringModes) {
  const double noData = 0;
  const std::string path = (dir / "nodata.tif").string();
  // The no-data value sits in the centre pixel, (1, 1), so it touches the neighbourhood of each
  // corner while the corner samples themselves stay valid.
  writeGeoTiff(path, 3, 3, GDT_Float32, {1000, 1000, 1000, 1000, 0, 1000, 1000, 1000, 1000},
               &noData);
  InterpolatingSurface surface;
  ASSERT_TRUE(surface.load(path.c_str(), false));
  ASSERT_TRUE(surface.hasNoData());
  float h = 0;
  EXPECT_TRUE(surface.filter(0.5f, 0.5f, ISO_BILINEAR, h));
  // The four samples around (0.5, 0.5) include the centre pixel. One no-data sample is enough to
  // fail the query, even with three valid ones.
  EXPECT_FALSE(surface.filter(0.5f, 0.5f, ISO_BILINEAR_NODATA, h));
  // The position is exactly on a valid sample, yet the query fails: the bicubic neighbourhood
  // reaches as far as (1, 1), and a no-data sample counts there even where its weight would be
  // zero.
  EXPECT_FALSE(surface.filter(0.0f, 0.0f, ISO_BICUBIC_NODATA, h));
  EXPECT_TRUE(surface.filter(0.0f, 0.0f, ISO_BICUBIC, h));
  // Through the stack a failing query is -infinity.
  IsoField field(trDatum::defaultDatum());
  ASSERT_TRUE(field.addSurface(path.c_str(), 0, false, -1));
  // The point is on the map, so the substitute 1000 does not apply. Callers using the no-data
  // modes have to test for -infinity before doing arithmetic with the height.
  EXPECT_EQ(field.getHeightAt(pixelCentre(1, 1), 0, ISO_BILINEAR_NODATA, false),
            -std::numeric_limits<float>::infinity());
}

TEST_F(IsoFieldTest, FinerRasterAnswersInsideItsMap) {
  // Coarse: 4 x 4 at 0.01 degrees, 500 m; fine: 4 x 4 at 0.005 degrees in
  // the north-west corner, 700 m.
  IsoHeader fine = header(4, 4, 1.0, 0.0, kStep / 2);
  IsoField field(trDatum::defaultDatum());
  ASSERT_TRUE(field.addSurface(raw("coarse.fld", 4, 4, constant(4, 4, 500)).c_str(), 0, true, -1));
  // Every raster that comes or goes moves the revision on: heights asked
  // before may differ now.
  const std::uint64_t coarseOnly = field.revision();
  // Same iso height as the coarse raster, so both share one level. The fine raster covers 4 *
  // 0.005 = 0.02 degrees, which is the first two coarse columns and rows.
  ASSERT_TRUE(field.addSurface(
      write("fine.fld", isofile::writeSingleImageRaw(fine, constant(4, 4, 700))).c_str(), 0, true,
      3));
  const std::uint64_t withFine = field.revision();
  EXPECT_NE(withFine, coarseOnly);
  EXPECT_FALSE(field.addSurface((dir / "missing.fld").string().c_str(), 0, true, 4));
  EXPECT_EQ(field.revision(), withFine) << "a file that did not load changed nothing";
  EXPECT_EQ(field.levelCount(), 1u);
  EXPECT_EQ(field.rasterCount(), 2u);
  // pixelCentre(0.5, 0.5) is 0.01 degrees from the corner, inside the fine raster's 0.02, and the
  // finer data wins. Pixel (3, 3) is 0.035 degrees away, where the coarse raster alone has data.
  EXPECT_NEAR(field.getHeightAt(pixelCentre(0.5, 0.5), 0, ISO_BILINEAR, false), 700, 1e-3);
  EXPECT_NEAR(field.getHeightAt(pixelCentre(3, 3), 0, ISO_BILINEAR, false), 500, 1e-3);
  // Removing the region leaves the level and the coarse raster.
  EXPECT_TRUE(field.removeSurfaces(3));
  const std::uint64_t removed = field.revision();
  EXPECT_NE(removed, withFine);
  // Nothing of region 3 is left, so a second removal reports false and must leave the revision
  // alone; a needless change would discard heights that are still valid.
  EXPECT_FALSE(field.removeSurfaces(3));
  EXPECT_EQ(field.revision(), removed);
  EXPECT_NEAR(field.getHeightAt(pixelCentre(0.5, 0.5), 0, ISO_BILINEAR, false), 500, 1e-3);
}

TEST_F(IsoFieldTest, EmptiedLevelsStayAndAnswerLikeAnEmptyMap) {
  IsoField field(trDatum::defaultDatum());
  ASSERT_TRUE(field.addSurface(raw("a.fld", 4, 4, constant(4, 4, 500)).c_str(), 0, true, 1));
  ASSERT_TRUE(field.addSurface(raw("b.fld", 4, 4, constant(4, 4, 900)).c_str(), 100, true, 2));
  EXPECT_TRUE(field.removeSurfaces(2));
  EXPECT_EQ(field.levelCount(), 2u);
  const GeodCoordT<float> p = pixelCentre(1, 1);
  // The raster at iso 0 still covers the point, but one emptied level is enough to take it off the
  // map. The next query therefore gets the substitute instead of 500.
  EXPECT_FALSE(field.isInMap(p));
  EXPECT_EQ(field.getHeightAt(p, 0, ISO_BILINEAR, false), 1000.0f);
  // Skipping the check: the empty top level answers 0, blended with 500.
  EXPECT_NEAR(field.getHeightAt(p, 50, ISO_BILINEAR, true), 250.0f, 1e-3);
}

TEST_F(IsoFieldTest, NormalOfAFlatFieldPointsUp) {
  IsoField field(trDatum::defaultDatum());
  ASSERT_TRUE(field.addSurface(raw("flat.fld", 40, 40, constant(40, 40, 800)).c_str(), 100, true, -1));
  // The raster spans 40 * 0.01 = 0.4 degrees, so this is its centre, well away from the clamped
  // edges. Latitude is subtracted because rows run south.
  const GeodCoordT<double> g(kLat0 - 0.2, kLon0 + 0.2);
  const Vector3<double> n = field.getNormal(g);
  const Vector3<double> up = trDatum::defaultDatum().getNormalVector(g);
  EXPECT_NEAR(n.length(), 1.0, 1e-9);
  // A dot product of 0.9999 allows about 0.8 degrees between the two unit vectors.
  EXPECT_GT(n.dot(up), 0.9999);
  // With the geography service's WGS84 datum as well.
  IsoField wgs84(trDatum::wgs84());
  // Reuses the file written for the first field. The normal is still compared with the default
  // datum's up vector, so the two datums have to agree within the same angle.
  ASSERT_TRUE(wgs84.addSurface((dir / "flat.fld").string().c_str(), 100, true, -1));
  EXPECT_GT(wgs84.getNormal(g).dot(up), 0.9999);
  // A tilted plane leans the normal against the slope: heights rise east.
  std::vector<uint16_t> tilted(40 * 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      tilted[y * 40 + x] = uint16_t(100 + 10 * x);
  IsoField slope(trDatum::defaultDatum());
  ASSERT_TRUE(slope.addSurface(raw("tilted.fld", 40, 40, tilted).c_str(), 100, true, -1));
  const Vector3<double> s = slope.getNormal(g);
  // Heights rise 10 m per column, and 0.01 degrees of longitude is roughly 750 m at this latitude.
  // That makes the eastward part about -0.013, so the limit of -0.005 checks the sign and leaves
  // room for smoothing.
  EXPECT_LT(s.dot(trDatum::defaultDatum().getEastVector(g)), -0.005);
  EXPECT_NEAR(s.length(), 1.0, 1e-9);
  // Off the map the substitute height is flat too.
  IsoField empty(trDatum::defaultDatum());
  const Vector3<double> z = empty.getNormal(g);
  EXPECT_GT(z.dot(up), 0.9999);
}

TEST_F(IsoFieldTest, TiledCacheKeepsFourTilesLeastRecentlyUsedFirstOut) {
  // 6 x 4 samples in 2 x 2 tiles: 3 across, 2 down.
  std::vector<uint16_t> s;
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 6; ++x)
      s.push_back(pattern(x, y));
  // The pattern is 100 + 7x + 131y with x at most 5. A row spans 35, less than the 131 between
  // rows, so a sample from the wrong tile cannot match.
  TiledInterpolatingSurface surface;
  ASSERT_TRUE(surface.load(write("t.fld", tiled(header(6, 4, 1, 0), s, 2, 2)).c_str(), true));
  EXPECT_EQ(surface.getTilesAcross(), 3u);
  EXPECT_EQ(surface.getTilesDown(), 2u);
  // Tiles 0..4, one sample each.
  const int xs[] = {0, 2, 4, 0, 2}, ys[] = {0, 0, 0, 2, 2};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(surface.get_height(xs[i], ys[i]), float(pattern(xs[i], ys[i])));
  EXPECT_EQ(surface.decodeCount(), 5u);
  EXPECT_EQ(surface.cachedTiles(), 4u);
  // Tile 0 was the least recently used: evicted, decoded again.
  EXPECT_EQ(surface.get_height(1, 1), float(pattern(1, 1)));
  // Least recently used first, the cache held 1 2 3 4, so bringing tile 0 back displaced tile 1
  // and left 2 3 4 0.
  EXPECT_EQ(surface.decodeCount(), 6u);
  // Tile 2 is cached; reading refreshes it so that tile 1 goes next.
  EXPECT_EQ(surface.get_height(5, 1), float(pattern(5, 1)));
  // A hit moves the tile to the recent end without decoding it. The order is now 3 4 0 2, so the
  // next new tile takes the place of tile 3.
  EXPECT_EQ(surface.decodeCount(), 6u);
  EXPECT_EQ(surface.get_height(5, 3), float(pattern(5, 3))); // tile 5 evicts tile 1
  EXPECT_EQ(surface.get_height(4, 0), float(pattern(4, 0))); // tile 2 still cached
  EXPECT_EQ(surface.decodeCount(), 7u);
  EXPECT_EQ(surface.get_height(3, 0), float(pattern(3, 0))); // tile 1 again
  // Tile 1 had left the cache when tile 0 came back, so this read decodes it again.
  EXPECT_EQ(surface.decodeCount(), 8u);
  // Every sample, including the clamped edges.
  for (int y = -1; y < 5; ++y)
    for (int x = -1; x < 7; ++x)
      EXPECT_EQ(surface.get_height(x, y), float(pattern(std::clamp(x, 0, 5), std::clamp(y, 0, 3))));
  // A tiled surface is loaded once.
  testsupport::LogCapture log;
  // Refused even for the file already loaded. Reading other data takes a new surface object.
  EXPECT_FALSE(surface.load((dir / "t.fld").string().c_str(), true));
  EXPECT_EQ(log.count("Re-loading of interpolating surface not supported."), 1u);
}

namespace {

// Copies exactly four bytes with no terminator. The bytes are taken by value, so the caller's good
// file stays intact for the other cases.
isofile::Bytes withMagic(isofile::Bytes bytes, const char* magic) {
  std::memcpy(bytes.data(), magic, 4);
  return bytes;
}

// The type of value decides how many bytes are overwritten, which is why the calls spell out
// int32_t or uint32_t. memcpy also copes with doubles at offsets that are not multiples of 8, such
// as 12. The position is not checked, so it must lie inside the file.
template <typename T> isofile::Bytes patched(isofile::Bytes bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
  return bytes;
}

} // namespace

TEST_F(IsoFieldTest, BadFilesFailWithTheirMessages) {
  const std::vector<uint16_t> s = constant(4, 4, 10);
  const isofile::Bytes good = isofile::writeSingleImageRaw(header(4, 4, 1, 0), s);
  const isofile::Bytes goodTiled = tiled(header(4, 4, 1, 0), s, 2, 2);
  isofile::Bytes badWkt = good;
  // The projection text starts at byte 76. strcpy also writes the terminator, which cuts off the
  // rest of the valid text.
  std::strcpy(reinterpret_cast<char*>(badWkt.data()) + 76, "NOT A PROJECTION");
  struct Case { const char* name; isofile::Bytes bytes; bool encrypted; std::string message; };
  // Width and height are at bytes 4 and 8, the six geotransform doubles run from 12 to 60, and the
  // scale follows. In the huge cases 2^30 * 2^30 is 2^60, whose low 32 bits are zero, so a size
  // computed in 32 bits would look empty. A tiled width of 4000 asks for 2000 * 2 table entries,
  // more than this small file holds.
  const Case cases[] = {
      {"png", withMagic(good, "isoP"), true, "requested Format (PNG) not yet supported for IsoField "},
      {"letter", withMagic(good, "isoX"), true, "Unknown Format : isoX of IsoField "},
      {"magic", withMagic(good, "abcs"), true, "Invalid Isofield header in "},
      {"short", isofile::Bytes(good.begin(), good.begin() + 100), true,
       "Could not read Isofield header from "},
      {"samples", isofile::Bytes(good.begin(), good.end() - 2), true, "Could not read IsoField from"},
      {"zero width", patched(good, 4, int32_t(0)), true, "Invalid Isofield header in "},
      {"negative height", patched(good, 8, int32_t(-4)), true, "Invalid Isofield header in "},
      {"huge", patched(patched(good, 4, int32_t(1 << 30)), 8, int32_t(1 << 30)), true,
       "Invalid Isofield header in "},
      {"wkt", badWkt, true, "Could not construct projection from WKT projection definition "},
      {"geotransform", patched(good, 12, std::numeric_limits<double>::quiet_NaN()), true,
       "Invalid Isofield header in "},
      {"scale", patched(good, 60, std::numeric_limits<double>::infinity()), true,
       "Invalid Isofield header in "},
      {"tiled geotransform",
       patched(goodTiled, 20, std::numeric_limits<double>::infinity()), true,
       "Could not read tiled iso header."},
      {"tiled huge",
       patched(patched(goodTiled, 4, int32_t(1 << 30)), 8, int32_t(1 << 30)), true,
       "Could not read tiled iso header."},
      {"tiled table past the end", patched(goodTiled, 4, int32_t(4000)), true,
       "Error reading tile offset."},
      {"version", patched(goodTiled, 4172, uint32_t(2)), true, "Unsupported tiled iso version: 2"},
      {"tile width", patched(goodTiled, 4176, uint32_t(0)), true, ""},
      {"table", isofile::Bytes(goodTiled.begin(), goodTiled.begin() + 4190), true,
       "Error reading tile offset."},
      {"tiled header", isofile::Bytes(goodTiled.begin(), goodTiled.begin() + 4176), true,
       "Could not read tiled iso header."},
      {"gdal", good, false, "Could not open Isofield "},
      {"missing", {}, true, "Could not open Isofield "},
  };
  for (const Case& c : cases) {
    std::string path = (dir / "absent.fld").string();
    // The missing case keeps the path of a file that was never written; the others get their
    // damaged bytes on disk.
    if (!c.bytes.empty() || std::string(c.name) != "missing")
      path = write(std::string(c.name) + ".fld", c.bytes);
    // A capture for each case, started before the load, so the count of one belongs to this file
    // alone.
    testsupport::LogCapture log;
    MultiResolutionSurface level;
    EXPECT_FALSE(level.add(path.c_str(), c.encrypted, -1)) << c.name;
    EXPECT_EQ(level.size(), 0u);
    // An empty message means that just the failed load is checked, not its wording.
    if (!c.message.empty()) {
      EXPECT_EQ(log.count(c.message), 1u) << c.name << "\n" << log.err();
    }
  }
}

TEST_F(IsoFieldTest, TileRecordsThatDoNotFitAreUnreadableAndNotCached) {
  // Tile 0's record claims 2 x 2 but its stream codes 4 x 4 samples; tile 1
  // claims more than the nominal tile size; tile 2's length runs past the
  // end of the file; tile 3 is good.
  const std::vector<uint16_t> big(16, 9), small = constant(2, 2, 5);
  std::vector<isofile::Bytes> tiles = {ljpeg(big, 4, 4), ljpeg(constant(3, 3, 5), 3, 3),
                                       ljpeg(small, 2, 2), ljpeg(small, 2, 2)};
  std::vector<std::pair<uint32_t, uint32_t>> sizes = {{2, 2}, {3, 3}, {2, 2}, {2, 2}};
  isofile::Bytes bytes = isofile::writeTiled(header(4, 4, 1, 0), 2, 2, tiles, sizes);
  uint32_t tile2;
  // Table entries take four bytes, so entry 2 is 8 bytes in. It holds the file position of the
  // tile's record, whose first word is the length overwritten below.
  std::memcpy(&tile2, bytes.data() + isofile::kTileTableOffset + 8, 4);
  bytes = patched(bytes, tile2, uint32_t(1 << 30));
  TiledInterpolatingSurface surface;
  ASSERT_TRUE(surface.load(write("bad-tiles.fld", bytes).c_str(), true));
  testsupport::LogCapture log;
  EXPECT_EQ(surface.get_height(0, 0), 0.0f);
  EXPECT_EQ(surface.get_height(3, 0), 0.0f);
  EXPECT_EQ(surface.get_height(0, 3), 0.0f);
  EXPECT_EQ(surface.get_height(3, 3), 5.0f);
  // A failed tile is not remembered, so this read tries tile 0 again; hence its message is counted
  // twice below.
  EXPECT_EQ(surface.get_height(0, 0), 0.0f);
  EXPECT_EQ(log.count("Error reading tile 0/0"), 2u);
  EXPECT_EQ(log.count("Error reading tile 1/0"), 1u);
  EXPECT_EQ(log.count("Error reading tile 0/1"), 1u);
  EXPECT_EQ(surface.cachedTiles(), 1u);
  // Refused tiles do not count as decoded, and tile 3 is the one that succeeded.
  EXPECT_EQ(surface.decodeCount(), 1u);
}

TEST_F(IsoFieldTest, SingleImageStreamOfAnotherSizeIsRefused) {
  // The header says 4 x 4, the lossless JPEG stream 8 x 8.
  const isofile::Bytes bytes =
      isofile::writeSingleImageLjpeg(header(4, 4, 1, 0), ljpeg(constant(8, 8, 3), 8, 8));
  InterpolatingSurface surface;
  testsupport::LogCapture log;
  EXPECT_FALSE(surface.load(write("j8.fld", bytes).c_str(), true));
  EXPECT_EQ(log.count("Could not read IsoField from"), 1u);
  // The stream holds 3 throughout. An answer of 0 shows that nothing of the refused image was
  // kept.
  EXPECT_EQ(surface.get_height(3, 3), 0.0f);
}

TEST(IsoFieldSettings, GroundSmoothingHeightComesFromTheSettingsGivenElseItsDefault) {
  INIFile settings;
  EXPECT_EQ(IsoField(trDatum::defaultDatum(), settings).getGroundSmoothingHeight(), 100.0);
  // The setting is text and is converted to a number. A new field is constructed after the change,
  // and that one sees 250.
  settings.setString("GROUNDPOS_SMOOTHING_HEIGHT", "250");
  EXPECT_EQ(IsoField(trDatum::defaultDatum(), settings).getGroundSmoothingHeight(), 250.0);
  EXPECT_EQ(IsoField(trDatum::defaultDatum()).getGroundSmoothingHeight(), 100.0);
}
