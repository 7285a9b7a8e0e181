// The scrambler's byte and double routines against memcpy of the same
// buffer (the memory-bandwidth limit) and a plain byte-wise XOR loop.
#include "engine/foundation/util/NdCrypt.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// 16 x 1,048,576 = 16,777,216 bytes, a count that still fits the 32-bit length the scrambler
// takes.
constexpr std::size_t kBytes = 16u << 20;

void BM_Memcpy(benchmark::State& state) {
  std::vector<unsigned char> src(kBytes, 1), dst(kBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kBytes);
    // Makes the compiler treat the copied bytes as read, so it can't drop the copy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_NaiveXor(benchmark::State& state) {
  std::vector<unsigned char> data(kBytes, 1);
  for (auto _ : state) {
    unsigned char key = 0x5e;
    for (auto& b : data) {
      b ^= key;
      // The cast keeps the low 8 bits: 0x5e is 94, 94 * 5 + 1 = 471, and 471 - 256 = 215 is the
      // next key. The key starts over on every pass, so a second pass XORs the same sequence and
      // brings the ones back.
      key = static_cast<unsigned char>(key * 5 + 1);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_ScrambleBytes(benchmark::State& state) {
  ndCrypt::enableEncryption();
  std::vector<unsigned char> data(kBytes, 1);
  for (auto _ : state) {
    ndCrypt::encryptUCHAR_P(data.data(), static_cast<std::uint32_t>(data.size()), 0x5e3c7a91u);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_ScrambleDoubles3(benchmark::State& state) {
  ndCrypt::enableEncryption();
  // 16,777,216 / 8 / 3 rounds down to 699,050 doubles per array. Together the arrays hold
  // 16,777,200 bytes, so the rate below counts 3 * n doubles and not kBytes.
  const std::size_t n = kBytes / sizeof(double) / 3;
  std::vector<double> x(n, 1), y(n, 2), z(n, 3);
  for (auto _ : state) {
    ndCrypt::encryptDOUBLE_3P(x.data(), y.data(), z.data(), static_cast<std::uint32_t>(n));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(3 * n * sizeof(double)));
}

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveXor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrambleBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrambleDoubles3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
