// The geometry of a dataset's quadtree: tiles, levels, borders, patch
// extents, scales and projected coordinates.

#include "engine/geodata/georef/QuadtreeDomain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The extents are sample counts times the unit scale, so a negative unit gives a negative extent
// and dividing the two still yields the count: 500 samples at -2 span -1000.
trGeoTransform grid(double samplesX, double samplesY, double unitX = 1, double unitY = 1,
                    double originX = 0, double originY = 0) {
  trGeoTransform t;
  t.unitScaleX = unitX;
  t.unitScaleY = unitY;
  t.originX = originX;
  t.originY = originY;
  t.extentX = samplesX * unitX;
  t.extentY = samplesY * unitY;
  return t;
}

QuadtreeDomain domain(double samplesX, double samplesY, unsigned patchSize, double unitX = 1,
                      double unitY = 1, unsigned tileOffsetX = 0, unsigned tileOffsetY = 0) {
  return QuadtreeDomain(grid(samplesX, samplesY, unitX, unitY), 0.125f, patchSize, 0, 0, 0,
                        tileOffsetX, tileOffsetY, 0);
}

} // namespace

TEST(Domain, LevelCountFollowsTheLargerTileCount) {
  // Indexed by tile count: one level more than the halvings, rounded up, that lead down to one
  // tile, so 4 tiles take 3 levels, 5 take 4 and 9 take 5. Entry 0 goes unused, because the y axis
  // still holds one tile there and the tree keeps one level.
  const unsigned expected[] = {0, 1, 2, 3, 3, 4, 4, 4, 4, 5};
  for (unsigned tiles = 0; tiles < 10; ++tiles) {
    const QuadtreeDomain d = domain(tiles * 64.0, 64, 64);
    EXPECT_EQ(d.tileCountX(), tiles);
    EXPECT_EQ(d.levels(), tiles == 0 ? 1u : expected[tiles]) << tiles << " tiles";
  }
  EXPECT_EQ(QuadtreeDomain::levelCountFor(0, 0), 0u);
  EXPECT_EQ(QuadtreeDomain::levelCountFor(5, 1), 4u);
  EXPECT_EQ(QuadtreeDomain::levelCountFor(1u << 31, 1), 32u);
}

TEST(Domain, TileCountsOfWholeAndPartialPatches) {
  for (unsigned n : {1u, 2u, 7u}) {
    EXPECT_EQ(domain(n * 64.0, 1, 64).tileCountX(), n);
    EXPECT_EQ(domain(n * 64.0 + 1, 1, 64).tileCountX(), n + 1);
    // A grid running southwards counts the same.
    EXPECT_EQ(domain(1, n * 64.0, 64, 1, -3).tileCountY(), n);
  }
  const QuadtreeDomain d = domain(1000, 500, 256, 2, -2);
  EXPECT_EQ(d.sampleCountX(), 1000);
  EXPECT_EQ(d.sampleCountY(), 500);
}

TEST(Domain, CorruptGeotransformsGiveNoTiles) {
  trGeoTransform t = grid(1000, 1000);
  t.unitScaleX = 0;
  // A NaN extent must come out as zero tiles, since converting NaN straight to an integer is
  // undefined in C++.
  t.extentY = std::nan("");
  const QuadtreeDomain d(t, 1.0f, 64, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(d.tileCountY(), 0u);
  EXPECT_FALSE(d.isInsideDomain(0, 0, 5, true));
  const QuadtreeDomain zeroPatch(grid(1000, 1000), 1.0f, 0, 0, 0, 0, 0, 0, 0);
  // With a patch size of zero the count saturates at 2^32 - 1. The next power of two is 2^32,
  // hence 33 levels, and level 32 can still be asked about.
  EXPECT_EQ(zeroPatch.tileCountX(), std::numeric_limits<unsigned>::max());
  EXPECT_EQ(zeroPatch.levels(), 33u);
  EXPECT_TRUE(zeroPatch.isInsideDomain(0, 0, 32, true));
}

TEST(Domain, CellPositionsBeyond64BitsStayOutside) {
  // The largest patch over 2^63 samples: 33 levels, and at the finest level
  // the last cell starts (2^32 - 1)^2 samples in, past a signed 64-bit sum.
  const unsigned patch = 0xFFFFFFFFu;
  const QuadtreeDomain d = domain(9223372036854775808.0, 9223372036854775808.0, patch);
  ASSERT_EQ(d.levels(), 33u);
  // The sample count saturates at 2147483647, less than one patch of 4294967295 samples. The
  // inside tests work on that count, so at the finest level cell 0 is in while cell 1, starting at
  // 4294967295, is already out.
  ASSERT_EQ(d.sampleCountX(), std::numeric_limits<int32_t>::max());
  const unsigned last = 0xFFFFFFFFu;
  EXPECT_TRUE(d.isInsideDomain(0, 0, 32, true));
  EXPECT_FALSE(d.isInsideDomain(1, 0, 32, true));
  EXPECT_FALSE(d.isInsideDomain(last, 0, 32, true));
  EXPECT_FALSE(d.isInsideDomain(0, last, 32, false));
  bool lowY, highY, lowX, highX;
  EXPECT_TRUE(d.isDatasetBorder(last, last, 32, lowY, highY, lowX, highX));
  EXPECT_TRUE(highX);
  EXPECT_TRUE(highY);
  EXPECT_FALSE(lowX);
  EXPECT_FALSE(lowY);
  // A cell past the samples is one step wide.
  EXPECT_EQ(d.getSamplePatchExtent(last, last, 32), Vector2<float>(1, 1));
  EXPECT_EQ(d.getProjectedPatchExtent(last, 0, 32), Vector2<float>(0, 0));
}

TEST(Domain, InsideTestsAndBordersOfAPartialLastCell) {
  // 1000 samples, P = 256: 4 tiles, L = 3; at level 1 k = 2.
  const QuadtreeDomain d = domain(1000, 1000, 256);
  ASSERT_EQ(d.levels(), 3u);
  EXPECT_TRUE(d.isInsideDomain(0, 0, 1, false));
  // Cell 1 spans samples 512 to 1024 here. It counts as inside because it starts before sample
  // 1000, though its end lies beyond.
  EXPECT_TRUE(d.isInsideDomain(1, 0, 1, false));
  EXPECT_FALSE(d.isInsideDomain(2, 0, 1, false)); // x >= 2^level
  EXPECT_TRUE(d.isInsideDomain(3, 3, 2, true));
  EXPECT_FALSE(d.isInsideDomain(0, 0, 3, true)); // level >= L
  EXPECT_FALSE(d.isInsideDomain(4, 0, 2, true));

  // The out parameters come y before x and low before high; as all four are bools, a swapped order
  // would compile unnoticed.
  bool lowY, highY, lowX, highX;
  EXPECT_TRUE(d.isDatasetBorder(1, 0, 1, lowY, highY, lowX, highX));
  EXPECT_TRUE(highX);
  EXPECT_TRUE(lowY);
  EXPECT_FALSE(lowX);
  EXPECT_TRUE(d.isDatasetBorder(0, 0, 1, lowY, highY, lowX, highX));
  EXPECT_FALSE(highX);
  EXPECT_FALSE(d.isDatasetBorder(1, 1, 2, lowY, highY, lowX, highX));
}

TEST(Domain, NonExactTestLeavesOutACellPastTheLastWholeStep) {
  // 1001 samples, P = 1: at the level with k = 2 the last whole multiple
  // of k is 1000, so cell 500 (sample 1000) is only inside exactly.
  const QuadtreeDomain d = domain(1001, 4, 1);
  // 1001 tiles round up to 1024 = 2^10, giving 11 levels. The finest is level 10, so level 9 is
  // the one with k = 2.
  ASSERT_EQ(d.levels(), 11u);
  EXPECT_TRUE(d.isInsideDomain(500, 0, 9, true));
  EXPECT_FALSE(d.isInsideDomain(500, 0, 9, false));
  EXPECT_TRUE(d.isInsideDomain(499, 0, 9, false));
}

TEST(Domain, TileOffsetsMoveTheDomain) {
  const QuadtreeDomain d = domain(128, 128, 64, 1, 1, 2, 0);
  // Two tiles give two levels; the offset of two tiles shifts the domain without deepening the
  // tree. In samples it is 2 * 64 = 128.
  ASSERT_EQ(d.levels(), 2u);
  EXPECT_EQ(d.sampleOffsetX(), 128);
  EXPECT_FALSE(d.isInsideDomain(1, 0, 1, true)); // x < tile offset
  bool lowY, highY, lowX, highX;
  d.isDatasetBorder(0, 0, 1, lowY, highY, lowX, highX);
  EXPECT_TRUE(lowX) << "low borders are column 0, not the offset";
}

TEST(Domain, PatchExtentsOfInteriorAndLastCells) {
  // 1024 x 1000 samples, P = 64: 16 tiles, L = 5; at level 2 k = 4.
  const QuadtreeDomain d = domain(1024, 1000, 64, 2, -2);
  ASSERT_EQ(d.levels(), 5u);
  EXPECT_EQ(d.getSamplePatchExtent(1, 1, 2), Vector2<float>(256, 256));
  EXPECT_EQ(d.getLocalPatchExtent(1, 1, 2), Vector2<float>(1, 1));
  EXPECT_EQ(d.getProjectedPatchExtent(1, 1, 2), Vector2<float>(512, -512));
  // Last row at the finest level: 1000 - 960 - 1 samples, one fewer along y.
  EXPECT_EQ(d.getSamplePatchExtent(15, 15, 4), Vector2<float>(64, 39));
  EXPECT_EQ(d.getLocalPatchExtent(15, 15, 4), Vector2<float>(1, 39.0f / 64));
  // No samples left: one step.
  EXPECT_EQ(d.getSamplePatchExtent(16, 16, 4), Vector2<float>(1, 1));
  // Row 0 alone would have a full height, yet one axis past the samples zeroes both components.
  EXPECT_EQ(d.getProjectedPatchExtent(16, 0, 4), Vector2<float>(0, 0));
  // Levels past the last clamp.
  EXPECT_EQ(d.getProjectedPatchExtent(1, 1, 7), d.getProjectedPatchExtent(1, 1, 4));
}

TEST(Domain, Scales) {
  // The height step is 0.125 * 2^(5 + 1 - level), where 5 is the first z-rounded level: 2 at level
  // 2, 1 at level 3 and 0.125 at level 6. Along x and y the step is k, which stays at 1 past the
  // finest level 4.
  QuadtreeDomain d(grid(1024, 1024, 2, -2), 0.125f, 64, 0, 5, 0, 0, 0, 0);
  ASSERT_EQ(d.levels(), 5u);
  EXPECT_EQ(d.getSampleScale(0, 0, 2), Vector3<float>(4, 4, 0.125f * 16));
  EXPECT_EQ(d.getSampleScale(0, 0, 3).z, 1.0f);
  EXPECT_EQ(d.getSampleScale(0, 0, 5).z, 0.25f);
  EXPECT_EQ(d.getSampleScale(0, 0, 6).z, 0.125f);
  EXPECT_EQ(d.getSampleScale(0, 0, 6).x, 1.0f);
  // Local scales divide by the samples across the cell, k * P = 2 * 64 = 128. Projected scales
  // multiply by 2 metres per sample, height included.
  EXPECT_EQ(d.getLocalScale(0, 0, 3), Vector3<float>(2.0f / 128, 2.0f / 128, 1.0f / 128));
  EXPECT_EQ(d.getProjectedScale(0, 0, 3), Vector3<float>(4, -4, 2));
  EXPECT_EQ(d.getMeterPerSample(), 2.0f);
}

TEST(Domain, HeightStepsOfRoundedLevelsFarBeyondTheTree) {
  // The first z-rounded level is read from the header: any 32-bit value.
  const float inf = std::numeric_limits<float>::infinity();
  // These values sit where 32-bit arithmetic breaks: 0x7FFFFFFF + 1 leaves the signed range,
  // 0x80000000 turns negative as an int and 0xFFFFFFFF + 1 wraps to 0. The exponent must stay
  // large and the step overflow to infinity.
  for (unsigned rounded : {1000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    QuadtreeDomain d(grid(1024, 1024, 2, -2), 0.125f, 64, 0, rounded, 0, 0, 0, 0);
    EXPECT_EQ(d.getSampleScale(0, 0, 0).z, inf) << rounded;
    EXPECT_EQ(d.getSampleScale(0, 0, 4).z, inf) << rounded;
    EXPECT_EQ(d.getLocalScale(0, 0, 0).z, inf) << rounded;
  }
  // Zero times infinity is NaN, so a zero height factor must not simply be multiplied by the
  // overflowed step.
  QuadtreeDomain flat(grid(1024, 1024, 2, -2), 0.0f, 64, 0, 0xFFFFFFFFu, 0, 0, 0, 0);
  EXPECT_EQ(flat.getSampleScale(0, 0, 0).z, 0.0f);
}

TEST(Domain, ProjectedAndCellCoordinates) {
  QuadtreeDomain d(grid(256, 256, 2, -2, 1000, 2000), 1.0f, 64, 0, 0, 0, 2, 0, 0);
  ASSERT_EQ(d.levels(), 3u);
  // k = 2 at level 1: px = 1.5 * 2 - 2 = 1.
  EXPECT_EQ(d.getProjectedCoordinate(1, 0, 1, 0.5f, 0.0f), Vector2<double>(1128, 2000));
  // The offset of two tiles moves column 0 to the left of the origin: (0 - 2) * 64 * 2 = -256.
  // Along y, row 1 plus fraction 1 makes two tiles, 2 * 64 * -2 = -256.
  EXPECT_EQ(d.getProjectedCoordinate(0, 1, 2, 0.0f, 1.0f), Vector2<double>(1000 - 256, 2000 - 256));
  EXPECT_EQ(d.getProjectedCoordinate(0, 1, 9, 0.0f, 1.0f), d.getProjectedCoordinate(0, 1, 2, 0, 1));
  // A cell coordinate is the share of the dataset's extent and ignores the tile offset: 128 / 512
  // = 0.25 and -256 / -512 = 0.5.
  EXPECT_EQ(d.getCellCoordinate({1128, 2000 - 256}), Vector2<float>(0.25f, 0.5f));
  EXPECT_EQ(d.getDatasetOrigin(), Vector2<float>(1000, 2000));
  EXPECT_EQ(d.getDatasetExtent(), Vector2<float>(512, -512));
}

TEST(Domain, FromAHeader) {
  TerrainQuadtreeHeader h;
  h.geoTransform = grid(300, 200, 10, -10, 5, 6);
  h.geoTransform.extra[1] = 42;
  h.patchSize = 100;
  h.firstXYRoundedLevel = 4;
  h.firstZRoundedLevel = 2;
  h.zFactor = 0.1;
  const QuadtreeDomain d(h, 2, 1, 1, 3);
  EXPECT_EQ(d.tileCountX(), 3u);
  EXPECT_EQ(d.tileCountY(), 2u);
  EXPECT_EQ(d.levels(), 3u);
  EXPECT_EQ(d.crownLevels(), 2u);
  EXPECT_EQ(d.min_level(), 3u);
  EXPECT_EQ(d.zFactor(), 0.1f);
  EXPECT_EQ(d.firstXYRoundedLevel(), 4u);
  EXPECT_EQ(d.sampleOffsetY(), 100);
}
