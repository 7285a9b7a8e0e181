// The ranking of regions against a track's footprint, without a manager.

#include "engine/tracks/model/TrackRegionRanking.h"
#include "engine/tracks/tests/RegionsFake.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/TerrainUtils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Places spherical regions by hand and checks which of them the ranking returns for a footprint of
// track points, and in what order. region() appends to two parallel vectors of the fake, so the
// order of the calls gives a region the index that rank() reports. Smaller scores come first.
class RegionRanking : public ::testing::Test {
protected:
  tracktest::RegionsFake regions;

  void region(const Vector3<double>& centre, double halfAxis, std::vector<Vector2<int>> tiles) {
    CollisionEllipsoid ellipsoid(false, 0.0, 0, 0, 0);
    ellipsoid.init(centre, {halfAxis, halfAxis, halfAxis}, {0, 0, 0});
    regions.ellipsoids.push_back(ellipsoid);
    regions.tiles.push_back(std::move(tiles));
  }
};

TEST_F(RegionRanking, SampleStepTakesAboutEightPoints) {
  EXPECT_EQ(trackRegions::sampleStep(0), 1u);
  // The values fit n / 8 in whole numbers with 1 as the least: 15 gives 1, 16 gives 2.
  EXPECT_EQ(trackRegions::sampleStep(15), 1u);
  EXPECT_EQ(trackRegions::sampleStep(16), 2u);
  EXPECT_EQ(trackRegions::sampleStep(10000), 1250u);
}

TEST_F(RegionRanking, APointBringsItsTileAndTheFourDiagonalOnes) {
  trackRegions::Footprint footprint;
  footprint.add(47.0f, 9.0f, 500.0f);
  // The same point again: the tiles form a set and stay five, while points() keeps both entries.
  footprint.add(47.0f, 9.0f, 500.0f);
  int x = 0, y = 0;
  ASSERT_TRUE(TerrainUtils::LatLonToTile(47.0f, 9.0f, x, y));
  const std::set<trackRegions::Footprint::Tile> expected = {
      {x, y}, {x + 40, y + 40}, {x + 40, y - 40}, {x - 40, y + 40}, {x - 40, y - 40}};
  EXPECT_EQ(footprint.tiles(), expected);
  ASSERT_EQ(footprint.points().size(), 2u);
  EXPECT_EQ(footprint.points()[0],
            trDatum::defaultDatum().toCartesian(GeodCoordT<double>(47.0f, 9.0f), 500.0));
}

TEST_F(RegionRanking, RegionsNearThePointsWithEnoughTilesRankByDepthAndMissingTiles) {
  trackRegions::Footprint footprint;
  footprint.add(47.0f, 9.0f, 500.0f);
  const Vector3<double> centre = footprint.points()[0];
  int x = 0, y = 0;
  ASSERT_TRUE(TerrainUtils::LatLonToTile(47.0f, 9.0f, x, y));
  const std::vector<Vector2<int>> all = {{x - 40, y - 40}, {x, y}, {x + 40, y + 40}, {x - 40, y + 40},
                                         {x + 40, y - 40}};
  // The point is off the middle of a sphere moved by 30 km: some depth
  // between 0 and (30/50)^2.
  region(centre + Vector3<double>(30000.0, 0, 0), 50000.0, all); // 0: below 0.36
  region(centre, 50000.0, {{x, y}, {x + 40, y + 40}});            // 1: 0 + 3 missing tiles
  region(centre, 50000.0, {{x, y}});                               // 2: one of five is too few
  region(centre + Vector3<double>(0, 0, 200000.0), 50000.0, all); // 3: far outside
  region(centre, 50000.0, all);                                    // 4: 0
  region(centre + Vector3<double>(30000.0, 0, 0), 50000.0, all); // 5: ties with 0, after it
  // By rising score: 4 with 0, then 0 and 5 with the same fraction in index order, then 1 with 3
  // for its missing tiles. Too few tiles drop 2, distance drops 3.
  EXPECT_EQ(trackRegions::rank(footprint, regions), (std::vector<unsigned>{4, 0, 5, 1}));
  // Without points there is nothing to be near to, so even the regions added above stay out.
  EXPECT_TRUE(trackRegions::rank(trackRegions::Footprint(), regions).empty());
}

} // namespace
