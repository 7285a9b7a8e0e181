// The partner module's long lists, each against a bare loop over the same
// items (a loop that makes each item's identifier text): a topic route of
// 20,000 steps read and turned into its rows and the identifiers of its
// marks; a regions document of 100,000 areas read (as a stream, on the
// network thread in the program), handed to the manager (which queues the
// areas' topic routes) and looked up once per area by identifier, as the
// favourites do; a log-in over as many areas, whose favourites page shows
// its first folders; and the ski days' routes of one lift,
// a day of 20,000 rides and 20,000 days of one ride (every part's list
// watches the lift). A ratio that grows with the count is a walk over the
// list per item. The planner's profile of a route of as many steps, each a
// line of 30 points, joined into rows a chart can draw.

#include "bench/AnchorRatioReporter.h"

#include "partner/DeepsearchAccount.h"
#include "partner/DeepsearchManager.h"
#include "partner/DeepsearchXml.h"
#include "partner/Favorites.h"
#include "partner/FavoritesFolder.h"
#include "partner/Region.h"
#include "partner/RouteItems.h"
#include "partner/RoutingData.h"
#include "partner/UserProfile.h"

#include "bridge/geo/TrackLine.h"
#include "bridge/regions/Route.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/tools/RouteProfile.h"

#include "tests/fakes/DeepsearchDocuments.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QGuiApplication>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

namespace {

std::string longRoute(int steps) {
  fakes::DeepsearchRoute route;
  for (int i = 0; i < steps; ++i)
    route.steps.push_back({"s" + std::to_string(i), "p" + std::to_string(i), "p" + std::to_string(i + 1),
                           i % 3 == 0 ? 4.0 : 0.0, 250});
  return fakes::topicRouteDetailDocument("T1", "A long route", route);
}

std::string manyAreas(int areas) {
  std::vector<fakes::DeepsearchArea> list;
  list.reserve(std::size_t(areas));
  for (int i = 0; i < areas; ++i)
    list.push_back({"a" + std::to_string(i), "Area " + std::to_string(i), {}});
  return fakes::regionsDocument({{"r", "Region", list}});
}

// A manager whose service nobody answers: the queued requests fail without
// a wait and are not tried again within a run.
std::unique_ptr<pistora::DeepsearchManager> idleManager() {
  pistora::DeepsearchAccount account;
  account.serviceUrl = QUrl(QStringLiteral("http://127.0.0.1:9/"));
  account.siteUrl = account.serviceUrl;
  auto manager = std::make_unique<pistora::DeepsearchManager>(nullptr, account);
  manager->setRetryDelay(3600000);
  return manager;
}

// The items' identifiers, made one by one.
void BM_AnchorBareLoop(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    qsizetype total = 0;
    for (int i = 0; i < count; ++i)
      total += (QStringLiteral("r/a/s") + QString::number(i)).size();
    benchmark::DoNotOptimize(total);
  }
}

void BM_TopicRouteSteps(benchmark::State& state) {
  const QByteArray bytes = QByteArray::fromStdString(longRoute(static_cast<int>(state.range(0))));
  const pistora::BasicDeepsearchId base("r", "a", "T1");
  for (auto _ : state) {
    QDomDocument document;
    pistora::xml::parse(bytes, document);
    pistora::RoutingData data;
    data.parse(pistora::xml::firstChild(pistora::xml::documentElement(document, "snow:topicRoute"),
                                        "snow:manualRoute"),
               base, false);
    data.markComplete();
    benchmark::DoNotOptimize(data.routeIds().size() + data.routePointIds().size() + data.items()->rowCount());
  }
}

// What the GUI thread does with a topic route's steps read on the network
// thread: the rows and the marks' identifiers.
void BM_TopicRouteStepsApplied(benchmark::State& state) {
  const QByteArray bytes = QByteArray::fromStdString(longRoute(static_cast<int>(state.range(0))));
  const pistora::BasicDeepsearchId base("r", "a", "T1");
  QDomDocument document;
  pistora::xml::parse(bytes, document);
  const pistora::RouteLeg leg = pistora::RoutingData::readLeg(
      pistora::xml::firstChild(pistora::xml::documentElement(document, "snow:topicRoute"), "snow:manualRoute"), base);
  for (auto _ : state) {
    pistora::RoutingData data;
    data.applyLeg(leg, false);
    data.markComplete();
    benchmark::DoNotOptimize(data.routeIds().size() + data.routePointIds().size() + data.items()->rowCount());
  }
}

// What the GUI thread does with a regions list read on the network thread:
// the manager takes it and queues the areas' topic routes.
void BM_AreasHandedOver(benchmark::State& state) {
  const QVector<pistora::Region> regions =
      pistora::Region::readAll(QByteArray::fromStdString(manyAreas(static_cast<int>(state.range(0)))));
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = idleManager();
    state.ResumeTiming();
    manager->replaceRegions(regions);
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(manager->queuedTaskCount());
    state.PauseTiming();
    manager.reset();
    state.ResumeTiming();
  }
}

void BM_ManyAreas(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const QByteArray bytes = QByteArray::fromStdString(manyAreas(count));
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = idleManager();
    state.ResumeTiming();
    manager->replaceRegions(pistora::Region::readAll(bytes));
    QCoreApplication::sendPostedEvents();
    qsizetype named = 0;
    for (int a = 0; a < count; ++a)
      named += manager->getAreaName(manager->getAreaId(0, a)).size();
    benchmark::DoNotOptimize(named);
    state.PauseTiming();
    manager.reset();
    state.ResumeTiming();
  }
}

// A log-in over that many areas: the favourites get one folder per area,
// and a page shows the first screenful of them.
void BM_FavouritesOfManyAreas(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const QVector<pistora::Region> regions = pistora::Region::readAll(QByteArray::fromStdString(manyAreas(count)));
  fakes::PartnerUser user;
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = idleManager();
    manager->replaceRegions(regions);
    auto* profile = new pistora::UserProfile;
    profile->loadJson(QByteArray::fromStdString(fakes::loginReply(user)));
    state.ResumeTiming();
    manager->processLogin(profile);
    QAbstractListModel* folders = manager->favorites()->folderModel();
    const int folderRole = folders->roleNames().key("folder");
    qsizetype named = 0;
    for (int row = 0; row < 20 && row < folders->rowCount(); ++row)
      named += qobject_cast<pistora::FavoritesFolder*>(folders->data(folders->index(row), folderRole).value<QObject*>())
                   ->name()
                   .size();
    benchmark::DoNotOptimize(named);
    state.PauseTiming();
    manager.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}

// The lift every ride takes, without an engine shape behind it.
qmlbridge::ShapeObject& lift() {
  static qmlbridge::ShapeObject shape(0, std::string(), QString(), nullptr, nullptr, nullptr);
  return shape;
}

void BM_SkiDayOfOneLift(benchmark::State& state) {
  const std::size_t rides = std::size_t(state.range(0));
  const std::vector<qmlbridge::ShapeObject*> shapes(rides, &lift());
  const std::vector<double> lengths(rides, 1200.0), durations(rides, 6.0);
  const std::vector<std::tuple<double, double>> heights(rides, {1800.0, 2400.0});
  for (auto _ : state) {
    {
      qmlbridge::Route route;
      route.setParts(shapes, lengths, durations, heights, 540);
      // What the GUI thread's loop delivers next: the lists' state updates.
      QCoreApplication::sendPostedEvents();
      benchmark::DoNotOptimize(route.rowCount());
    }
    // The parts' lists go with the loop, as in the program; left waiting,
    // they would lengthen every later walk over the posted events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

void BM_DaysOfOneLift(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  const std::vector<qmlbridge::ShapeObject*> shapes{&lift()};
  for (auto _ : state) {
    std::vector<std::unique_ptr<qmlbridge::Route>> routes;
    routes.reserve(std::size_t(days));
    for (int i = 0; i < days; ++i) {
      routes.push_back(std::make_unique<qmlbridge::Route>());
      routes.back()->setParts(shapes, {1200.0}, {6.0}, {{1800.0, 2400.0}}, 540);
    }
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(routes.size());
    routes.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// A step's line, as the profile reads a track's.
class StepLine : public QObject, public qmlbridge::TrackLine {
public:
  explicit StepLine(int index) {
    for (int i = 0; i < 30; ++i)
      m_line.push_back({47.0f + 0.0001f * float(i), 11.0f + 0.001f * float(index % 50),
                        1800.0f + (index % 2 ? 10.0f : -10.0f) * float(i)});
  }
  void appendLineEntries(std::vector<std::array<float, 3>>& entries) const override {
    entries.insert(entries.end(), m_line.begin(), m_line.end());
  }

private:
  std::vector<std::array<float, 3>> m_line;
};

// Every step a line of its own, lifts and slopes by turns; the passes of the
// event loop until the rows are in.
void BM_RouteProfile(benchmark::State& state) {
  const int steps = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<StepLine>> owned;
  QVariantList lines, lifts;
  for (int i = 0; i < steps; ++i) {
    owned.push_back(std::make_unique<StepLine>(i));
    lines.append(QVariant::fromValue<QObject*>(owned.back().get()));
    lifts.append(i % 2 == 1);
  }
  for (auto _ : state) {
    qmlbridge::RouteProfile profile;
    profile.setLines(lines);
    profile.setLifts(lifts);
    do
      QCoreApplication::sendPostedEvents();
    while (profile.building() || profile.count() == 0);
    benchmark::DoNotOptimize(profile.count());
  }
}

} // namespace

// Each list at a tenth of its size and whole: the ratios stay alike when
// the cost grows with the items alone.
BENCHMARK(BM_AnchorBareLoop)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopicRouteSteps)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopicRouteStepsApplied)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkiDayOfOneLift)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaysOfOneLift)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouteProfile)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorBareLoop)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopicRouteSteps)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopicRouteStepsApplied)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkiDayOfOneLift)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaysOfOneLift)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouteProfile)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorBareLoop)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreasHandedOver)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ManyAreas)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FavouritesOfManyAreas)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AnchorBareLoop)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreasHandedOver)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ManyAreas)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FavouritesOfManyAreas)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  AnchorRatioReporter reporter("BM_AnchorBareLoop", "x_bare_loop");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}
