// Line thinning (SHPSimplify::Simplify, farthest-point split with an
// explicit list of pending ranges) against the plain textbook recursion
// with the same distances, on random-walk tracks of 1k, 100k and 1M points
// and on a zig-zag whose every split peels off one point (recursion as deep
// as the line is long, quadratic work). Each run checks that both keep the
// same points; ours should be no slower. On the zig-zag both run on a thread
// with a large stack, which the plain recursion needs there.

#include "engine/shapes/shp/SHPSimplify.h"

#include <benchmark/benchmark.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

using shp::SHPSimplify;
using Points = SHPSimplify::Points;

void textbook(const Points& p, std::vector<bool>& keep, int first, int last, float tolerance) {
  if (last - first < 2) {
    keep[first] = keep[last] = true;
    return;
  }
  const float length2 = SHPSimplify::distance2(p[last], p[first], true, true, true);
  float farthest = 0;
  int split = first;
  for (int i = first + 1; i < last; ++i) {
    const float d = SHPSimplify::segmentDistance2(p[i], p[first], p[last], length2, true, true, true);
    if (d > farthest) {
      farthest = d;
      split = i;
    }
  }
  if (!(tolerance * tolerance < farthest))
    return;
  keep[split] = true;
  textbook(p, keep, first, split, tolerance);
  textbook(p, keep, split, last, tolerance);
}

// A GPS-like track: steps of a few metres with wandering heading and height.
const Points& track(int n) {
  static std::map<int, Points> cache;
  Points& p = cache[n];
  if (p.empty()) {
    std::mt19937 rng(42);
    std::normal_distribution<float> turn(0.0f, 0.2f), climb(0.0f, 0.5f);
    float heading = 0, x = 0, y = 0, z = 1000;
    for (int i = 0; i < n; ++i) {
      heading += turn(rng);
      x += 3 * std::cos(heading);
      y += 3 * std::sin(heading);
      z += climb(rng);
      p.emplace_back(x, y, z);
    }
  }
  return p;
}

const Points& zigZag(int n) {
  static std::map<int, Points> cache;
  Points& p = cache[n];
  if (p.empty())
    for (int i = 0; i < n; ++i)
      p.emplace_back(float(i), float(i % 2 ? -i : i), 0.0f);
  return p;
}

constexpr float kTolerance = 2.0f;

std::vector<bool> ours(const Points& p) {
  std::vector<bool> keep(p.size(), false);
  keep.front() = keep.back() = true;
  SHPSimplify::Simplify(p, keep, kTolerance, true, true, true);
  return keep;
}

std::vector<bool> theirs(const Points& p) {
  std::vector<bool> keep(p.size(), false);
  keep.front() = keep.back() = true;
  textbook(p, keep, 0, int(p.size()) - 1, kTolerance);
  return keep;
}

// Runs one simplification on a thread with 1 GiB of stack (reserved, and
// touched only as deep as the recursion goes), as the plain recursion needs
// on the zig-zag. Both forms run there, so both pay the thread.
std::vector<bool> onBigStack(std::vector<bool> (*simplify)(const Points&), const Points& p) {
  struct Job {
    std::vector<bool> (*simplify)(const Points&);
    const Points* points;
    std::vector<bool> keep;
  } job{simplify, &p, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::size_t(1) << 30);
  pthread_t thread;
  pthread_create(&thread, &attributes,
                 [](void* arg) -> void* {
                   auto* j = static_cast<Job*>(arg);
                   j->keep = j->simplify(*j->points);
                   return nullptr;
                 },
                 &job);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return job.keep;
}

template <const Points& (*Line)(int), bool Ours, bool BigStack>
void BM_Simplify(benchmark::State& state) {
  const Points& p = Line(int(state.range(0)));
  auto run = [&p](std::vector<bool> (*simplify)(const Points&)) {
    return BigStack ? onBigStack(simplify, p) : simplify(p);
  };
  // Both forms must keep the same points, or the comparison means nothing.
  if (run(&ours) != run(&theirs)) {
    state.SkipWithError("the two simplifications disagree");
    return;
  }
  std::size_t kept = 0;
  for (auto _ : state) {
    const std::vector<bool> keep = run(Ours ? &ours : &theirs);
    kept = std::size_t(std::count(keep.begin(), keep.end(), true));
    benchmark::DoNotOptimize(kept);
  }
  state.counters["kept"] = double(kept);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
}

void BM_Smooth(benchmark::State& state) {
  const Points& p = track(100000);
  Points out;
  for (auto _ : state) {
    SHPSimplify::smooth(p, out, float(state.range(0)), 2.0f, true, true, true);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(p.size()));
}

} // namespace

// Anchor first, then ours, per line.
BENCHMARK_TEMPLATE(BM_Simplify, track, false, false)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Simplify, track, true, false)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Simplify, zigZag, false, true)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Simplify, zigZag, true, true)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Smooth)->Arg(5)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
