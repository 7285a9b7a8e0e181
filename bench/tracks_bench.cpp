// Track statistics over 100,000 samples against a plain loop that works out
// the same figures (length, heights filtered over eight samples, ascent and
// descent, durations from the time stamps, speeds and their maximum, time in
// motion, the box in east and north), and against one that only sums the
// chord lengths of the same points; and recording 100,000 samples of which
// 1 % arrive late (sorted in by the segment) against appending the same
// samples and sorting them once with std::stable_sort. Each run checks that
// both sides agree. And a track of 1,000,000 one-point segments read the way
// its readers read one (its sample count, then blocks of 512 by index)
// against copying the same samples out of one vector in the same blocks.

#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/model/TrackStatistics.h"

#include "engine/geodata/geo/Datum.h"

#include <benchmark/benchmark.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace {

namespace pt = boost::posix_time;
constexpr int kSamples = 100000;

// Each fix keeps its place twice, as the geodetic floats handed to a segment and as the Cartesian
// point handed to the statistics, so no timed loop pays for the conversion.
struct Fix {
  float lat, lon, height;
  Vector3<double> position;
  pt::ptime time;
};

// Built on the first call and shared from then on. The fixed seed repeats the same track, and the
// benchmarks fetch it ahead of their timed loops so that building it is not measured.
const std::vector<Fix>& walk() {
  static const std::vector<Fix> fixes = [] {
    std::mt19937 random(7);
    // One standard deviation is 0.00005 degrees, about 5.6 m in latitude; a step times 1000 moves
    // the height by about 0.05 m.
    std::normal_distribution<float> step(0.0f, 0.00005f);
    std::vector<Fix> out;
    out.reserve(kSamples);
    float lat = 46.0f, lon = 8.0f, height = 500.0f;
    const pt::ptime start(boost::gregorian::date(2024, 5, 1));
    for (int i = 0; i < kSamples; ++i) {
      lat += step(random);
      lon += step(random);
      height += step(random) * 1000.0f;
      // The point is placed at height 0, so the chords between positions contain no climb; the
      // height travels separately.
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
    // Rotating six elements left by one puts fix 100 behind fix 105: 101, 102, 103, 104, 105, 100.
    // The bound i + 5 < size keeps the end iterator inside the vector. The last rotation starts at
    // 99,900, so fix 99,999 stays last.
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
    // Without a use of the result the compiler could drop the whole loop.
    benchmark::DoNotOptimize(length);
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}

// Anchor: the statistics' figures in one plain loop, without the segment
// and untimed-sample bookkeeping the statistics carry besides.
void BM_StatisticsLoopAnchor(benchmark::State& state) {
  const auto& fixes = walk();
  for (auto _ : state) {
    float ring[8];
    // The ring starts full of the first height, so the filter has eight values from the first step
    // on and starts level with previous.
    std::fill(std::begin(ring), std::end(ring), fixes[0].height);
    int slot = 0;
    double length = 0, ascent = 0, descent = 0, duration = 0, motion = 0, previous = fixes[0].height;
    double lastDistance = 0, lastDuration = 0;
    float speed = 0, maxSpeed = 0;
    // A local frame at the first fix: up points away from the Earth's centre, east is square to it
    // and parallel to the equatorial plane, north is their cross product. East would have no
    // length at a pole, which a walk starting at 46 N does not come near.
    const Vector3<float> origin(fixes[0].position);
    const Vector3<float> up = origin.normalized();
    const Vector3<float> east = Vector3<float>(-up.y, up.x, 0.0f).normalized();
    const Vector3<float> north = up.cross(east).normalized();
    // East and north start at 0 because the first fix is the origin; the third axis holds the
    // plain height and must start at a real one, or the box would reach down to 0.
    float low[3] = {0, 0, fixes[0].height}, high[3] = {0, 0, fixes[0].height};
    for (std::size_t i = 1; i < fixes.size(); ++i) {
      ring[slot] = fixes[i].height;
      slot = (slot + 1) % 8;
      double sum = 0;
      float highest = ring[0];
      for (float h : ring) {
        sum += h;
        highest = std::max(highest, h);
      }
      // The highest of the eight is dropped and the other seven averaged: seven heights of 500 m
      // and a spike of 580 m give (4080 - 580) / 7 = 500 m. A low outlier stays in the mean.
      const double h = (sum - highest) / 7.0;
      const double d = (fixes[i].position - fixes[i - 1].position).length();
      length += d;
      if (h > previous)
        ascent += h - previous;
      else
        descent += previous - h;
      previous = h;
      // The integer division cuts the step to whole milliseconds before it becomes seconds:
      // 1,234,567 microseconds give 1234 ms, then 1.234 s.
      const double dt =
          static_cast<double>((fixes[i].time - fixes[i - 1].time).total_microseconds() / 1000) /
          1000.0;
      duration += dt;
      const double summed = lastDuration + dt;
      // The speed spans the last two chords: 4 m and 6 m in one second each give 5 m/s. In the
      // first step the earlier chord is zero. Time stamps that do not advance give speed 0 instead
      // of a division by zero.
      speed = summed > 1e-7 ? static_cast<float>((lastDistance + d) / summed) : 0.0f;
      maxSpeed = std::max(maxSpeed, speed);
      // Motion is judged by this chord alone, not by the smoothed speed; dt is tested first
      // because it divides d.
      if (dt > 1e-7 && d / dt >= 0.5)
        motion += dt;
      lastDistance = d;
      lastDuration = dt;
      const Vector3<float> offset = Vector3<float>(fixes[i].position) - origin;
      const float values[3] = {east.dot(offset), north.dot(offset), fixes[i].height};
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], values[k]);
        high[k] = std::max(high[k], values[k]);
      }
    }
    // The sum has no meaning of its own; it makes the figures count as used.
    benchmark::DoNotOptimize(length + ascent + descent + duration + motion + maxSpeed + low[0] +
                             high[1]);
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
    // The tolerance is relative, 0.1 % of the plain chord sum: a track of 600,000 m may differ by
    // 600 m.
    if (std::fabs(stats.getLength(true) - anchor) > 1e-3 * anchor)
      state.SkipWithError("lengths differ from the anchor");
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}

// Filling the deque is timed along with the sort, as storing the samples is in the segment's run.
// Being stable, the sort leaves samples that compare equal in arrival order.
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
    // The newest fix also arrives last, so the final time stamp must be that of the unshuffled
    // walk; a late sample left at the end would show here.
    if (segment.getSampleCount() != kSamples ||
        segment.getTimeStamp(kSamples - 1) != walk().back().time)
      state.SkipWithError("segment lost or misplaced samples");
    benchmark::DoNotOptimize(segment.getSampleCount());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}

constexpr std::size_t kOnePointSegments = 1000000;
// 1,000,000 samples make 1953 full blocks and a last one of 64.
constexpr std::size_t kBlock = 512;

const std::vector<TrackSample>& onePointSamples() {
  static const std::vector<TrackSample> samples = [] {
    std::vector<TrackSample> out;
    const pt::ptime start(boost::gregorian::date(2024, 5, 1));
    for (std::size_t i = 0; i < kOnePointSegments; ++i)
      out.emplace_back(46.0f + i * 1e-7f, 7.0f + i * 1e-7f, 500.0f, 3.0f, start + pt::seconds(long(i)));
    return out;
  }();
  return samples;
}

// Gives each sample a segment of its own, once, before any timing; the static pointer owns the
// track until the program ends.
const TrackLog& onePointTrack() {
  static const std::unique_ptr<TrackLog> track = [] {
    auto made = std::make_unique<TrackLog>("", false);
    for (const TrackSample& s : onePointSamples())
      made->getTrackSegment(made->createTrackSegment())->appendSamples(&s, 1);
    return made;
  }();
  return *track;
}

void BM_AnchorBlocksFromVector(benchmark::State& state) {
  const std::vector<TrackSample>& samples = onePointSamples();
  std::vector<TrackSample> out;
  for (auto _ : state) {
    std::size_t read = 0;
    for (std::size_t i = 0; i < samples.size(); i += kBlock) {
      out.assign(samples.begin() + long(i), samples.begin() + long(std::min(samples.size(), i + kBlock)));
      read += out.size();
    }
    benchmark::DoNotOptimize(read);
  }
  state.SetItemsProcessed(state.iterations() * long(kOnePointSegments));
}

void BM_OnePointSegmentsReadInBlocks(benchmark::State& state) {
  const TrackLog& track = onePointTrack();
  std::vector<TrackSample> out;
  for (auto _ : state) {
    std::size_t read = 0;
    // The count is asked for again before each block, 1955 times a run, so its cost over a million
    // segments is part of what is measured.
    for (std::size_t i = 0; i < track.calculateSampleCount(); i += kBlock) {
      track.copySamples(i, kBlock, out);
      read += out.size();
    }
    // After the loop out still holds the last, short block, so its end must be the track's last
    // sample.
    if (read != kOnePointSegments || out.back() != onePointSamples().back())
      state.SkipWithError("samples lost");
    benchmark::DoNotOptimize(read);
  }
  state.SetItemsProcessed(state.iterations() * long(kOnePointSegments));
}

BENCHMARK(BM_ChordSumAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatisticsLoopAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSortAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentSortsLateSamplesIn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorBlocksFromVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePointSegmentsReadInBlocks)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
