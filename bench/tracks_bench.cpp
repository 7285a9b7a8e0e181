// Track statistics over 100,000 samples against a plain loop that sums the
// chord lengths of the same points; and recording 100,000 samples of which
// 1 % arrive late (sorted in by the segment) against appending the same
// samples and sorting them once with std::stable_sort. Each run checks that
// both sides agree.

#include "engine/tracks/TrackLog.h"
#include "engine/tracks/TrackStatistics.h"

#include "engine/geodata/geo/Datum.h"

#include <benchmark/benchmark.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

namespace {

namespace pt = boost::posix_time;
constexpr int kSamples = 100000;

struct Fix {
  float lat, lon, height;
  Vector3<double> position;
  pt::ptime time;
};

const std::vector<Fix>& walk() {
  static const std::vector<Fix> fixes = [] {
    std::mt19937 random(7);
    std::normal_distribution<float> step(0.0f, 0.00005f);
    std::vector<Fix> out;
    out.reserve(kSamples);
    float lat = 46.0f, lon = 8.0f, height = 500.0f;
    const pt::ptime start(boost::gregorian::date(2024, 5, 1));
    for (int i = 0; i < kSamples; ++i) {
      lat += step(random);
      lon += step(random);
      height += step(random) * 1000.0f;
      Vector3<double> p =
          trDatum::defaultDatum().toCartesian(GeodCoordT<double>(lat, lon), 0.0);
      out.push_back({lat, lon, height, p, start + pt::seconds(i)});
    }
    return out;
  }();
  return fixes;
}

// Arrival order: every hundredth fix arrives five places late.
const std::vector<Fix>& arrivals() {
  static const std::vector<Fix> out = [] {
    std::vector<Fix> a = walk();
    for (std::size_t i = 100; i + 5 < a.size(); i += 100) std::rotate(a.begin() + i, a.begin() + i + 1, a.begin() + i + 6);
    return a;
  }();
  return out;
}

void BM_ChordSumAnchor(benchmark::State& state) {
  const auto& fixes = walk();
  for (auto _ : state) {
    double length = 0.0;
    for (std::size_t i = 1; i < fixes.size(); ++i)
      length += (fixes[i].position - fixes[i - 1].position).length();
    benchmark::DoNotOptimize(length);
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_IncrementalStatistics(benchmark::State& state) {
  const auto& fixes = walk();
  double anchor = 0.0;
  for (std::size_t i = 1; i < fixes.size(); ++i)
    anchor += (fixes[i].position - fixes[i - 1].position).length();
  for (auto _ : state) {
    IncrementalTrackStatistics stats;
    for (std::size_t i = 0; i < fixes.size(); ++i)
      stats.updateCartesianSample(fixes[i].position, fixes[i].height, 5.0, fixes[i].time, i == 0);
    benchmark::DoNotOptimize(stats.getLength(true));
    if (std::fabs(stats.getLength(true) - anchor) > 1e-3 * anchor)
      state.SkipWithError("lengths differ from the anchor");
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_StableSortAnchor(benchmark::State& state) {
  const auto& fixes = arrivals();
  for (auto _ : state) {
    std::deque<TrackSample> samples;
    for (const Fix& f : fixes) samples.emplace_back(f.lat, f.lon, f.height, 5.0f, f.time);
    std::stable_sort(samples.begin(), samples.end(), TimeStampCompare());
    benchmark::DoNotOptimize(samples.back());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_SegmentSortsLateSamplesIn(benchmark::State& state) {
  const auto& fixes = arrivals();
  for (auto _ : state) {
    TrackSegment segment(nullptr, 0);
    for (const Fix& f : fixes) segment.addSample(f.lat, f.lon, f.height, 5.0f, f.time, false);
    if (segment.getSampleCount() != kSamples ||
        segment.getTimeStamp(kSamples - 1) != walk().back().time)
      state.SkipWithError("segment lost or misplaced samples");
    benchmark::DoNotOptimize(segment.getSampleCount());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}

BENCHMARK(BM_ChordSumAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSortAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentSortsLateSamplesIn)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
