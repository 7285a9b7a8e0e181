// utils::calculateCrc32 against zlib's crc32 called directly, over the same
// 16 MiB block. Ours hands the work to zlib (it was a table-driven loop of our
// own at 0.44x), so the two should run at the same speed: a gap means the
// wrapper costs something or no longer reaches zlib's fast path.
#include "engine/foundation/util/Checksum.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

const std::vector<unsigned char>& block() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(16u << 20);
    std::uint32_t x = 2463534242u;
    for (auto& b : d) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<unsigned char>(x);
    }
    return d;
  }();
  return data;
}

void BM_OurCrc32(benchmark::State& state) {
  const auto& data = block();
  for (auto _ : state)
    benchmark::DoNotOptimize(utils::calculateCrc32(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& data = block();
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

} // namespace

BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurCrc32)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
