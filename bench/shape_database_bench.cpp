// The shape database's two walks over everything it holds.
//
// Enumeration values: after every load the database reads each searchable
// attribute of every shape and keeps each class's distinct values in order of
// first occurrence. Measured over 10,000 shapes with 10 and with 1,000
// distinct values per attribute, against the bare walk de-duplicating with a
// hash set (the anchor: the reads themselves). A linear search of the value
// lists, as first written, took 4.5 times the anchor at 1,000 values.
//
// Category switching: switching a category on or off walks its subtree
// under the render stage's lock and the tree's lock, each taken once.
// Measured over 10,000 entries with one stage renderable each, against the
// same recursive walk over a plain tree of flags without any lock.
//
// Layer mappings: a layer takes the tree's categories its pattern occurs
// in, unless one lies below the first path the layer has that starts it.
// Measured with a pattern in the names of 20,000 and 100,000 places of a
// group it does not name (each place with a room below it), against the
// bare loop that finds the pattern in each category and keeps the matches.
// The check once scanned every path taken: 20,000 places took 6.3 s.

#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "engine/shapes/layers/ShapeTreeShapeLayer.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "tests/support/FakeShapeDatabase.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kShapes = 10000;

// The fixtures' information lines would drown the results.
const bool kQuiet = [] {
  DEBUG_INFO_LEVEL = 0;
  return true;
}();

const std::string kSettings = "SHAPETREE/USE_CLASS_TO_SHAPETREE_MAPPING=1\n"
                              "SHAPETREE/CLASS_TO_SHAPETREE_0=lift:Lifts\n"
                              "SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_0=lift:type\n"
                              "SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_1=lift:section\n";

struct Filled {
  explicit Filled(int distinct) : f(kSettings) {
    for (int i = 0; i < kShapes; ++i)
      f.database->addShape(i + 1, "Lifts/Group " + std::to_string(i % 100), "Lift " + std::to_string(i),
                           {{"NAME", "Lift"},
                            {"TYPE", "type " + std::to_string(i % distinct)},
                            {"SECTION", "section " + std::to_string((i * 7) % distinct)}});
  }
  shapedbtest::DatabaseFixture f;
};

void BM_EnumerationValues(benchmark::State& state) {
  Filled filled(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(filled.f.database->extractAttributeEnumerationValues());
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_EnumerationValues)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// The anchor: the same reads, de-duplicated through a hash set per list.
void BM_EnumerationValuesHashSet(benchmark::State& state) {
  Filled filled(static_cast<int>(state.range(0)));
  shapedbtest::TestDatabase& db = *filled.f.database;
  for (auto _ : state) {
    std::map<std::pair<std::string, std::string>, std::pair<std::vector<std::string>, std::unordered_set<std::string>>>
        values;
    for (const auto id : db.shapeIds()) {
      const std::string className = db.getClass(id);
      const auto object = db.getShapeObject(id);
      for (const std::string& attribute : db.listSearchableClassAttributes(className)) {
        const std::string value = object->getAttributeValue(attribute);
        if (value.empty())
          continue;
        auto& list = values[std::make_pair(className, attribute)];
        if (list.second.insert(value).second)
          list.first.push_back(value);
      }
    }
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_EnumerationValuesHashSet)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// 100 categories of 100 entries, each entry with one group node of the stage.
struct Categories {
  Categories() {
    for (int i = 0; i < kShapes; ++i)
      f.database->addShape(i + 1, "Lifts/Group " + std::to_string(i / 100), "Lift " + std::to_string(i),
                           {{"NAME", "Lift"}});
    for (int i = 0; i < kShapes; ++i)
      f.database->attachRenderable(i + 1, f.database->stage().addGroupNode());
  }
  shapedbtest::DatabaseFixture f;
};

void BM_CategorySwitch(benchmark::State& state) {
  Categories c;
  bool on = false;
  for (auto _ : state) {
    on = !on;
    benchmark::DoNotOptimize(on ? c.f.database->enableShapeRendering("Lifts")
                                : c.f.database->disableShapeRendering("Lifts"));
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_CategorySwitch)->Unit(benchmark::kMillisecond);

// The anchor: the same shape of tree and the same recursion, flags only.
struct PlainEntry {
  std::vector<std::unique_ptr<PlainEntry>> children;
  std::vector<bool> handles;
  bool enabled = false;

  void setRendering(bool on) {
    for (std::size_t i = 0; i < handles.size(); ++i)
      handles[i] = on;
    enabled = on;
    for (auto& child : children)
      child->setRendering(on);
  }
};

void BM_CategorySwitchPlainWalk(benchmark::State& state) {
  PlainEntry lifts;
  for (int g = 0; g < 100; ++g) {
    lifts.children.push_back(std::make_unique<PlainEntry>());
    for (int i = 0; i < 100; ++i) {
      lifts.children.back()->children.push_back(std::make_unique<PlainEntry>());
      lifts.children.back()->children.back()->handles.push_back(false);
    }
  }
  bool on = false;
  for (auto _ : state) {
    on = !on;
    lifts.setRendering(on);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_CategorySwitchPlainWalk)->Unit(benchmark::kMillisecond);

// "Shelters", then per place "Shelters/Hut <n>" and its room, the numbers
// of one width: no place's path starts another's.
std::vector<std::string> shelterCategories(int places) {
  std::vector<std::string> categories{"Shelters"};
  for (int i = 0; i < places; ++i) {
    categories.push_back("Shelters/Hut " + std::to_string(1000000 + i));
    categories.push_back(categories.back() + "/Hut room");
  }
  return categories;
}

void BM_LayerMappingsBareLoop(benchmark::State& state) {
  const std::vector<std::string> categories = shelterCategories(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> matches;
    for (const std::string& category : categories)
      if (category.find("Hut") != std::string::npos)
        matches.push_back(category);
    benchmark::DoNotOptimize(matches.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LayerMappingsBareLoop)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LayerMappings(benchmark::State& state) {
  shapedbtest::ConfiguredService service("SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_DE_0=Hut:Huts\n");
  auto database = std::make_shared<fakeshapes::FakeShapeDatabase>();
  database->categories = shelterCategories(static_cast<int>(state.range(0)));
  ShapeTreeShapeLayer layer(service.configuration, database, shapedbtest::languages("de"),
                            std::make_shared<shapedbtest::PlainRenderer>());
  for (auto _ : state) {
    ShapeTreeShapeLayer::Layers layers;
    if (!layer.createLayerToShapetreeMappings("de", layers) || layers.size() != 1 ||
        layers[0].paths.size() != static_cast<std::size_t>(state.range(0)))
      state.SkipWithError("the layer did not take each place");
    benchmark::DoNotOptimize(layers.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LayerMappings)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
