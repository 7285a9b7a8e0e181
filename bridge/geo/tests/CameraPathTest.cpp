// Camera paths built through the viewer's navigation bridge and played back
// by the service, and route shapes collected for a path.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/geo/CameraPath.h"
#include "bridge/geo/FollowPath.h"
#include "bridge/geo/Navigation.h"
#include "bridge/geo/tests/GeoTestSupport.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObjectList.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeNavigation.h"
#include "tests/support/bridge/FakeShapeServices.h"

#include <QVariantList>

#include <gtest/gtest.h>

#include <algorithm>

using bridgetest::FakeNavigation;
using bridgetest::processEvents;
using qmlbridge::CameraPath;
using qmlbridge::GeoCoordinate;

namespace {

using geotest::object;

// Gives the viewer a Navigation bridge over a recording service, as a CameraPath reaches the
// service through the viewer. The bridge is set before the engine is attached, and the log is
// emptied last so that the tests see only their own calls.
class CameraPathTest : public ::testing::Test {
protected:
  void SetUp() override {
    world.provide<NavigationAPI>("NavigationAPI", service);
    navigation = qmlbridge::createSubsystemInterface<qmlbridge::Navigation>(world.viewer);
    world.viewer.setNavigation(navigation);
    ASSERT_TRUE(world.attach());
    service->takeCalls();
  }
  // Counts the builders made since the log was last taken. It empties the log as well, so a second
  // call starts from zero and other recorded calls are lost.
  int builds() {
    const auto calls = service->takeCalls();
    return int(std::count(calls.begin(), calls.end(), "createPathBuilder"));
  }

  geotest::EngineViewer world;
  std::shared_ptr<FakeNavigation> service = std::make_shared<FakeNavigation>();
  qmlbridge::Navigation* navigation = nullptr;
};

} // namespace

TEST_F(CameraPathTest, BuildsAlongTheInputWithItsParameters) {
  GeoCoordinate a, b, c;
  a.setLatLonHeight(47.0, 11.0, 100.0);
  b.setLatLonHeight(47.01, 11.0, 200.0);
  c.setLatLonHeight(47.02, 11.01, 300.0);
  CameraPath path;
  path.setInput(QVariantList{object(&a), object(&b), object(&c)});
  path.setViewHeight(400.0);
  processEvents();
  EXPECT_FALSE(path.hasPath()) << "no viewer yet";
  path.setViewer(&world.viewer);
  processEvents();
  ASSERT_TRUE(path.hasPath());
  const auto builder = service->lastBuilder();
  ASSERT_TRUE(builder);
  EXPECT_EQ(builder->points.size(), 3u);
  // Only viewHeight was set above. The smoothing of 0.8 and the distance of 150 are the path's own
  // defaults, written over the builder's, while sampleDistance is left alone.
  EXPECT_EQ(builder->parameters.tangentSmoothing, 0.8);
  EXPECT_EQ(builder->parameters.viewHeight, 400.0);
  EXPECT_EQ(builder->parameters.viewDistance, 150.0);
  EXPECT_EQ(builder->parameters.sampleDistance, 50.0) << "the builder's own parameters are kept";
  // The builder receives cartesian points and not degrees. Both sides come from the same
  // conversion, so the values match exactly.
  const Vector3<float> first = a.toCartesian();
  EXPECT_EQ(builder->points[0].x, first.x);

  service->takeCalls();
  // Applying uses the path already built: the log shows one applyPath and no new builder.
  path.apply(0.25);
  EXPECT_EQ(service->takeCalls(), std::vector<std::string>{"applyPath 0.25"});
  EXPECT_EQ(service->lastAppliedPath() != nullptr, true);
}

TEST_F(CameraPathTest, RebuildsOncePerChangeAndNeverWithoutInput) {
  CameraPath path;
  path.setViewer(&world.viewer);
  path.setInput(QVariantList{});
  processEvents();
  EXPECT_FALSE(path.hasPath()) << "an empty list has no path";
  path.apply(0.5);
  // setViewer() and setInput() each queued a rebuild, and both ran in the one pass above. A
  // builder is made even for an empty list, but no path comes of it.
  EXPECT_EQ(builds(), 2) << "one queued rebuild per change";

  path.setViewHeight(200.0);
  path.setViewHeight(250.0);
  path.setViewHeight(250.0);
  processEvents();
  // Rebuilds are not merged as a coordinate source merges its updates: 200 and 250 each cost one,
  // even within the same pass.
  EXPECT_EQ(builds(), 2) << "two changes, two rebuilds; an equal value none";

  CameraPath untouched;
  // Runs the update directly on a path with neither viewer nor input; it has to return before it
  // asks for a builder.
  QMetaObject::invokeMethod(&untouched, "update");
  EXPECT_EQ(builds(), 0);
}

TEST(FollowPath, CollectsTheShapesOfARouteWithoutMovingTheCamera) {
  geotest::EngineViewer world;
  bridgetest::FakeShapeServices shapes;
  shapes.database->add(41, "Piste", "A", "Pisten");
  shapes.database->add(42, "Piste", "B", "Pisten");
  auto service = std::make_shared<FakeNavigation>();
  world.provide<ShapeDatabaseAPI>("ShapeDatabaseAPI", shapes.database);
  world.provide<KorvaneRendererAPI>("KorvaneRendererAPI", shapes.renderer);
  world.provide<ShapeLayerAPI>("ShapeLayerAPI", shapes.layers);
  world.provide<NavigationAPI>("NavigationAPI", service);
  auto* database = new qmlbridge::ShapeDatabase(&world.viewer, &world.viewer);
  ASSERT_TRUE(world.attach());
  database->generateShapeTree();
  qmlbridge::ShapeObjectList route;
  // Added against the order of the database, so the check below proves that the route's own order
  // is kept.
  route.append(database->resolve(42));
  route.append(database->resolve(41));

  qmlbridge::FollowPath follow;
  follow.setInput(object(&route));
  EXPECT_EQ(service->lastBuilder(), nullptr) << "no viewer";
  service->takeCalls();
  // The shapes are collected within this call, with no event loop pass. The log was emptied just
  // before, so the single createPathBuilder also proves that no flight or applyPath was asked for.
  follow.setViewer(&world.viewer);
  ASSERT_TRUE(service->lastBuilder());
  EXPECT_EQ(service->lastBuilder()->shapes, (std::vector<unsigned long long>{42, 41}));
  EXPECT_EQ(service->takeCalls(), std::vector<std::string>{"createPathBuilder"});
}
