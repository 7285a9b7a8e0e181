// The lettered markers of a route over the 3D view: a route of 20,001
// points over three places (the service's long route, passing the same
// stops by turns), as the planner shows it after "calculate".
//
// Anchor in the same run: a bare loop hashing the route's identifiers,
// which any look-up of its points pays at least. Rows: the overlays made
// and placed once (setShapeIds and a frame); a frame alone once they are
// made; and a page's repeater making its markers, over every overlay (as
// the page did) and over the rows of markers that can be seen (as it does).
//
// First run on the shared build machine: the anchor about 65 us; made and
// placed about 10 ms (3 rows); a frame about 0.4 ms (6 times the anchor);
// the repeater over every overlay about 820 ms for 20,001 items (12,500
// times), over the rows seen about 5 ms for 3 items (75 times).

#include "AnchorRatioReporter.h"

#include "app/common/QmlRegistration.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeDatabaseIndex.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeOverlay.h"
#include "bridge/shapes/ShapeTypes.h"
#include "engine/foundation/util/Log.h"
#include "engine/render/Camera.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/bridge/BridgeTestTypes.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/FakeShapeServices.h"
#include "tests/support/bridge/TestViewer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int kPoints = 20001;

void drain() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Three places with markers on screen behind the bridge tests' fake
// engine, the viewer's shape database over them and an index of their
// identifiers.
struct World {
  World() {
    DEBUG_INFO_LEVEL = 0;
    engine = std::make_unique<bridgetest::FakeEngine>(dir.path());
    for (int i = 1; i <= 3; ++i) {
      services.database->add(ShapeDatabaseAPI::ShapeId(i), "c", "P" + std::to_string(i), "x",
                             {{"xmlid", "P" + std::to_string(i)}});
      services.renderer->change(ShapeRenderableID(1000 + i), [i](auto& s) {
        s.hasMarker = true;
        s.markerX = 200.0f * float(i);
        s.markerY = 300.0f;
      });
    }
    services.provideTo(*engine);
    database = new qmlbridge::ShapeDatabase(&viewer, &viewer);
    qmlbridge::connectToViewer(viewer, database);
    viewer.holdShapeDatabase(database);
    if (!viewer.attach(*engine))
      return;
    database->generateShapeTree();
    index = database->createIndex("deepsearchID", {"xmlid"});
    for (int i = 0; i < kPoints; ++i)
      route << QStringLiteral("P%1").arg(i % 3 + 1);
    ready = index != nullptr;
  }

  testsupport::TempDir dir;
  bridgetest::FakeShapeServices services;
  std::unique_ptr<bridgetest::FakeEngine> engine;
  bridgetest::TestViewer viewer;
  qmlbridge::ShapeDatabase* database = nullptr;
  qmlbridge::ShapeDatabaseIndex* index = nullptr;
  QStringList route;
  bool ready = false;
};

std::unique_ptr<World> s_world;

World& world() {
  if (!s_world)
    s_world = std::make_unique<World>();
  return *s_world;
}

void BM_Anchor_BareLoopOverRoutePoints(benchmark::State& state) {
  World& w = world();
  if (!w.ready) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    uint sum = 0;
    for (const QString& id : w.route)
      benchmark::DoNotOptimize(sum += qHash(id));
  }
  state.counters["points"] = w.route.size();
}
BENCHMARK(BM_Anchor_BareLoopOverRoutePoints)->Unit(benchmark::kMicrosecond);

void BM_OverlaysMadeAndPlaced(benchmark::State& state) {
  World& w = world();
  if (!w.ready) {
    state.SkipWithError("set-up failed");
    return;
  }
  qmlbridge::ShapeOverlayList overlays(nullptr, w.index, nullptr);
  for (auto _ : state) {
    overlays.setShapeIds(w.route);
    overlays.updatePositions(Camera());
    state.PauseTiming();
    drain();
    state.ResumeTiming();
  }
  state.counters["shown"] = overlays.shownOverlays()->rowCount();
}
BENCHMARK(BM_OverlaysMadeAndPlaced)->Unit(benchmark::kMillisecond);

// A frame moves one place's marker, as a turning camera does.
void BM_OverlaysFrame(benchmark::State& state) {
  World& w = world();
  if (!w.ready) {
    state.SkipWithError("set-up failed");
    return;
  }
  qmlbridge::ShapeOverlayList overlays(nullptr, w.index, nullptr);
  overlays.setShapeIds(w.route);
  float x = 0.0f;
  for (auto _ : state) {
    x = x > 1000.0f ? 0.0f : x + 1.0f;
    w.services.renderer->change(1001, [x](auto& s) { s.markerX = x; });
    overlays.updatePositions(Camera());
  }
  state.counters["shown"] = overlays.shownOverlays()->rowCount();
}
BENCHMARK(BM_OverlaysFrame)->Unit(benchmark::kMicrosecond);

// The page's markers: a circle with a letter per row of the model given.
void repeater(benchmark::State& state, const char* model) {
  World& w = world();
  if (!w.ready) {
    state.SkipWithError("set-up failed");
    return;
  }
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(QByteArray("import QtQuick 2.15\n"
                               "Item {\n"
                               "  property var overlayList\n"
                               "  property alias count: repeater.count\n"
                               "  Repeater {\n"
                               "    id: repeater\n"
                               "    model: overlayList ? overlayList.") +
                        model +
                        " : []\n"
                        "    delegate: Rectangle {\n"
                        "      readonly property var overlay: model.overlay !== undefined ? model.overlay : modelData\n"
                        "      visible: overlay.visible\n"
                        "      width: 22; height: 22; radius: 11\n"
                        "      x: overlay.x - width / 2\n"
                        "      y: overlay.y - height - 6\n"
                        "      color: overlay.highlight ? \"#ffb000\" : \"#d0102a\"\n"
                        "      Text { anchors.centerIn: parent; text: parent.overlay.index }\n"
                        "    }\n"
                        "  }\n"
                        "}\n",
                    QUrl());
  std::unique_ptr<QObject> root(component.create());
  if (!root) {
    state.SkipWithError(component.errorString().toStdString().c_str());
    return;
  }
  qmlbridge::ShapeOverlayList overlays(nullptr, w.index, nullptr);
  root->setProperty("overlayList", QVariant::fromValue<QObject*>(&overlays));
  int items = 0;
  for (auto _ : state) {
    overlays.setShapeIds(w.route);
    overlays.updatePositions(Camera());
    items = root->property("count").toInt();
    state.PauseTiming();
    overlays.clear();
    drain();
    state.ResumeTiming();
  }
  state.counters["items"] = items;
}

void BM_RepeaterOverEveryOverlay(benchmark::State& state) { repeater(state, "overlays"); }
BENCHMARK(BM_RepeaterOverEveryOverlay)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RepeaterOverShownOverlays(benchmark::State& state) { repeater(state, "shownOverlays"); }
BENCHMARK(BM_RepeaterOverShownOverlays)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  // The overlays' list type, as the program's start registers it.
  bridgetest::registerTypes();
  qmlbridge::registerShapeTypes(QmlRegistration::standard());
  benchmark::Initialize(&argc, argv);
  AnchorRatioReporter reporter("BM_Anchor", "xAnchor");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  s_world.reset(); // while Qt still runs
  return 0;
}
