// A data server's table of contents of many entries, taken the way the
// program takes it: the answer's bytes read as a table of contents, handed
// to the shape handler, and walked into the shape database with the handler
// as its loader (no connection: the requests stay queued, none is answered,
// as while the records are on their way). Cases:
// - distinct ids, 50 entries a group (200,000 and 2,000,000 entries);
// - 1,000,000 entries sharing one id;
// - 1,000,000 entries in a group each;
// - 65,535 entries whose ids each open a key of their own at its highest
//   place (once a dense table of 65,536 slots per key: 3 MB an entry).
// Each load row runs after its anchor, a bare loop over the same entries
// (read from the same bytes, each entry's path and name touched), and
// reports the heap the load keeps per entry while the database holds the
// shapes (heap_per_entry, malloc's own count) and the resident memory it
// added (rss_per_entry), and the most it had resident at any moment
// (peak_rss_per_entry). Once every entry made its shape object (an OGR
// feature, its copy in the layer, a data port and a shape) up front:
// about 1.8 KB an entry on the heap, 2,000,000 entries 3.7 GB resident and
// 8 s (15 times the anchor); later about 275 bytes an entry and 1.2 s for
// 2,000,000. Now about 200 bytes an entry, about 1 s: the table itself
// (some 50), the tree entry with its name and its place among its
// parent's children (some 90), the slot and the declaration (20 each in
// tables made at their size), the checksum (8), the queued request and the
// listing (4 each).

#include "bench/AnchorRatioReporter.h"

#include "ShapeCollectionWriter.h"

#include "engine/foundation/util/ByteBuffer.h"
#include "engine/foundation/util/Log.h"
#include "engine/shapes/shptoc/ShapeDataLoader.h"
#include "engine/shapes/shptoc/ShapeTocHandler.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/tests/AlpsCollection.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Kind : int { Distinct = 0, SharedId = 1, GroupEach = 2, Spread = 3, SideBySide = 4 };

// Ids whose products with one multiplier (the golden ratio's, which a
// table once used for all) come out consecutive: a hash table with that
// multiplier files them all in one run.
std::uint32_t sideBySideId(std::uint32_t i) {
  const std::uint32_t multiplier = 0x9E3779B1u;
  std::uint32_t inverse = multiplier;
  for (int step = 0; step < 5; ++step)
    inverse *= 2u - multiplier * inverse;
  return ((i + 1) * inverse) << 3;
}

// The walk's trace lines are bounded, but would bury the table.
const bool kQuiet = [] {
  DEBUG_INFO_LEVEL = -1;
  return true;
}();

// The table of contents as the server sends it (TOC2, one key).
std::string tocBytes(std::uint32_t entries, Kind kind) {
  shptoc::TocFile toc;
  toc.setSpatialReference(alps::kSrs);
  toc.shapeTemplates()[alps::kPointTemplate] = alps::pointTemplate();
  shptoc::GroupEntry& root = toc.getRootGroup("DE");
  const std::uint32_t perGroup = kind == GroupEach ? 1 : 50;
  shptoc::GroupEntry* group = nullptr;
  for (std::uint32_t i = 0; i < entries; ++i) {
    if (i % perGroup == 0)
      group = &root.subGroups()["Group " + std::to_string(i / perGroup)];
    shptoc::ShapeEntry entry;
    entry.id = kind == SharedId     ? 1
               : kind == Spread     ? (i + 1) << 16 | 0xFFFFu
               : kind == SideBySide ? sideBySideId(i)
                                    : i + 1;
    entry.name = "Place " + std::to_string(i);
    entry.templateIndex = alps::kPointTemplate;
    entry.checksum = i;
    group->entries().push_back(entry);
  }
  return shapebuilder::encodeToc(toc, 2);
}

shptoc::TocFile readToc(const std::string& bytes) {
  utils::ByteBuffer buffer = utils::ByteBuffer::copyOf(bytes.data(), static_cast<unsigned>(bytes.size()));
  shptoc::TocFile toc;
  if (!shptoc::deserialize(buffer, toc))
    throw std::runtime_error("the generated table of contents does not read");
  return toc;
}

// Bytes malloc hands out at the moment, mapped chunks included.
double heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

double residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The resident high-water mark starts again from the current resident
// size; false where the kernel does not allow it.
bool resetResidentPeak() {
  FILE* refs = std::fopen("/proc/self/clear_refs", "w");
  if (!refs)
    return false;
  const bool reset = std::fputs("5", refs) >= 0;
  return std::fclose(refs) == 0 && reset;
}

double residentPeak() {
  double peak = 0.0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "VmHWM: %lf kB", &peak) == 1)
        break;
    std::fclose(status);
  }
  return peak * 1024.0;
}

struct Environment {
  shapedbtest::ConfiguredService service;
  std::shared_ptr<InternationalizationAPI> i18n = shapedbtest::languages("de");
};

Environment& environment() {
  static Environment e;
  return e;
}

void BM_BareTocLoop(benchmark::State& state) {
  const auto entries = static_cast<std::uint32_t>(state.range(0));
  const std::string bytes = tocBytes(entries, static_cast<Kind>(state.range(1)));
  for (auto _ : state) {
    const shptoc::TocFile toc = readToc(bytes);
    std::size_t seen = 0;
    for (const auto& root : toc.getGroups())
      root.second.enumShapes([&seen](const shptoc::GroupEntry::Path& path, const shptoc::ShapeEntry& entry) {
        seen += path.size() + entry.name.size() + entry.id;
      });
    benchmark::DoNotOptimize(seen);
  }
  state.SetItemsProcessed(state.iterations() * entries);
}

void BM_StreamedTocLoad(benchmark::State& state) {
  const auto entries = static_cast<std::uint32_t>(state.range(0));
  const std::string bytes = tocBytes(entries, static_cast<Kind>(state.range(1)));
  Environment& env = environment();
  double heap = 0.0, resident = 0.0, peak = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto renderer = std::make_shared<shapedbtest::HostRenderer>();
    auto database =
        shapedbtest::startedDatabase<shapedbtest::TestDatabase>(env.service.configuration, nullptr, nullptr, renderer,
                                                                env.i18n);
    auto handler = std::make_unique<korvaneNet::ShapeTocHandler>();
    malloc_trim(0);
    const bool peakReset = resetResidentPeak();
    const double heapBefore = heapInUse(), residentBefore = residentBytes();
    state.ResumeTiming();
    handler->setTocFile(std::make_shared<const shptoc::TocFile>(readToc(bytes)));
    if (!database->loadNetworkTOCFile(*handler, handler->getSharedTocFile()))
      state.SkipWithError("load failed");
    state.PauseTiming();
    heap = heapInUse() - heapBefore;
    resident = residentBytes() - residentBefore;
    peak = peakReset ? residentPeak() - residentBefore : 0.0;
    database.reset();
    handler.reset();
    renderer.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * entries);
  state.counters["heap_per_entry"] = heap / entries;
  state.counters["rss_per_entry"] = resident / entries;
  // The most the load had resident at once, the table's bytes and the
  // tables it outgrew included.
  state.counters["peak_rss_per_entry"] = peak / entries;
}

// A loader that drops every request: the handler without a connection
// would keep each walk's requests queued, four bytes an entry a walk.
class IgnoringLoader : public shptoc::ShapeDataLoader {
public:
  void setCallback(Callback) override {}
  void enqueueRequest(std::uint32_t, float) override {}
  void enqueueRequests(const std::vector<std::uint32_t>&, float) override {}
};

// A language change walks the loaded table again: each reload must give
// the same tree at no more memory. Timed are three reloads; reported is
// the heap they added per entry over the first load (reload_heap_per_entry,
// about nothing when nothing accumulates).
void BM_StreamedTocReload(benchmark::State& state) {
  const auto entries = static_cast<std::uint32_t>(state.range(0));
  const std::string bytes = tocBytes(entries, static_cast<Kind>(state.range(1)));
  Environment& env = environment();
  constexpr int kReloads = 3;
  double growth = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto renderer = std::make_shared<shapedbtest::HostRenderer>();
    auto database =
        shapedbtest::startedDatabase<shapedbtest::TestDatabase>(env.service.configuration, nullptr, nullptr, renderer,
                                                                env.i18n);
    auto loader = std::make_unique<IgnoringLoader>();
    if (!database->loadNetworkTOCFile(*loader, std::make_shared<const shptoc::TocFile>(readToc(bytes))))
      state.SkipWithError("load failed");
    const std::size_t listed = database->catalogue().listed().size();
    malloc_trim(0);
    const double heapBefore = heapInUse();
    state.ResumeTiming();
    for (int reload = 0; reload < kReloads; ++reload)
      database->reload(false);
    state.PauseTiming();
    malloc_trim(0);
    growth = heapInUse() - heapBefore;
    if (database->catalogue().listed().size() != listed)
      state.SkipWithError("a reload filed another tree");
    database.reset();
    loader.reset();
    renderer.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * entries * kReloads);
  state.counters["reload_heap_per_entry"] = growth / entries;
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  AnchorRatioReporter reporter("BM_BareTocLoop", "x_anchor");
  const std::pair<std::int64_t, Kind> cases[] = {
      {200000, Distinct}, {2000000, Distinct}, {1000000, SharedId}, {1000000, GroupEach}, {65535, Spread}, {200000, SideBySide}};
  for (const auto& c : cases) {
    benchmark::RegisterBenchmark("BM_BareTocLoop", BM_BareTocLoop)
        ->Args({c.first, c.second})
        ->Iterations(c.first > 200000 ? 1 : 3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_StreamedTocLoad", BM_StreamedTocLoad)
        ->Args({c.first, c.second})
        ->Iterations(c.first > 200000 ? 1 : 3)
        ->Unit(benchmark::kMillisecond);
  }
  // Three walks each against the anchor's one: "x_anchor" is about three
  // times the load's.
  benchmark::RegisterBenchmark("BM_BareTocLoop", BM_BareTocLoop)
      ->Args({200000, Distinct})
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_StreamedTocReload", BM_StreamedTocReload)
      ->Args({200000, Distinct})
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
