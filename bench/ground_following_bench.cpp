// The points a line laid onto the terrain gets for drawing between its own:
// a 100 km walk of 5,000 points, every one on the ground, followed at 10 m
// (about 10,000 points put in), as the stage does once per rebuild of the
// line. The anchor asks the same ground for as many heights and does
// nothing else, so the ratio is what the following adds to the ground's
// own lookups.

#include "engine/shapes/render/GroundFollowing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kPoints = 5000;

float groundAt(double lon, double lat) {
  return static_cast<float>(2000.0 + 300.0 * std::sin(lon * 500.0) * std::cos(lat * 700.0));
}

const groundfollowing::GroundHeights kGround = [](double lon, double lat, float& height) {
  height = groundAt(lon, lat);
  return true;
};

std::vector<Vector3<float>> walk() {
  std::vector<Vector3<float>> points;
  // About 20 m a step, north-east from 47 N 11 E.
  for (int i = 0; i < kPoints; ++i) {
    const double lon = 11.0 + 0.00019 * i, lat = 47.0 + 0.00013 * i;
    points.emplace_back(static_cast<float>(lon), static_cast<float>(lat), 0.0f);
  }
  for (Vector3<float>& p : points)
    p.z = groundAt(p.x, p.y);
  return points;
}

void BM_FollowGround(benchmark::State& state) {
  const std::vector<Vector3<float>> points = walk();
  std::size_t drawn = 0;
  for (auto _ : state) {
    const std::vector<Vector3<float>> out = groundfollowing::followGround(points, {kGround, {}, {}});
    drawn = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["points"] = static_cast<double>(drawn);
}
BENCHMARK(BM_FollowGround)->Unit(benchmark::kMillisecond);

void BM_GroundLookupsOnly(benchmark::State& state) {
  const std::vector<Vector3<float>> points = walk();
  const std::size_t lookups = groundfollowing::followGround(points, {kGround, {}, {}}).size() + points.size();
  for (auto _ : state) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < lookups; ++i) {
      const Vector3<float>& p = points[i % points.size()];
      float height = 0.0f;
      kGround(p.x + 1e-6 * static_cast<double>(i % 7), p.y, height);
      sum += height;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_GroundLookupsOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
