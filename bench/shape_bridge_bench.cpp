// The shape bridge over the real shape database: building the QML shape
// tree (one object per shape, categories, classes, the master list), a
// staggered search (the first portion, and all results at once) and the
// size update of the drawn shapes over a generated collection of 10,000
// points.
//
// Anchors in the same run: the shape database's own free-text filter over
// the same collection (warm: its shape objects made), which every search
// pays before the bridge orders and shows the results; and, for the tree's
// rows after it, a bare loop over the same shapes' identifiers.
//
// First run on the 8-core build machine (shared with other builds): the
// filter takes about 3 ms for its 1,250 hits; the tree about 130 ms (about
// 40 times the filter: 10,000 QObjects with their connections); the first
// portion of 30 about 4 ms (1.3 times), all 1,250 results about 7 ms.
// A rebuild with the old tree's death: about 310 ms while each category
// took its dying members one by one, about 210 ms since it lets go first.
// Since a shape tells its database of its changes instead of being
// connected to it, the master list, its class and its category, and reads
// its info texts only when asked: the tree about 25 ms (was 150 ms, 7 times
// the filter instead of 38; about 7,500 times the bare loop, some 3 us a
// shape), a rebuild about 30 ms (was 220 ms).
//
// The size update after a turn of the view, all 10,000 shapes listed, 20
// or 1,000 of them drawn; anchor: the bare loop over the identifiers
// (about 3.2 us). While it walked every listed shape and asked the
// renderer about each: about 380 us with 20 drawn (120 times the loop),
// 530 us with 1,000 (165 times). Since it asks the renderer for the drawn
// ones only: about 1.6 us (half the loop) and 115 us (35 times).
//
// Counters of the tree rows: the heap the first tree took (treeBytesPerShape,
// malloc's bytes in use before and after it, the engine's side included)
// and the engine objects alive once it is made (engineObjects). While each
// listed shape held its engine object, which the engine kept: about 980
// bytes a shape and the tree about 22 ms, the filter about 4 ms on its
// objects made. Since a shape keeps its identifier and texts and the engine
// keeps no object nobody holds: about 485 bytes a shape, no engine object,
// the tree the same 22 ms; the filter about 5 ms, as it reads each name
// from the stored data every time. Since the tree keeps a row per shape and
// makes its object when first read: about 156 bytes a shape (360 before),
// the tree about 11 ms (20 before).
//
// A requested tree made in parts of 1,000 shapes takes as long as one made
// at once (about 24 ms for 10,000), its longest pass about 7 ms; in parts
// of 20,000 (the program's), the whole tree in one pass.

#include "AnchorRatioReporter.h"

#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeDatabaseSearch.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/shapes/tests/AlpsCollection.h"
#include "engine/shapes/tests/AlpsDatabase.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/FakeShapeServices.h"
#include "tests/support/bridge/TestViewer.h"

#include "engine/shapes/database/ShapeCatalogue.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kShapes = 10000;
const char* const kWords[] = {"Gipfel", "Alm", "Hütte", "Kreuz", "Scharte", "Joch", "Kar", "Spitze"};

std::string nameOf(std::uint32_t i) { return std::string(kWords[(i * 7) % 8]) + " " + std::to_string(i); }

void drain() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A renderer that drew a chosen few renderables in its last frame, asked
// as the shape render stage is asked: under a lock, the drawn ones kept
// sorted.
class DrawingRenderer : public bridgetest::FakeShapeRenderer {
public:
  void draw(std::vector<ShapeRenderableID> ids) {
    std::sort(ids.begin(), ids.end());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_drawn = std::move(ids);
  }
  bool isShapeVisible(ShapeRenderableID id) const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::binary_search(m_drawn.begin(), m_drawn.end(), id);
  }
  std::vector<ShapeRenderableID> listVisibleShapeRenderables() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_drawn;
  }
  float getEstimatedDistance(ShapeRenderableID, const Vector3<double>&) const override { return 3000.0f; }

private:
  mutable std::mutex m_mutex;
  std::vector<ShapeRenderableID> m_drawn;
};

// The collection written and loaded once, the engine over it, a viewer
// holding the engine and the bridge's database on the viewer.
struct World {
  World() : service("NO_ENTRY_0=Huts\n") {
    DEBUG_INFO_LEVEL = 0;
    alps::Collection c;
    c.collection = shapebuilder::ShapeCollection();
    c.collection.toc().setSpatialReference(alps::kSrs);
    c.collection.toc().shapeTemplates()[alps::kPointTemplate] = alps::pointTemplate();
    for (std::uint32_t i = 0; i < kShapes; ++i)
      c.addPoint(i + 1, {"Peaks", "Group " + std::to_string(i % 50)}, nameOf(i), alps::kEast + (i % 300) * 40.0,
                 alps::kNorth + (i / 300) * 40.0, 2000);
    database = shapedbtest::databaseOver(service, c);
    if (!database->loadLocalTOCDatabase("") || database->shapeIds().size() != kShapes)
      return;
    engine = std::make_unique<bridgetest::FakeEngine>(service.env.dir() / "dataset");
    fakes.renderer = drawing;
    fakes.provideTo(*engine, database);
    if (!viewer.attach(*engine))
      return;
    bridge = qmlbridge::createSubsystemInterface<qmlbridge::ShapeDatabase>(viewer);
    // The first tree's heap, with nothing of an earlier one around.
    drain();
    const std::size_t before = mallinfo2().uordblks;
    bridge->generateShapeTree();
    drain();
    treeBytes = double(mallinfo2().uordblks) - double(before);
    ready = true;
  }

  shapedbtest::ConfiguredService service;
  std::shared_ptr<shapedbtest::TestDatabase> database;
  bridgetest::FakeShapeServices fakes;
  std::shared_ptr<DrawingRenderer> drawing = std::make_shared<DrawingRenderer>();
  std::unique_ptr<bridgetest::FakeEngine> engine;
  bridgetest::TestViewer viewer;
  qmlbridge::ShapeDatabase* bridge = nullptr;
  double treeBytes = 0.0;
  bool ready = false;
};

std::unique_ptr<World> s_world;

// The world made once, null (the benchmark skipped) when its set-up failed.
World* readyWorld(benchmark::State& state) {
  if (!s_world)
    s_world = std::make_unique<World>();
  if (s_world->ready)
    return s_world.get();
  state.SkipWithError("set-up failed");
  return nullptr;
}

// The same with its shape tree made.
World* worldWithTree(benchmark::State& state) {
  World* w = readyWorld(state);
  if (w && w->bridge->shapeObjects()->count() == 0)
    w->bridge->generateShapeTree();
  return w;
}

void BM_Anchor_DatabaseFilter(benchmark::State& state) {
  World* world = readyWorld(state);
  if (!world)
    return;
  World& w = *world;
  const FilterExpression filter = w.database->filterByFreeformText("alm", false);
  std::size_t found = 0;
  for (auto _ : state) {
    found = w.database->filterShapes(filter).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = double(found);
}
BENCHMARK(BM_Anchor_DatabaseFilter)->Unit(benchmark::kMillisecond);

void BM_StaggeredSearch(benchmark::State& state);
BENCHMARK(BM_StaggeredSearch)->Arg(30)->Arg(0)->Unit(benchmark::kMillisecond);

// A bare loop over the shapes' identifiers: what any walk over the tree
// costs at least.
void BM_Anchor_BareLoopOverShapes(benchmark::State& state) {
  World* world = readyWorld(state);
  if (!world)
    return;
  World& w = *world;
  const std::vector<ShapeDatabaseAPI::ShapeId> ids = w.database->filterShapes(FilterExpression());
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const ShapeDatabaseAPI::ShapeId id : ids)
      benchmark::DoNotOptimize(sum += id);
  }
  state.counters["shapes"] = double(ids.size());
}

// The tree made anew; with the old one's death timed too, as the program
// sees a rebuild: it dies on the next turn of the event loop, and its
// categories take part in that.
void shapeTree(benchmark::State& state, bool withTheOldTreesDeath) {
  World* world = readyWorld(state);
  if (!world)
    return;
  World& w = *world;
  for (auto _ : state) {
    w.bridge->generateShapeTree();
    if (!withTheOldTreesDeath)
      state.PauseTiming();
    drain();
    if (!withTheOldTreesDeath)
      state.ResumeTiming();
  }
  const int shapes = w.bridge->shapeObjects()->count();
  state.counters["shapes"] = shapes;
  state.counters["treeBytesPerShape"] = shapes > 0 ? w.treeBytes / shapes : 0.0;
  state.counters["engineObjects"] = double(w.database->catalogue().objectCount());
}

BENCHMARK(BM_Anchor_BareLoopOverShapes)->Unit(benchmark::kMicrosecond);

void BM_GenerateShapeTree(benchmark::State& state) { shapeTree(state, false); }
BENCHMARK(BM_GenerateShapeTree)->Unit(benchmark::kMillisecond);

void BM_RebuildShapeTree(benchmark::State& state) { shapeTree(state, true); }
BENCHMARK(BM_RebuildShapeTree)->Unit(benchmark::kMillisecond);

// A person ticks a category's box: every member switched, and the work its
// members posted for the next turn of the event loop done.
void BM_ToggleCategory(benchmark::State& state) {
  World* world = worldWithTree(state);
  if (!world)
    return;
  World& w = *world;
  qmlbridge::ShapeCollection* largest = nullptr;
  for (qmlbridge::ShapeCollection* category : w.bridge->categoryList())
    if (!largest || category->shapeCount() > largest->shapeCount())
      largest = category;
  if (!largest) {
    state.SkipWithError("no category");
    return;
  }
  const QString name = largest->name();
  for (auto _ : state) {
    w.bridge->toggleCategory(name);
    drain();
  }
  state.counters["shapes"] = largest->shapeCount();
}
BENCHMARK(BM_ToggleCategory)->Unit(benchmark::kMillisecond);

// A requested tree (a language change) made in parts of the given number
// of shapes, the event loop run until it is shown: the whole time, and the
// longest single pass (longestPassMs), which is how long the interface
// waits at most.
void BM_RequestedShapeTreeInParts(benchmark::State& state) {
  World* world = worldWithTree(state);
  if (!world)
    return;
  World& w = *world;
  w.bridge->setShapesPerPass(std::size_t(state.range(0)));
  double longest = 0;
  for (auto _ : state) {
    w.bridge->retranslate();
    do {
      const auto begin = std::chrono::steady_clock::now();
      drain();
      const std::chrono::duration<double, std::milli> pass = std::chrono::steady_clock::now() - begin;
      longest = std::max(longest, pass.count());
    } while (w.bridge->isMakingTree());
  }
  w.bridge->setShapesPerPass(qmlbridge::ShapeDatabase::kShapesPerPass);
  state.counters["shapes"] = w.bridge->shapeObjects()->count();
  state.counters["longestPassMs"] = longest;
}
BENCHMARK(BM_RequestedShapeTreeInParts)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The size update after a turn of the view, with every shape listed and
// the given number of them drawn (spread over the list), styles already
// right: what the interface pays each time the view comes to rest.
void BM_UpdateShapeScale(benchmark::State& state) {
  World* world = worldWithTree(state);
  if (!world)
    return;
  World& w = *world;
  const std::vector<qmlbridge::ShapeObject*>& shapes = w.bridge->shapeObjects()->shapes();
  const std::size_t drawn = std::min<std::size_t>(std::size_t(state.range(0)), shapes.size());
  std::vector<ShapeRenderableID> ids;
  for (std::size_t i = 0; i < drawn; ++i)
    ids.push_back(shapes[i * shapes.size() / drawn]->renderableId());
  w.drawing->draw(ids);
  Camera camera;
  camera.setPosition(Vector3<double>(6.38e6, 0.0, 0.0));
  camera.setFoV(60.0);
  camera.setResolution(800, 600, 0, 0, 1.0);
  QMetaObject::invokeMethod(w.bridge, "setCamera", Qt::DirectConnection, Q_ARG(Camera, camera));
  QMetaObject::invokeMethod(w.bridge, "updateShapeScale", Qt::DirectConnection);
  for (auto _ : state)
    QMetaObject::invokeMethod(w.bridge, "updateShapeScale", Qt::DirectConnection);
  w.drawing->draw({});
  drain();
  state.counters["shapes"] = double(shapes.size());
  state.counters["drawn"] = double(drawn);
}
BENCHMARK(BM_UpdateShapeScale)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);

// stagger 30: the time until the first portion shows; 0: all at once.
void BM_StaggeredSearch(benchmark::State& state) {
  World* world = worldWithTree(state);
  if (!world)
    return;
  World& w = *world;
  qmlbridge::ShapeDatabaseSearch search;
  search.setStaggerCount(int(state.range(0)));
  search.setShapeDatabase(w.bridge);
  int shown = 0;
  for (auto _ : state) {
    search.setSearchString("alm");
    shown = search.shapes()->count();
    state.PauseTiming();
    search.setSearchString(QString());
    state.ResumeTiming();
  }
  state.counters["shown"] = shown;
}

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  AnchorRatioReporter reporter("BM_Anchor", "xAnchor");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  s_world.reset(); // while Qt still runs
  return 0;
}
