// Patch decoding (bit reader, vertex codes, cut-border connectivity, skirt)
// against two anchors over the same output bytes: memcpy of the decoded
// positions and indices (the floor), and zlib inflate of those bytes stored
// deflated (what a general-purpose compressed store would cost).
//
// Patches: 64 x 64 samples stored densely (65 x 65 grid positions), and
// 256 x 256 samples at every second sample (129 x 129 positions): a dense
// 257 x 257 grid would need more vertices than 16-bit indices reach.

#include "engine/terrain/patch/PatchCodec.h"
#include "engine/terrain/patch/PatchEncoder.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// One patch in three forms, so that the decoder and both anchors work towards the same output
// bytes.
struct Fixture {
  std::vector<unsigned char> blob;
  std::vector<unsigned char> raw;      // decoded positions, then indices
  std::vector<unsigned char> deflated; // raw, deflated
  unsigned triangles = 0;
};

// Builds the patch for a sample count on the first call and keeps it, so callers fetch it before
// their timed loop. The returned reference stays valid when another size is added, because a
// std::map doesn't move its elements. Throws if encoding or deflating fails.
const Fixture& fixture(int samples) {
  static std::map<int, Fixture> cache;
  auto found = cache.find(samples);
  if (found != cache.end())
    return found->second;

  const unsigned stride = samples > 64 ? 2 : 1;
  const unsigned positions = unsigned(samples) / stride + 1;
  PatchDescription p;
  // Coordinates run from 0 to samples inclusive: 64 needs 7 bits, as 6 end at 63, and 256 needs 9.
  // exponentQ is one less, which gives 2^6 = 64 and 2^8 = 256.
  p.coordinateBits = samples == 64 ? 7 : 9; // g = samples
  p.heightBits = 12;
  p.heightOffset = -2048;
  p.exponentQ = p.coordinateBits - 1;
  std::vector<std::uint32_t> heights(positions * positions);
  for (unsigned r = 0; r < positions; ++r)
    for (unsigned c = 0; c < positions; ++c)
      heights[r * positions + c] = static_cast<std::uint32_t>(
          2048 + 900 * std::sin(c * 0.11) * std::cos(r * 0.07) + 300 * std::sin((c + r) * 0.53));
  std::string error;
  Fixture f;
  // describeGrid must come first: encode gets the heights only through p. The || stops at the
  // first failure, so error holds that step's message.
  if (!PatchEncoder::describeGrid(p, heights, positions, positions, stride, &error) ||
      !PatchEncoder::encode(p, f.blob, &error))
    throw std::runtime_error("patch fixture: " + error);

  PatchDecode decoder;
  decoder.readFrom(f.blob.data(), static_cast<unsigned>(f.blob.size()));
  std::unique_ptr<TerrainPatch> patch(decoder.decode());
  const auto& mesh = *patch->mesh();
  const std::size_t positionBytes = std::size_t(mesh.positionCount()) * 3 * sizeof(float);
  const std::size_t indexBytes = std::size_t(mesh.indexCount()) * sizeof(unsigned short);
  f.raw.resize(positionBytes + indexBytes);
  std::memcpy(f.raw.data(), mesh.positions(), positionBytes);
  std::memcpy(f.raw.data() + positionBytes, mesh.indices(), indexBytes);
  f.triangles = patch->n_triangles();

  // compress2 reads size as the room available and overwrites it with the length written, so the
  // buffer starts at zlib's worst case and is trimmed afterwards.
  uLongf size = compressBound(static_cast<uLong>(f.raw.size()));
  f.deflated.resize(size);
  if (compress2(f.deflated.data(), &size, f.raw.data(), static_cast<uLong>(f.raw.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    throw std::runtime_error("deflate failed");
  f.deflated.resize(size);
  return cache.emplace(samples, std::move(f)).first->second;
}

// Bytes are counted as decoded output for every benchmark, whatever it reads, which makes the
// rates comparable. The triangle count is per pass; the flag multiplies it by the iterations and
// divides by the time.
void report(benchmark::State& state, const Fixture& f) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.raw.size()));
  state.counters["triangles/s"] =
      benchmark::Counter(double(f.triangles), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["stored_bytes"] = double(f.blob.size());
  state.counters["deflated_bytes"] = double(f.deflated.size());
}

void BM_PatchDecode(benchmark::State& state) {
  const Fixture& f = fixture(int(state.range(0)));
  for (auto _ : state) {
    // A new decoder and patch for each pass, so their setup and release are part of the measured
    // time.
    PatchDecode decoder;
    decoder.readFrom(f.blob.data(), static_cast<unsigned>(f.blob.size()));
    std::unique_ptr<TerrainPatch> patch(decoder.decode());
    benchmark::DoNotOptimize(patch.get());
  }
  report(state, f);
}

void BM_MemcpyVertices(benchmark::State& state) {
  const Fixture& f = fixture(int(state.range(0)));
  std::vector<unsigned char> out(f.raw.size());
  for (auto _ : state) {
    std::memcpy(out.data(), f.raw.data(), f.raw.size());
    benchmark::ClobberMemory();
  }
  report(state, f);
}

void BM_InflateVertices(benchmark::State& state) {
  const Fixture& f = fixture(int(state.range(0)));
  std::vector<unsigned char> out(f.raw.size());
  for (auto _ : state) {
    // Set again on every pass, because uncompress takes the capacity from it and leaves the
    // inflated length there.
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, f.deflated.data(), static_cast<uLong>(f.deflated.size())) !=
        Z_OK)
      state.SkipWithError("inflate failed");
    benchmark::ClobberMemory();
  }
  report(state, f);
}

} // namespace

// The argument is the sample count that picks the fixture; all three benchmarks share the two
// cached ones.
BENCHMARK(BM_PatchDecode)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyVertices)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InflateVertices)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
