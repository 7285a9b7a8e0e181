// The profile's rows and statistics: horizontal lengths, filtered
// statistics beside the rows' own heights, times from the clock while the
// rows are built, the smoothing's weights, holes of the height field, and
// where a length falls.

#include "bridge/tools/ProfileRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using qmlbridge::ProfileEntry;
using qmlbridge::ProfileRow;
using qmlbridge::ProfileRows;
using qmlbridge::ProfileStatistics;

namespace {

// 0.01 degrees of longitude on the equator of the 6378137 m sphere.
const double kStep = 2 * 6378137 * std::sin(0.01 * M_PI / 180 / 2);

std::vector<ProfileEntry> alongEquator(const std::vector<float>& heights) {
  std::vector<ProfileEntry> entries;
  for (std::size_t i = 0; i < heights.size(); ++i)
    entries.push_back({0.0f, static_cast<float>(10.0 + 0.01 * i), heights[i]});
  return entries;
}

// A clock that stands still at one second.
std::time_t standing() { return 1700000000; }

std::vector<ProfileRow> rowsAt(const std::vector<float>& lengths, const std::vector<float>& heights) {
  std::vector<ProfileRow> rows;
  for (std::size_t i = 0; i < lengths.size(); ++i)
    rows.push_back({lengths[i], 0, heights[i]});
  return rows;
}

} // namespace

TEST(ProfileRows, LengthsAreHorizontalAndHeightsStayAsGiven) {
  std::vector<ProfileRow> rows;
  ProfileStatistics statistics;
  ProfileRows::build(alongEquator({100, 400, 250}), rows, statistics, standing);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].length, 0);
  // Float positions on the sphere: a few decimetres.
  EXPECT_NEAR(rows[1].length, kStep, 0.5);
  EXPECT_NEAR(rows[2].length, 2 * kStep, 1.0);
  EXPECT_EQ(rows[1].height, 400);
  EXPECT_NEAR(statistics[0], 2 * kStep, 1.0);
  EXPECT_EQ(statistics[5], 100); // minimum
  // No second passed: no duration, no speeds, a time column of 0.
  EXPECT_LT(statistics[1], 1e-6);
  EXPECT_EQ(statistics[7], 0);
  EXPECT_EQ(statistics[8], 0);
  EXPECT_EQ(statistics[9], 0);
  for (const ProfileRow& row : rows)
    EXPECT_LT(row.time, 1e-6);

  // One coordinate, and one spot twice at two heights.
  ProfileRows::build({{47, 11, 812}}, rows, statistics, standing);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].length, 0);
  EXPECT_LT(rows[0].time, 1e-6);
  EXPECT_EQ(rows[0].height, 812);
  EXPECT_EQ(ProfileRows::smooth(rows, 100)[0].height, 812);
  ProfileRows::build({{47, 11, 812}, {47, 11, 900}}, rows, statistics, standing);
  EXPECT_EQ(rows[1].length, 0);
  ProfileRows::build({}, rows, statistics, standing);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(statistics[0], 0);
}

// The statistics' heights go through the eight-sample filter, the rows'
// do not: seven heights of 100 m and one of 200 m leave the figures at
// 100 m, while the last row keeps 200 m.
TEST(ProfileRows, StatisticsAreFilteredAndTheRowsKeepTheirHeights) {
  std::vector<ProfileRow> rows;
  ProfileStatistics statistics;
  ProfileRows::build(alongEquator({100, 100, 100, 100, 100, 100, 100, 200}), rows, statistics, standing);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_FLOAT_EQ(statistics[2], 100); // elevation
  EXPECT_FLOAT_EQ(statistics[3], 0);   // up
  EXPECT_FLOAT_EQ(statistics[4], 0);   // down
  EXPECT_FLOAT_EQ(statistics[5], 100); // minimum
  EXPECT_FLOAT_EQ(statistics[6], 100); // maximum
  EXPECT_EQ(rows[7].height, 200);
}

// The clock is read for every row: the time column and the duration count
// the seconds that pass while the rows are built.
TEST(ProfileRows, TimesAreTheClocksWhileTheRowsAreBuilt) {
  std::vector<ProfileRow> rows;
  ProfileStatistics statistics;
  const std::vector<std::time_t> seconds = {1700000000, 1700000000, 1700000001, 1700000003};
  std::size_t reads = 0;
  const auto ticking = [&] { return seconds[std::min(reads++, seconds.size() - 1)]; };
  ProfileRows::build(alongEquator({100, 100, 100, 100}), rows, statistics, ticking);
  EXPECT_EQ(reads, 4u);
  EXPECT_LT(rows[1].time, 1e-6);
  EXPECT_NEAR(rows[2].time, 1, 1e-6);
  EXPECT_NEAR(rows[3].time, 3, 1e-6);
  EXPECT_NEAR(statistics[1], 3, 1e-6);
  EXPECT_NEAR(statistics[8], kStep, 0.5); // average: three steps in 3 s
  // The highest: the two steps around the second that passed first.
  EXPECT_NEAR(statistics[9], 2 * kStep, 1.0);
}

TEST(ProfileRows, HolesOfTheHeightFieldTakeTheirNeighboursHeights) {
  const float hole = -std::numeric_limits<float>::infinity();
  std::vector<ProfileRow> rows;
  ProfileStatistics statistics;
  ProfileRows::build(alongEquator({hole, 100, hole, 300, std::nanf("")}), rows, statistics, standing);
  EXPECT_EQ(rows[0].height, 100);
  EXPECT_EQ(rows[2].height, 200);
  EXPECT_EQ(rows[4].height, 300);
  EXPECT_EQ(statistics[5], 100);
  for (float value : statistics)
    EXPECT_TRUE(std::isfinite(value));
  ProfileRows::build(alongEquator({hole, hole}), rows, statistics, standing);
  EXPECT_EQ(rows[1].height, 0);
}

// A row weighs the square root of its distance over half the window: 0 at
// the row itself, 1 on the window's edge.
TEST(ProfileRows, SmoothingWeighsRowsByTheRootOfTheirDistance) {
  const std::vector<ProfileRow> peak = rowsAt({0, 10, 20}, {0, 30, 0});
  // Window 20: the neighbours lie on the edge, weigh 1 each, and the row
  // itself nothing.
  std::vector<ProfileRow> smoothed = ProfileRows::smooth(peak, 20);
  EXPECT_EQ(smoothed[1].height, 0);
  EXPECT_EQ(smoothed[0].height, 30);
  EXPECT_EQ(smoothed[2].height, 30);
  // Window 40: the middle row's neighbours weigh sqrt(1/2) each; the first
  // row sees the peak at sqrt(1/2) and the far end at 1.
  smoothed = ProfileRows::smooth(peak, 40);
  EXPECT_FLOAT_EQ(smoothed[1].height, 0);
  EXPECT_FLOAT_EQ(smoothed[0].height, 30 * std::sqrt(0.5f) / (1 + std::sqrt(0.5f)));
  // Each window sees only the unsmoothed heights.
  EXPECT_FLOAT_EQ(smoothed[2].height, smoothed[0].height);
  EXPECT_EQ(smoothed[1].length, 10);
  for (double off : {0.0, -5.0, std::nan("")})
    EXPECT_EQ(ProfileRows::smooth(peak, off)[1].height, 30);
  // Alone in its window, or only with rows at its own length: unchanged.
  const std::vector<ProfileRow> apart = rowsAt({0, 5, 5, 100}, {10, 20, 40, 80});
  smoothed = ProfileRows::smooth(apart, 8);
  EXPECT_EQ(smoothed[0].height, 10);
  EXPECT_EQ(smoothed[1].height, 20);
  EXPECT_EQ(smoothed[2].height, 40);
  EXPECT_EQ(smoothed[3].height, 80);

  // A noisy slope keeps its trend, and the zigzag shrinks to a fifth.
  std::vector<float> lengths, heights;
  for (int i = 0; i < 200; ++i) {
    lengths.push_back(i * 5.0f);
    heights.push_back(i * 1.0f + (i % 2 ? 4.0f : -4.0f));
  }
  smoothed = ProfileRows::smooth(rowsAt(lengths, heights), 50);
  for (int i = 10; i < 190; ++i)
    EXPECT_NEAR(smoothed[i].height, i, 0.8) << i;
}

TEST(ProfileRows, PlacesALengthBetweenTwoRows) {
  EXPECT_FALSE(ProfileRows::placeAt({}, 3));
  const std::vector<ProfileRow> rows = rowsAt({0, 100, 100.5f, 300}, {0, 0, 0, 0});
  auto place = ProfileRows::placeAt(rows, 50);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->lower, 0u);
  EXPECT_EQ(place->upper, 1u);
  EXPECT_DOUBLE_EQ(place->fraction, 0.5);
  // A piece of 1 m or less: the lower row.
  place = ProfileRows::placeAt(rows, 100.25);
  EXPECT_EQ(place->lower, 1u);
  EXPECT_EQ(place->fraction, 0);
  // Before the first row the first piece is extended.
  place = ProfileRows::placeAt(rows, -50);
  EXPECT_EQ(place->lower, 0u);
  EXPECT_DOUBLE_EQ(place->fraction, -0.5);
  // At or beyond the end: the last row.
  for (double length : {300.0, 1000.0}) {
    place = ProfileRows::placeAt(rows, length);
    EXPECT_EQ(place->lower, 3u);
    EXPECT_EQ(place->upper, 3u);
  }
  place = ProfileRows::placeAt(rowsAt({0}, {5}), 20);
  EXPECT_EQ(place->lower, 0u);
  EXPECT_EQ(place->upper, 0u);
}
