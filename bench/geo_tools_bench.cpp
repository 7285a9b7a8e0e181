// The geo tools' hot paths on a 20 km line over a height field of 30 m
// cells: the height profile (terrain heights for a point every 10 m, rows
// with lengths and statistics, smoothing over 100 m) against the plain loop
// of height-field samples it is built on, and the line-of-sight check (the
// sight line resampled into 1024 pieces, a terrain sample and a distance in
// the observer's UTM zone per piece) against the plain loop of its 1026
// height-field samples. And a walk of 999,000 points: its rows, against
// the plain pass over the rows finding the highest.

#include "bridge/tools/ProfileRows.h"
#include "bridge/tools/SightLine.h"
#include "engine/tracks/GeoProcessing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kLat = 47.0, kLon0 = 11.0;
// 20 km of longitude at 47 degrees north.
const double kLon1 = kLon0 + 20000.0 / (111319.49 * std::cos(kLat * M_PI / 180));
// 2001 points leave 2000 gaps, so the 20 km line has a point every 10 m.
constexpr int kProfilePoints = 2001;
constexpr int kSightSamples = 1026;

// A height field in memory: bilinear between the nodes of a grid of about
// 30 m, rolling hills from 500 to 1500 m.
class GridTerrain : public GeoProcessingAPI {
public:
  // Nodes are stored row by row, y counting north and x counting east: node (x, y) is at y * kSize
  // + x, the layout getHeightFieldSample reads back.
  GridTerrain() : m_heights(std::size_t(kSize) * kSize) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        m_heights[std::size_t(y) * kSize + x] = float(1000 + 400 * std::sin(x * 0.05) * std::cos(y * 0.07) +
                                                      100 * std::sin(x * 0.31 + y * 0.17));
  }
  // Hands back a copy of the line as it came; the step and count are ignored and no height is
  // changed.
  std::shared_ptr<ResidentLineString3<float>> sampleLineString(const LineString3<float>& line, float,
                                                               int) const override {
    return std::make_shared<ResidentLineString3<float>>(line);
  }
  // The engine's own resampler does this work, so its cost is part of what the line-of-sight
  // benchmark measures.
  std::vector<Vector3<float>> sampleCartesianLineString(const std::vector<Vector3<float>>& points, float distance,
                                                        int count) const override {
    return m_resampler.sampleCartesianLineString(points, distance, count);
  }
  std::shared_ptr<ResidentLineString3<float>> projectOntoHeightfield(const LineString3<float>& line,
                                                                     float) const override {
    return std::make_shared<ResidentLineString3<float>>(line);
  }
  // Turns the position into cell units and blends the four surrounding nodes. Longitude 11.0 gives
  // (11.0 - 10.9) / 0.0003 = about 333.3, so x is 333 and fx about 0.33.
  bool getHeightFieldSample(const GeodCoordT<float>& at, float& height) const override {
    const float px = (at.lon - kWest) / kCell, py = (at.lat - kSouth) / kCell;
    // floor, not a plain cast: a cast would turn -0.5 into 0 and take a point just outside the
    // grid for one in the first cell.
    const int x = int(std::floor(px)), y = int(std::floor(py));
    // The blend also reads the nodes at x + 1 and y + 1, so the last usable cell is kSize - 2 =
    // 1398. Outside, the height is set to 1000 and the result is false.
    if (x < 0 || y < 0 || x + 1 >= kSize || y + 1 >= kSize) {
      height = 1000.0f;
      return false;
    }
    const float fx = px - float(x), fy = py - float(y);
    // row points at the south-west node of the cell, so row[kSize] is the node straight north of
    // it.
    const float* row = &m_heights[std::size_t(y) * kSize + x];
    const float bottom = row[0] + (row[1] - row[0]) * fx;
    const float top = row[kSize] + (row[kSize + 1] - row[kSize]) * fx;
    height = bottom + (top - bottom) * fy;
    return true;
  }

private:
  // 1400 nodes of 0.0003 degrees cover about 0.42 degrees each way, to roughly 47.27 north and
  // 11.32 east. The line ends near 11.263, so it stays inside; a longer line or a smaller grid
  // needs these values checked together.
  static constexpr int kSize = 1400;
  static constexpr float kCell = 0.0003f;
  static constexpr float kWest = 10.9f, kSouth = 46.85f;
  std::vector<float> m_heights;
  GeoProcessing m_resampler{nullptr, nullptr};
};

// Built on the first call and kept until the program ends, so the benchmarks share one unchanging
// grid.
const GridTerrain& terrain() {
  static const GridTerrain grid;
  return grid;
}

// Point i of n evenly spaced ones, both ends included: i = 0 is kLon0 and i = n - 1 is kLon1, so n
// must be at least 2. The position is worked out in double and narrowed to float last.
GeodCoordT<float> along(int i, int n) {
  return GeodCoordT<float>(float(kLat), float(kLon0 + (kLon1 - kLon0) * i / (n - 1)));
}

void BM_ProfileHeightLoop(benchmark::State& state) {
  for (auto _ : state) {
    float sum = 0;
    for (int i = 0; i < kProfilePoints; ++i) {
      float height = 0;
      terrain().getHeightFieldSample(along(i, kProfilePoints), height);
      sum += height;
    }
    benchmark::DoNotOptimize(sum);
  }
}

// Samples the same points as BM_ProfileHeightLoop, then builds and smooths the rows; the
// difference between the two is the cost of the rows and of allocating the entries.
void BM_HeightProfile20km(benchmark::State& state) {
  std::vector<qmlbridge::ProfileRow> rows;
  qmlbridge::ProfileStatistics statistics;
  for (auto _ : state) {
    std::vector<qmlbridge::ProfileEntry> entries(kProfilePoints);
    for (int i = 0; i < kProfilePoints; ++i) {
      const GeodCoordT<float> at = along(i, kProfilePoints);
      entries[i] = {at.lat, at.lon, 0.0f};
      terrain().getHeightFieldSample(at, entries[i].height);
    }
    qmlbridge::ProfileRows::build(entries, rows, statistics);
    rows = qmlbridge::ProfileRows::smooth(rows, 100);
    // Smoothing has to keep one row per point, and the length in statistics[0] has to be within 50
    // m of 20 km; otherwise the timing would describe some other job.
    if (rows.size() != std::size_t(kProfilePoints) || std::abs(statistics[0] - 20000) > 50)
      state.SkipWithError("the profile is not 20 km long");
    benchmark::DoNotOptimize(rows.back());
  }
}

void BM_SightHeightLoop(benchmark::State& state) {
  for (auto _ : state) {
    float sum = 0;
    for (int i = 0; i < kSightSamples; ++i) {
      float height = 0;
      terrain().getHeightFieldSample(along(i, kSightSamples), height);
      sum += height;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_LineOfSight20km(benchmark::State& state) {
  const qmlbridge::SightPoint observer{kLat, kLon0, 0}, target{kLat, kLon1, 0};
  for (auto _ : state) {
    const auto result = qmlbridge::SightLine::evaluate(terrain(), observer, 2000, target, 2000);
    // Accepts 1023 or 1024 samples. A check that gave up early would look fast, so it is reported
    // as an error, with -1 standing for no result.
    if (!result || result->samples < kSightSamples - 3 || result->samples > kSightSamples - 2)
      state.SkipWithError(("the sight line was not sampled whole: " + std::to_string(result ? result->samples : -1)).c_str());
    benchmark::DoNotOptimize(result);
  }
}

constexpr int kLongWalk = 999000;

// A zigzag of 999 strips of 1000 points: latitude grows within a strip and starts over in the
// next, one longitude step on. Point 1001 lies at 47.00001, 11.00001. Heights swing between 2770
// and 4230 m.
const std::vector<qmlbridge::ProfileRow>& longWalkRows() {
  static const std::vector<qmlbridge::ProfileRow> rows = [] {
    std::vector<qmlbridge::ProfileEntry> entries(kLongWalk);
    for (int i = 0; i < kLongWalk; ++i)
      entries[i] = {float(kLat + 1e-5 * (i % 1000)), float(kLon0 + 1e-5 * (i / 1000)),
                    float(3500 + 730 * std::sin(i * 1e-5))};
    std::vector<qmlbridge::ProfileRow> built;
    qmlbridge::ProfileStatistics statistics;
    qmlbridge::ProfileRows::build(entries, built, statistics);
    return built;
  }();
  return rows;
}

void BM_LongWalkHighestLoop(benchmark::State& state) {
  // Fetched before the loop, so building the rows is not timed.
  const std::vector<qmlbridge::ProfileRow>& rows = longWalkRows();
  for (auto _ : state) {
    float highest = rows.front().height;
    for (const qmlbridge::ProfileRow& row : rows)
      highest = std::max(highest, row.height);
    benchmark::DoNotOptimize(highest);
  }
}

void BM_LongWalkRows(benchmark::State& state) {
  // The points are prepared once, outside the timing; only build runs in the loop. They follow the
  // same zigzag as longWalkRows, at a constant height.
  std::vector<qmlbridge::ProfileEntry> entries(kLongWalk);
  for (int i = 0; i < kLongWalk; ++i)
    entries[i] = {float(kLat + 1e-5 * (i % 1000)), float(kLon0 + 1e-5 * (i / 1000)), 3500.0f};
  std::vector<qmlbridge::ProfileRow> rows;
  qmlbridge::ProfileStatistics statistics;
  for (auto _ : state) {
    qmlbridge::ProfileRows::build(entries, rows, statistics);
    benchmark::DoNotOptimize(rows.back());
  }
}

BENCHMARK(BM_ProfileHeightLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongWalkHighestLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongWalkRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeightProfile20km)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SightHeightLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineOfSight20km)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
