// Searching the shape database: the free-text filter scan, the ordered and
// paged scan of the search lists, and the nearest-point search of distance
// ordering. The collections are written by the shape builder's writer and
// loaded through the local loader, 10,000 and 100,000 point shapes.
//
// Anchors in the same run:
// - free text: a plain case-insensitive substring loop over a vector of the
//   same names (the lower bound of any scan);
// - ordered scan: decorate-sort-undecorate over keys computed beforehand;
// - nearest points: every squared distance, then std::nth_element for the
//   first k (std::sort for all of them).
//
// "Cold" scans start without shape objects, as after every load or reload;
// "warm" scans find them made.
//
// First run on the 8-core build machine: the warm scan takes about 2.5 times
// the substring loop (3.8 ms against 1.4 ms at 10,000), the cold one about
// 360 ms at 100,000 (making the objects dominates). The ordered first page
// reads every shape's key once per call and takes 12.6 ms at 10,000 against
// 0.7 ms for the anchor with keys made beforehand. The 60 nearest of 100,000
// take 4 us against 0.4 ms for nth_element; all of them, sorted, 8.4 ms
// against 6.1 ms.

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/shapes/tests/AlpsCollection.h"
#include "engine/shapes/tests/AlpsDatabase.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "engine/shapes/tests/ShapeInspection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const bool kQuiet = [] {
  DEBUG_INFO_LEVEL = 0;
  return true;
}();

const char* const kWords[] = {"Gipfel", "Alm", "Hütte", "Kreuz", "Scharte", "Joch", "Kar", "Spitze"};

std::string nameOf(std::uint32_t i) { return std::string(kWords[(i * 7) % 8]) + " " + std::to_string(i); }
std::string lengthOf(std::uint32_t i) { return std::to_string((i * 2654435761u) % 10007) + ".5"; }

// A loaded collection of n points, written once per size.
struct Loaded {
  explicit Loaded(std::uint32_t n) : service("NO_ENTRY_0=Huts\n") {
    alps::Collection c;
    c.collection = shapebuilder::ShapeCollection();
    c.collection.toc().setSpatialReference(alps::kSrs);
    shptoc::ShapeTemplate point = alps::pointTemplate();
    point.fieldDefs()["length"] = {shptoc::ShapeTemplate::String, 0, 0};
    c.collection.toc().shapeTemplates()[alps::kPointTemplate] = point;
    for (std::uint32_t i = 0; i < n; ++i) {
      const double e = alps::kEast + (i % 300) * 40.0, n2 = alps::kNorth + (i / 300) * 40.0;
      c.addPoint(i + 1, {"Peaks", "Group " + std::to_string(i % 50)}, nameOf(i), e, n2, 2000,
                 {{"length", lengthOf(i)}});
      names.push_back(nameOf(i));
    }
    database = shapedbtest::databaseOver(service, c);
    if (!database->loadLocalTOCDatabase("") || database->shapeIds().size() != n)
      database.reset();
  }
  shapedbtest::ConfiguredService service;
  std::vector<std::string> names;
  std::shared_ptr<shapedbtest::TestDatabase> database;
};

Loaded& loaded(std::uint32_t n) {
  static std::map<std::uint32_t, std::unique_ptr<Loaded>> collections;
  auto& slot = collections[n];
  if (!slot)
    slot = std::make_unique<Loaded>(n);
  return *slot;
}

void BM_FreeTextScan(benchmark::State& state, bool cold) {
  Loaded& l = loaded(static_cast<std::uint32_t>(state.range(0)));
  if (!l.database) {
    state.SkipWithError("load failed");
    return;
  }
  auto& db = *l.database;
  const FilterExpression filter = db.filterByFreeformText("ALM", false);
  std::size_t found = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      db.forgetObjects();
      state.ResumeTiming();
    }
    found = db.filterShapes(filter).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_FreeTextScan, cold, true)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FreeTextScan, warm, false)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The anchor: the names in a vector, upper-cased and searched one by one.
void BM_SubstringLoop(benchmark::State& state) {
  Loaded& l = loaded(static_cast<std::uint32_t>(state.range(0)));
  const std::locale locale;
  const std::string wanted = "ALM";
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    std::string upper;
    for (const std::string& name : l.names) {
      upper = name;
      for (char& c : upper)
        c = std::toupper(c, locale);
      found += upper.find(wanted) != std::string::npos;
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SubstringLoop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first page of 60 of a search ordered by length, as the search lists
// ask for it (warm objects).
void BM_OrderedPagedScan(benchmark::State& state) {
  Loaded& l = loaded(static_cast<std::uint32_t>(state.range(0)));
  if (!l.database) {
    state.SkipWithError("load failed");
    return;
  }
  auto& db = *l.database;
  const FilterExpression filter = db.filterByFreeformText("ALM", false);
  const OrderExpression order = db.orderByLength(true);
  for (auto _ : state)
    benchmark::DoNotOptimize(db.filterShapes(filter, order, 60, 0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OrderedPagedScan)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The anchor: (length, name, id) keys made beforehand, sorted, and the
// first 60 whose name matches taken.
void BM_DecorateSortUndecorate(benchmark::State& state) {
  Loaded& l = loaded(static_cast<std::uint32_t>(state.range(0)));
  struct Key {
    double length;
    const std::string* name;
    std::uint64_t id;
  };
  std::vector<Key> keys;
  for (std::uint32_t i = 0; i < l.names.size(); ++i)
    keys.push_back({std::stod(lengthOf(i)), &l.names[i], i + 1u});
  const std::locale locale;
  for (auto _ : state) {
    std::vector<Key> sorted = keys;
    std::sort(sorted.begin(), sorted.end(), [](const Key& a, const Key& b) {
      return a.length != b.length ? a.length < b.length : *a.name < *b.name;
    });
    std::vector<std::uint64_t> page;
    std::string upper;
    for (const Key& key : sorted) {
      upper = *key.name;
      for (char& c : upper)
        c = std::toupper(c, locale);
      if (upper.find("ALM") != std::string::npos) {
        page.push_back(key.id);
        if (page.size() == 60)
          break;
      }
    }
    benchmark::DoNotOptimize(page);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecorateSortUndecorate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Nearest points of the loaded octree; range(1) is k, 0 for all of them.
Vector3<double> queryPoint(const PointShapeOctree& octree) {
  Vector3<double> p(0, 0, 0);
  std::size_t i = 0;
  octree.forEachItem([&](const PointShapeOctree::Item& item) {
    if (i++ == octree.size() / 3)
      p = item.first + Vector3<double>(13.0, -7.0, 2.0);
  });
  return p;
}

void BM_KNearest(benchmark::State& state) {
  Loaded& l = loaded(static_cast<std::uint32_t>(state.range(0)));
  if (!l.database) {
    state.SkipWithError("load failed");
    return;
  }
  const PointShapeOctree& octree = ShapeLoadingInspection::octree(l.database->loading());
  const Vector3<double> p = queryPoint(octree);
  const std::uint32_t k =
      state.range(1) ? static_cast<std::uint32_t>(state.range(1)) : std::numeric_limits<std::uint32_t>::max();
  for (auto _ : state)
    benchmark::DoNotOptimize(octree.sortKNearest(p, k, std::numeric_limits<float>::max()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KNearest)->Args({10000, 60})->Args({10000, 0})->Args({100000, 60})->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);

// The anchor: every squared distance, then nth_element (or sort for all).
void BM_AllDistancesNthElement(benchmark::State& state) {
  Loaded& l = loaded(static_cast<std::uint32_t>(state.range(0)));
  if (!l.database) {
    state.SkipWithError("load failed");
    return;
  }
  const PointShapeOctree& octree = ShapeLoadingInspection::octree(l.database->loading());
  std::vector<PointShapeOctree::Item> items;
  octree.forEachItem([&](const PointShapeOctree::Item& item) { items.push_back(item); });
  const Vector3<double> p = queryPoint(octree);
  const std::size_t k = state.range(1) ? static_cast<std::size_t>(state.range(1)) : items.size();
  for (auto _ : state) {
    std::vector<std::pair<float, std::uint64_t>> all;
    all.reserve(items.size());
    for (const auto& item : items) {
      const Vector3<double> d = item.first - p;
      all.emplace_back(static_cast<float>(d.x * d.x + d.y * d.y + d.z * d.z), item.second);
    }
    if (k < all.size()) {
      std::nth_element(all.begin(), all.begin() + k, all.end());
      all.resize(k);
    }
    std::sort(all.begin(), all.end());
    benchmark::DoNotOptimize(all);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AllDistancesNthElement)->Args({10000, 60})->Args({10000, 0})->Args({100000, 60})->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
