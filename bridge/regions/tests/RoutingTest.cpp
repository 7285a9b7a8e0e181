// Routing over the real routing service with route files of the test and
// the shapes of a fake shape database: sources and targets by name, the
// routes of each difficulty, the current route, clearing a target that is
// no longer reachable, and the positions of the chosen places; and the
// interface's routes panel over it, which offers each difficulty that has
// a route.

#include "bridge/regions/Route.h"
#include "bridge/regions/Routing.h"

#include "app/common/QmlRegistration.h"
#include "bridge/core/FindItem.h"
#include "bridge/core/GeoCoordinate.h"
#include "bridge/regions/RegionTypes.h"
#include "bridge/shapes/ShapeTypes.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/shapes/routing/RoutingAPI.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/FakeShapeServices.h"
#include "tests/support/bridge/TestViewer.h"

#include <QLocale>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QSignalSpy>
#include <QUrl>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using qmlbridge::Route;
using BridgeRouting = qmlbridge::Routing;

namespace {

const char* const kTargets = R"(<?xml version="1.0"?>
<possible_targets>
  <connection><source db_id="A"/><target db_id="B"/><target db_id="C"/></connection>
  <connection><source db_id="C"/><target db_id="A"/></connection>
</possible_targets>)";

const char* const kRoutes = R"(<?xml version="1.0"?>
<routes>
  <route><segment>
    <meta><source db_id="A"/><target db_id="B"/>
      <info length_slope="1000" duration_slope="8" length_lift="500" duration_lift="6" difficulty="0"/></meta>
    <parts>
      <part r_id="r1" segment_length="500" segment_duration="6" start_height="1000" end_height="1500"/>
      <part r_id="r2" segment_length="400" segment_duration="3" start_height="1500" end_height="1300"/>
      <part r_id="r3" segment_length="600" segment_duration="5" start_height="1300" end_height="1000"/>
    </parts>
  </segment></route>
  <route><segment>
    <meta><source db_id="A"/><target db_id="B"/><info length_slope="1200" difficulty="2"/></meta>
    <parts><part r_id="r2" segment_length="1200" segment_duration="9" start_height="1500" end_height="1000"/></parts>
  </segment></route>
  <route><segment>
    <meta><source db_id="C"/><target db_id="A"/><info length_lift="700" difficulty="1"/></meta>
    <parts><part r_id="r1" segment_length="700" segment_duration="7" start_height="1000" end_height="1500"/></parts>
  </segment></route>
</routes>)";

std::vector<std::string> names(const std::vector<qmlbridge::ShapeObject*>& shapes) {
  std::vector<std::string> out;
  for (qmlbridge::ShapeObject* shape : shapes)
    out.push_back(shape->name().toStdString());
  return out;
}

class RoutingTest : public ::testing::Test {
protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const boost::filesystem::path folder = env.dir().path();
    std::ofstream((folder / "targets.xml").string()) << kTargets;
    std::ofstream((folder / "routes.xml").string()) << kRoutes;
    services.database->add(30, "hut", "zeta hut", "Hütten", {{"fuk_db_id", "A"}}).vertices = {{-105.5f, 37.5f, 3000}, {-105.4f, 37.6f, 3100}};
    services.database->add(20, "hut", "Alpha hut", "Hütten", {{"fuk_db_id", "B"}});
    services.database->add(10, "hut", "Mid hut", "Hütten", {{"fuk_db_id", "C"}});
    services.database->add(101, "lift", "Chair", "Lifte", {{"fuk_db_id", "L1"}, {"r_id", "r1"}, {"NR", "7"}});
    services.database->add(102, "slope", "Upper run", "Pisten", {{"fuk_db_id", "S1"}, {"r_id", "r2"}});
    services.database->add(103, "slope", "Lower run", "Pisten", {{"fuk_db_id", "S1"}, {"r_id", "r3"}});

    auto store = std::make_unique<INIFile>();
    std::istringstream text("PACKAGENAME=org.example.viewer\nROUTING/STATIC_TARGETS_FILE=" +
                            (folder / "targets.xml").string() + "\nROUTING/STATIC_ROUTES_FILE=" +
                            (folder / "routes.xml").string() + "\nROUTING/NUMBER_ATTRIBUTE_NAME=NR\n");
    store->loadINI(text);
    boost::filesystem::create_directories(folder / "dataset");
    configuration = std::make_shared<ConfigurationAPI>(store.release(), folder / "dataset", false);
    geography = std::make_shared<GeographyAPI>();
    routing = std::make_shared<RoutingAPI>(nullptr, geography, configuration, services.database);

    engine = std::make_unique<bridgetest::FakeEngine>(folder);
    services.provideTo(*engine);
    engine->provide<RoutingAPI>("RoutingAPI", routing);
    engine->provide<GeographyAPI>("GeographyAPI", geography);
    database = qmlbridge::createSubsystemInterface<qmlbridge::ShapeDatabase>(viewer);
    viewer.setShapeDatabase(database);
    ASSERT_TRUE(viewer.attach(*engine));
    database->generateShapeTree();
  }
  qmlbridge::ShapeObject* shape(std::uint64_t id) { return database->resolve(id); }

  testsupport::TestEnvironment env;
  bridgetest::FakeShapeServices services;
  std::shared_ptr<ConfigurationAPI> configuration;
  std::shared_ptr<GeographyAPI> geography;
  std::shared_ptr<RoutingAPI> routing;
  std::unique_ptr<bridgetest::FakeEngine> engine;
  bridgetest::TestViewer viewer;
  qmlbridge::ShapeDatabase* database = nullptr;
};

} // namespace

TEST_F(RoutingTest, SourcesTargetsAndTheRoutesOfEachDifficulty) {
  BridgeRouting routing;
  QSignalSpy routesChanged(&routing, &BridgeRouting::routesChanged);
  routing.setViewer(&viewer);
  EXPECT_EQ(names(routing.sourceList()), (std::vector<std::string>{"Mid hut", "zeta hut"})) << "by name";
  EXPECT_TRUE(routing.targetList().empty());
  EXPECT_EQ(routing.currentRoute(), nullptr);

  routing.setSource(shape(30));
  EXPECT_EQ(names(routing.targetList()), (std::vector<std::string>{"Alpha hut", "Mid hut"}));
  routing.setSorted(false);
  EXPECT_EQ(names(routing.targetList()), (std::vector<std::string>{"Alpha hut", "Mid hut"}));
  EXPECT_EQ(names(routing.sourceList()), (std::vector<std::string>{"Mid hut", "zeta hut"})) << "ascending ids";
  routing.setSorted(true);

  routing.setTarget(shape(20));
  ASSERT_NE(routing.fastRoute(), nullptr);
  EXPECT_EQ(routing.easyRoute(), nullptr);
  ASSERT_NE(routing.mediumRoute(), nullptr);
  EXPECT_EQ(routing.hardRoute(), nullptr);
  EXPECT_EQ(routing.currentRoute(), routing.fastRoute());

  Route* fast = routing.fastRoute();
  EXPECT_DOUBLE_EQ(fast->length(), 1500);
  EXPECT_DOUBLE_EQ(fast->duration(), 14);
  EXPECT_EQ(fast->source(), shape(30));
  EXPECT_EQ(fast->target(), shape(20));
  // The two runs of slope S1 are one combined part.
  ASSERT_EQ(fast->rowCount(), 2);
  EXPECT_EQ(fast->getShape(0), shape(101));
  EXPECT_EQ(fast->partShapes(1)->shapes().size(), 2u);
  EXPECT_DOUBLE_EQ(fast->parts()[1].duration, 8);
  EXPECT_EQ(fast->data(fast->index(0), Route::NumberRole).toString(), "7");
  EXPECT_DOUBLE_EQ(fast->heightUp(), 500);
  EXPECT_DOUBLE_EQ(fast->heightDown(), 500);
  EXPECT_DOUBLE_EQ(fast->heights()->times().front(), 0);

  // Another difficulty keeps the four routes.
  Route* medium = routing.mediumRoute();
  QSignalSpy currentChanged(&routing, &BridgeRouting::currentRouteChanged);
  const int changesBefore = routesChanged.count();
  routing.setDifficulty(BridgeRouting::MediumRoute);
  EXPECT_EQ(routing.currentRoute(), medium);
  EXPECT_EQ(routing.fastRoute(), fast);
  EXPECT_EQ(currentChanged.count(), 1);
  EXPECT_EQ(routesChanged.count(), changesBefore);
  routing.setDifficulty(BridgeRouting::EasyRoute);
  EXPECT_EQ(routing.currentRoute(), nullptr);
}

TEST_F(RoutingTest, ASourceWithoutTheChosenTargetClearsItAndEveryRoute) {
  BridgeRouting routing;
  routing.setViewer(&viewer);
  routing.setSource(shape(30));
  routing.setTarget(shape(20));
  ASSERT_NE(routing.fastRoute(), nullptr);
  QPointer<Route> old = routing.fastRoute();
  QSignalSpy targetChanged(&routing, &BridgeRouting::targetChanged);

  routing.setSource(shape(10));
  EXPECT_EQ(routing.target(), nullptr);
  EXPECT_EQ(targetChanged.count(), 1);
  EXPECT_EQ(names(routing.targetList()), std::vector<std::string>{"zeta hut"});
  EXPECT_EQ(routing.fastRoute(), nullptr);
  EXPECT_EQ(routing.easyRoute(), nullptr);
  EXPECT_EQ(routing.mediumRoute(), nullptr);
  EXPECT_EQ(routing.hardRoute(), nullptr);
  EXPECT_EQ(routing.currentRoute(), nullptr);
  bridgetest::processEvents();
  EXPECT_TRUE(old.isNull()) << "replaced routes are released";

  routing.setTarget(shape(30));
  EXPECT_NE(routing.easyRoute(), nullptr);
  // A source that has no routes at all is not among the sources.
  routing.setSource(shape(20));
  EXPECT_EQ(routing.source(), nullptr);
  EXPECT_TRUE(routing.targetList().empty());
}

TEST_F(RoutingTest, PositionsAreTheFirstPointOfThePlacesGeometry) {
  BridgeRouting routing;
  routing.setViewer(&viewer);
  routing.setSource(shape(30));
  EXPECT_NEAR(routing.sourcePosition()->lat(), 37.5, 1e-4);
  EXPECT_NEAR(routing.sourcePosition()->lon(), -105.5, 1e-4);
  EXPECT_TRUE(routing.sourcePosition()->valid());
  routing.setSource(nullptr);
  EXPECT_FALSE(routing.sourcePosition()->valid());
  routing.setTarget(shape(20));
  // No geometry: the coordinate is reset.
  EXPECT_FALSE(routing.targetPosition()->valid());
}

namespace {

// What the panel asks of the flight to its route: where to, start, stop.
class FlightStandIn : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* viewer MEMBER m_viewer)
  Q_PROPERTY(QVariant target MEMBER m_target)
public:
  using QObject::QObject;
  Q_INVOKABLE void start() {}
  Q_INVOKABLE void stop() {}

private:
  QObject* m_viewer = nullptr;
  QVariant m_target;
};

const char* const kPanelWindow = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    width: 480; height: 640
    property alias panel: panel
    RoutePanel { id: panel; width: parent.width; viewer: null }
}
)";

} // namespace

// The panel offers the four difficulties once both places are chosen, each
// enabled only when there is a route of it between them; a click on one
// shows its route. A pair whose only route is of another difficulty than
// the one chosen shows that route, with its difficulty marked.
TEST_F(RoutingTest, ThePanelOffersEachDifficultyThatHasARoute) {
  // The panel's types: the routing, the places and the flight to a route.
  static const bool registered = [] {
    qmlbridge::registerShapeTypes(QmlRegistration::standard());
    qmlbridge::registerRegionTypes(QmlRegistration::standard());
    // The flight to a route belongs to a library above this one; the
    // panel's calls reach a stand-in here.
    qmlRegisterType<FlightStandIn>("de.altiplex", 1, 0, "FlyTo");
    return true;
  }();
  ASSERT_TRUE(registered);
  QQmlEngine engine;
  QQmlPropertyMap translator;
  translator.insert(QStringLiteral("dynamic"), QString());
  engine.rootContext()->setContextProperty(QStringLiteral("translator"), &translator);
  QQmlComponent component(&engine);
  // Beside the panel's file, so that its name and its script are found.
  component.setData(kPanelWindow, QUrl::fromLocalFile(QStringLiteral(KORVANE_QML_DIR "/default/RoutePanelTest.qml")));
  std::unique_ptr<QObject> window(component.create());
  ASSERT_TRUE(window) << component.errorString().toStdString();
  auto* panel = window->property("panel").value<QQuickItem*>();
  ASSERT_NE(panel, nullptr);
  panel->setProperty("viewer", QVariant::fromValue<QObject*>(&viewer));
  panel->setProperty("opened", true);

  const auto item = [&](const char* name) { return qmlbridge::findItem(panel, QString::fromLatin1(name)); };
  const auto click = [&](const char* name) {
    QQuickItem* button = item(name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
  };
  const auto enabled = [&](int difficulty) {
    QQuickItem* button = item(("routeDifficulty_" + std::to_string(difficulty)).c_str());
    return button && button->isVisible() && button->isEnabled();
  };
  const auto marked = [&](int difficulty) {
    QQuickItem* button = item(("routeDifficulty_" + std::to_string(difficulty)).c_str());
    return button && button->property("highlighted").toBool();
  };
  const auto summary = [&] {
    QQuickItem* label = item("routeSummary");
    return label && label->isVisible() ? label->property("text").toString().toStdString() : std::string();
  };

  // Sources by name: "Mid hut", then "zeta hut"; no difficulty before a target.
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return item("routeSource_1") != nullptr; }));
  EXPECT_FALSE(enabled(0));
  ASSERT_NO_FATAL_FAILURE(click("routeSource_1"));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return item("routeTarget_0") != nullptr; }));
  // zeta hut to Alpha hut: the fastest and the medium route.
  ASSERT_NO_FATAL_FAILURE(click("routeTarget_0"));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return enabled(0); }));
  EXPECT_FALSE(enabled(1));
  EXPECT_TRUE(enabled(2));
  EXPECT_FALSE(enabled(3));
  EXPECT_TRUE(marked(0));
  EXPECT_EQ(summary().rfind("1.5 km, 0:14 h", 0), 0u) << summary();

  ASSERT_NO_FATAL_FAILURE(click("routeDifficulty_2"));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return marked(2); }));
  EXPECT_FALSE(marked(0));
  EXPECT_EQ(summary().rfind("1.2 km, 0:00 h", 0), 0u) << summary();

  // zeta hut to Mid hut has no route at all: nothing to choose, no route.
  ASSERT_NO_FATAL_FAILURE(click("routeTarget_1"));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return !enabled(0) && !enabled(2); }));
  EXPECT_FALSE(enabled(1));
  EXPECT_FALSE(enabled(3));
  EXPECT_EQ(summary(), "");

  // Mid hut to zeta hut: only the easy route, which shows at once.
  ASSERT_NO_FATAL_FAILURE(click("routeSource_0"));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return item("routeTarget_0") != nullptr; }));
  ASSERT_NO_FATAL_FAILURE(click("routeTarget_0"));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return enabled(1); }));
  EXPECT_FALSE(enabled(0));
  EXPECT_FALSE(enabled(2));
  EXPECT_FALSE(enabled(3));
  EXPECT_TRUE(bridgetest::processEventsUntil([&] { return marked(1); }));
  EXPECT_EQ(summary().rfind("700 m, 0:00 h", 0), 0u) << summary();
}

#include "RoutingTest.moc"
