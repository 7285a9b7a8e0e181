// Classifying the server's persistent list against the known one, 50,000
// entries: one hint carried along ascending names (each look-up starts
// where the last one ended), against a linear look-up per entry.

#include "engine/foundation/util/Log.h"
#include "engine/streaming/cache/PersistentResourceList.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

namespace {

using korvaneNet::PersistentResourceList;

constexpr int kEntries = 50000;

struct Lists {
  Lists() {
    char name[64];
    for (int i = 0; i < kEntries; ++i) {
      std::snprintf(name, sizeof name, "datasets/%05d/cell_%d.dat", i / 100, i);
      server.add(PersistentResourceList::Entry(name, static_cast<std::uint32_t>(i), 100));
      // Every tenth file changed, every hundredth missing.
      if (i % 100 != 0)
        known.add(PersistentResourceList::Entry(name, static_cast<std::uint32_t>(i % 10 ? i : i + 1), 100));
    }
    server.contains(""); // sorted, as a run meets it after the first look-up
    known.contains("");
  }
  PersistentResourceList server, known;
};

Lists& lists() {
  static Lists l;
  return l;
}

void BM_ClassifyHinted(benchmark::State& state) {
  Lists& l = lists();
  for (auto _ : state) {
    unsigned hint = 0, updates = 0;
    for (unsigned i = 0; i < l.server.getEntryCount(); ++i)
      updates += l.known.needsUpdate(l.server.getEntryName(i), l.server.getEntryCrcChecksum(i),
                                     l.server.getEntryFileSize(i), hint);
    benchmark::DoNotOptimize(updates);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_ClassifyLinear(benchmark::State& state) {
  Lists& l = lists();
  for (auto _ : state) {
    unsigned updates = 0;
    for (unsigned i = 0; i < l.server.getEntryCount(); ++i) {
      try {
        const auto entry = l.known.getEntry(l.server.getEntryName(i));
        updates += std::get<1>(entry) != l.server.getEntryCrcChecksum(i);
      } catch (const std::runtime_error&) {
        ++updates;
      }
    }
    benchmark::DoNotOptimize(updates);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

} // namespace

BENCHMARK(BM_ClassifyLinear)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ClassifyHinted)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
