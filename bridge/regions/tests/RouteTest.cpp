// Routes: the text forms, the rows from combined routing parts and from
// parallel lists, rises and falls, the height profile and the model's roles.

#include "bridge/regions/Route.h"
#include "bridge/regions/RouteHeights.h"

#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/FakeShapeServices.h"
#include "tests/support/bridge/TestViewer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

using qmlbridge::Route;

namespace {

// Checks a route from three sides: its text forms on an empty route, rows built from parallel
// lists, and rows built from combined routing parts. The first two need no shapes. The third runs
// in a fixture that fills a fake shape database, attaches a viewer and builds the shape tree, so
// that identifiers resolve to shape objects. In both ways of filling a route, lengths and times
// add up from row to row, and the height profile follows from the same parts.
RoutingNS::CombinedRoutePart combined(std::vector<std::uint64_t> ids, double length, double duration, double from,
                                      double to) {
  RoutingNS::CombinedRoutePart part{RoutingNS::RoutePart()};
  part.shapeIds = std::move(ids);
  part.length = length;
  part.duration = duration;
  part.startHeight = from;
  part.endHeight = to;
  return part;
}

// A row outside the model gives an invalid index here, so the same call also serves the
// out-of-range checks.
QVariant role(const Route& route, int row, int role) { return route.data(route.index(row), role); }

} // namespace

TEST(RouteText, LengthsTimesAndShortTimes) {
  Route route;
  // The unit is chosen by the unrounded length: 999.6 is below 1000 and stays in metres, though it
  // rounds up to 1000.
  EXPECT_EQ(route.formatLength(999.6), "1000 m");
  EXPECT_EQ(route.formatLength(1000), "1.0 km");
  EXPECT_EQ(route.formatLength(12345, true), "12345 m");
  EXPECT_EQ(route.formatLength(12345), "12.3 km");
  EXPECT_EQ(route.formatLength(0), "0 m");
  // The fraction is cut, not rounded: 135.9 is 2 * 60 + 15, and the 0.9 is dropped.
  EXPECT_EQ(route.formatTime(135.9), "2:15");
  EXPECT_EQ(route.formatTime(5), "0:05");
  EXPECT_EQ(route.formatTime(600), "10:00");
  EXPECT_EQ(route.formatShortTime(0.99), "< 1 min");
  EXPECT_EQ(route.formatShortTime(1), "1 min");
  EXPECT_EQ(route.formatShortTime(42.7), "42 min");
  EXPECT_EQ(route.getShape(0), nullptr);
  EXPECT_EQ(route.getShape(-1), nullptr);
}

TEST(RouteParts, RisesFallsRunningSumsAndTheProfile) {
  Route route;
  QSignalSpy heightsChanged(&route, &Route::heightUpDownChanged);
  // One entry per row in each list; null shapes still make rows. The last argument is the start
  // time, from which the times run on.
  route.setParts(std::vector<qmlbridge::ShapeObject*>{nullptr, nullptr, nullptr}, {100, 200, 300}, {5, 10, 15},
                 {std::make_tuple(1000.0, 1100.0), std::make_tuple(1100.0, 1070.0), std::make_tuple(1070.0, 1070.0)},
                 30);
  EXPECT_EQ(route.rowCount(), 3);
  // 1000 to 1100 rises 100, 1100 to 1070 falls 30, and the level third part adds to neither. Falls
  // are summed as a positive number.
  EXPECT_DOUBLE_EQ(route.heightUp(), 100);
  EXPECT_DOUBLE_EQ(route.heightDown(), 30);
  // One signal covers both sums.
  EXPECT_EQ(heightsChanged.count(), 1);
  EXPECT_DOUBLE_EQ(route.parts()[2].startLength, 300);
  EXPECT_DOUBLE_EQ(route.parts()[2].endLength, 600);
  // 30 at the start, plus 5 and 10 for the two parts before; the part's own 15 then gives 60.
  EXPECT_DOUBLE_EQ(route.parts()[2].startTime, 45);
  EXPECT_DOUBLE_EQ(route.parts()[2].endTime, 60);

  const qmlbridge::RouteHeights& profile = *route.heights();
  // Three parts have four boundary points: the start of each and the end of the last. That closing
  // point has no segment of its own, so it repeats segment 2.
  EXPECT_EQ(profile.rowCount(), 4);
  EXPECT_EQ(profile.segments(), (std::vector<int>{0, 1, 2, 2}));
  EXPECT_EQ(profile.times(), (std::vector<double>{30, 35, 45, 60}));
  EXPECT_EQ(profile.lengths(), (std::vector<double>{0, 100, 300, 600}));
  EXPECT_EQ(profile.heights(), (std::vector<double>{1000, 1100, 1070, 1070}));
  EXPECT_EQ(profile.data(profile.index(3), qmlbridge::RouteHeights::SegmentRole).toInt(), 2);
  EXPECT_FALSE(profile.data(profile.index(4), qmlbridge::RouteHeights::TimeRole).isValid());
  EXPECT_EQ(profile.roleNames().value(qmlbridge::RouteHeights::TimeRole), "time");
  EXPECT_EQ(int(qmlbridge::RouteHeights::TimeRole), 257);

  // Emptied by new empty input; the profile keeps its last rows then.
  route.setParts(std::vector<qmlbridge::ShapeObject*>{}, {}, {}, {}, 0);
  EXPECT_EQ(route.rowCount(), 0);
}

namespace {

class RouteShapesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Only this shape has TYP; the slope lacks it so that a missing attribute can be read too.
    services.database->add(1, "lift", "Chair one", "Lifte", {{"NR", "L1"}, {"TYP", "chair"}});
    services.database->add(2, "slope", "Blue run", "Pisten", {{"NR", "12"}});
    engine = std::make_unique<bridgetest::FakeEngine>(env.dir().path());
    services.provideTo(*engine);
    database = qmlbridge::createSubsystemInterface<qmlbridge::ShapeDatabase>(viewer);
    // A fatal failure here ends the setup, and the test body is then not run.
    ASSERT_TRUE(viewer.attach(*engine));
    database->generateShapeTree();
  }
  // Members are destroyed in reverse order, so the viewer goes before the engine, and the engine
  // before the services and the folder it was given.
  testsupport::TestEnvironment env;
  bridgetest::FakeShapeServices services;
  std::unique_ptr<bridgetest::FakeEngine> engine;
  bridgetest::TestViewer viewer;
  qmlbridge::ShapeDatabase* database = nullptr;
};

} // namespace

TEST_F(RouteShapesTest, CombinedPartsResolveTheirShapesAndRolesReadTheirAttributes) {
  Route route;
  QSignalSpy updated(&route, &Route::updated);
  RoutingAPI::RouteMetaData meta;
  meta.lengthSlope = 1000;
  meta.durationSlope = 8;
  meta.lengthLift = 500;
  meta.durationLift = 6;
  meta.lengthBus = 2;
  meta.durationBus = 1;
  meta.difficulty = 2;
  // The last two arguments name the attributes that the number and type roles read from each
  // shape.
  route.set(database->resolve(1), database->resolve(2), meta, "NR", "TYP");
  EXPECT_EQ(updated.count(), 1);
  // Slope, lift and bus together: 1000 + 500 + 2, and 8 + 6 + 1 for the duration.
  EXPECT_DOUBLE_EQ(route.length(), 1502);
  EXPECT_DOUBLE_EQ(route.duration(), 15);
  EXPECT_EQ(route.difficulty(), 2);

  const auto resolve = [this](unsigned long long id) { return database->resolve(id); };
  // Identifiers 98 and 99 are not in the database. The third part has no other, yet it keeps its
  // row, only without a shape.
  route.setParts({combined({1}, 500, 6, 1000, 1500), combined({99, 2, 1}, 1000, 8, 1500, 1000),
                  combined({98}, 2, 1, 1000, 1000)},
                 resolve, 0);
  ASSERT_EQ(route.rowCount(), 3);
  EXPECT_EQ(route.getShape(1), database->resolve(2)) << "unknown identifiers are left out";
  EXPECT_EQ(route.partShapes(1)->shapes().size(), 2u);
  // One from the first part, two from the second, none from the third; shape 1 is in two parts and
  // counts twice.
  EXPECT_EQ(route.shapes()->shapes().size(), 3u) << "every known shape of every part, in part order";
  EXPECT_EQ(route.getShape(2), nullptr);

  EXPECT_EQ(role(route, 0, Route::NumberRole).toString(), "L1");
  EXPECT_EQ(role(route, 0, Route::TypeRole).toString(), "chair");
  EXPECT_EQ(role(route, 0, Route::NameRole).toString(), "Chair one");
  EXPECT_EQ(role(route, 1, Route::TypeRole).toString(), "") << "a shape without the attribute";
  EXPECT_EQ(role(route, 2, Route::NumberRole).toString(), "");
  EXPECT_TRUE(role(route, 2, Route::NameRole).toString().isEmpty());
  EXPECT_EQ(role(route, 1, Route::StartLengthRole).toDouble(), 500);
  EXPECT_EQ(role(route, 2, Route::EndTimeRole).toDouble(), 15);
  EXPECT_EQ(role(route, 0, Route::ShapeRole).value<qmlbridge::ShapeObject*>(), database->resolve(1));
  EXPECT_FALSE(role(route, 3, Route::ShapeRole).isValid());
  EXPECT_FALSE(role(route, 0, Route::EndTimeRole + 1).isValid());
  // Row 0 exists, but the list has a single column, so column 1 is no valid index.
  EXPECT_FALSE(route.data(route.index(0, 1), Route::NameRole).isValid());
  EXPECT_EQ(route.roleNames().value(257), "shape");
  EXPECT_EQ(route.roleNames().value(269), "endTime");
  EXPECT_DOUBLE_EQ(route.heights()->times().front(), 0) << "routing routes start at time 0";

  // A part's list is made at the first ask, and is the same at the next.
  qmlbridge::ShapeObjectList* second = route.partShapes(1);
  EXPECT_EQ(role(route, 1, Route::ShapesRole).value<qmlbridge::ShapeObjectList*>(), second);
  EXPECT_EQ(route.partShapes(3), nullptr);
  EXPECT_EQ(route.partShapes(-1), nullptr);

  // The shapes are guarded: a tree rebuild drops them from the route, and
  // from a part's list made after it.
  services.database->removeAll();
  database->generateShapeTree();
  bridgetest::processEvents();
  EXPECT_EQ(route.getShape(0), nullptr);
  EXPECT_EQ(route.source(), nullptr);
  // This part's list was not asked for before, so it is made only now: it exists, but the vanished
  // shape is left out.
  EXPECT_EQ(route.partShapes(0)->shapes().size(), 0u);
}
