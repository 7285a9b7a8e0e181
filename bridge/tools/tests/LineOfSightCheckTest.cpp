// The line-of-sight check over a terrain of the test's making: ridges that
// occlude, flat ground that does not, a point exactly on the sight line,
// holes and edges of the height field, end points in different UTM zones,
// the coalesced evaluation and the rules of its setters.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/tools/LineOfSightCheck.h"
#include "bridge/tools/SightLine.h"
#include "bridge/tools/tests/ToolsTestSupport.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

using qmlbridge::GeoCoordinate;
using qmlbridge::LineOfSightCheck;
using qmlbridge::SightLine;
using qmlbridge::SightPoint;
using toolstest::FakeTerrain;
using toolstest::ToolsWorld;

namespace {

// Observer and target 0.02 degrees of longitude apart (about 1.5 km) on
// one parallel; the ridge sits at the middle longitude.
constexpr double kLat = 47.0, kLonA = 11.0, kLonB = 11.02, kMid = 11.01;

std::function<float(double, double)> ridge(float base, float top, double at, double halfWidth = 0.0005) {
  return [=](double, double lon) { return std::abs(lon - at) <= halfWidth ? top : base; };
}

class LineOfSight : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(world.attach());
    observer.setLatLonHeight(kLat, kLonA, 0);
    target.setLatLonHeight(kLat, kLonB, 0);
    check.setViewer(world.viewer.get());
    check.setObserverPoint(&observer);
    check.setTargetPoint(&target);
    check.setOccluderPoint(&occluder);
  }
  // Runs the queued evaluation.
  void settle() {
    bridgetest::processEvents();
    bridgetest::processEvents();
  }

  ToolsWorld world;
  GeoCoordinate observer, target, occluder;
  LineOfSightCheck check;
};

} // namespace

TEST_F(LineOfSight, ARidgeHalfwayOccludesAndFlatGroundDoesNot) {
  world.terrain->height = ridge(500, 600, kMid);
  QSignalSpy updated(&check, &LineOfSightCheck::updated);
  settle();
  EXPECT_EQ(check.state(), LineOfSightCheck::Occluded);
  // The first sample inside the ridge, a little before the middle.
  EXPECT_NEAR(check.relativeOccluderDistance(), 0.5, 0.03);
  EXPECT_LT(check.relativeOccluderDistance(), 0.5);
  EXPECT_NEAR(occluder.lon(), kMid, 0.0006);
  EXPECT_NEAR(occluder.lat(), kLat, 1e-4);
  EXPECT_NEAR(occluder.height(), 600, 1e-3);
  // The line at 501.8 m, the ridge at 600 m.
  EXPECT_NEAR(check.occluderHeight(), 501.8 - 600, 1e-3);
  EXPECT_EQ(updated.count(), 1);

  world.terrain->height = ridge(500, 500, kMid);
  observer.setLatLonHeight(kLat, kLonA, 1); // a change re-evaluates
  settle();
  EXPECT_EQ(check.state(), LineOfSightCheck::Visible);
  EXPECT_EQ(check.relativeOccluderDistance(), 1.0);
  // Nothing in the way: the occluder is the target.
  EXPECT_NEAR(occluder.lon(), kLonB, 1e-6);
  EXPECT_NEAR(check.occluderHeight(), 1.8, 1e-3);
}

TEST_F(LineOfSight, TerrainExactlyOnTheLineDoesNotOccludeButAboveItDoes) {
  // Eyes 10 m above flat ground at 500 m: the line runs at 510 m.
  check.setObserverHeight(10);
  check.setTargetHeight(10);
  world.terrain->height = ridge(500, 510, kMid);
  settle();
  EXPECT_EQ(check.state(), LineOfSightCheck::Visible);
  world.terrain->height = ridge(500, 510.01f, kMid);
  observer.setLatLonHeight(kLat, kLonA, 2);
  settle();
  EXPECT_EQ(check.state(), LineOfSightCheck::Occluded);
}

TEST_F(LineOfSight, TheSameSpotTwiceIsVisible) {
  target.setLatLonHeight(kLat, kLonA, 0);
  settle();
  EXPECT_EQ(check.state(), LineOfSightCheck::Visible);
  EXPECT_EQ(check.relativeOccluderDistance(), 1.0);
}

TEST_F(LineOfSight, HolesAndEdgesOfTheFieldNeverOcclude) {
  // The middle of the line has no data, or lies outside the field: neither
  // marker value is taken for ground (the out-of-bounds one, 1000 m, would
  // rise far above the 501.8 m line).
  for (float marker : {FakeTerrain::NoData, FakeTerrain::OutOfBounds}) {
    world.terrain->height = ridge(500, marker, kMid, 0.003);
    observer.setLatLonHeight(kLat, kLonA, marker == FakeTerrain::NoData ? 3 : 4);
    settle();
    EXPECT_EQ(check.state(), LineOfSightCheck::Visible) << marker;
  }
  // Without ground under the observer nothing is decided: the last result
  // stays.
  QSignalSpy updated(&check, &LineOfSightCheck::updated);
  world.terrain->height = [](double, double lon) { return lon < 11.001 ? FakeTerrain::NoData : 500.0f; };
  observer.setLatLonHeight(kLat, kLonA, 5);
  settle();
  EXPECT_EQ(check.state(), LineOfSightCheck::Visible);
  EXPECT_EQ(updated.count(), 0);
}

TEST_F(LineOfSight, EndPointsInTwoUtmZonesGiveProperFractions) {
  // 12 degrees east is the border of zones 32 and 33.
  observer.setLatLonHeight(kLat, 11.99, 0);
  target.setLatLonHeight(kLat, 12.01, 0);
  world.terrain->height = ridge(500, 600, 12.0);
  settle();
  ASSERT_EQ(check.state(), LineOfSightCheck::Occluded);
  EXPECT_NEAR(check.relativeOccluderDistance(), 0.5, 0.03);
  EXPECT_NEAR(occluder.lon(), 12.0, 0.0006);
  EXPECT_TRUE(std::isfinite(check.occluderHeight()));

  // And across the equator.
  observer.setLatLonHeight(-0.01, kLonA, 0);
  target.setLatLonHeight(0.01, kLonA, 0);
  world.terrain->height = [](double lat, double) { return std::abs(lat) < 0.0005 ? 600.0f : 500.0f; };
  settle();
  ASSERT_EQ(check.state(), LineOfSightCheck::Occluded);
  EXPECT_NEAR(check.relativeOccluderDistance(), 0.5, 0.03);
  EXPECT_NEAR(occluder.lat(), 0.0, 0.0006);
}

TEST_F(LineOfSight, ChangesInOnePassEvaluateOnceAndLongLinesAreSampledCoarsely) {
  world.terrain->height = ridge(500, 500, kMid);
  settle();
  QSignalSpy updated(&check, &LineOfSightCheck::updated);
  const int before = world.terrain->queries;
  // About 380 m: one sample a metre.
  observer.setLatLonHeight(kLat, kLonA, 7);
  target.setLatLonHeight(kLat, 11.005, 7);
  check.setObserverHeight(3);
  check.setTargetHeight(4);
  settle();
  EXPECT_EQ(updated.count(), 1);
  // Observer, target, the interior samples, the occluder.
  const int queries = world.terrain->queries - before;
  EXPECT_GE(queries, 378 + 3);
  EXPECT_LE(queries, 381 + 3);

  // 30 km: at most 1024 pieces, so at most 1026 samples in all.
  target.setLatLonHeight(kLat, 11.4, 0);
  const int longBefore = world.terrain->queries;
  settle();
  EXPECT_EQ(world.terrain->queries - longBefore, SightLine::MaxPieces + 2);
  EXPECT_EQ(updated.count(), 2);
}

TEST_F(LineOfSight, SettersKeepTheirRulesAndMissingPiecesMakeItInactive) {
  QSignalSpy heights(&check, &LineOfSightCheck::observerHeightChanged);
  check.setObserverHeight(0);
  check.setObserverHeight(-2);
  check.setObserverHeight(std::nan(""));
  EXPECT_EQ(check.observerHeight(), 1.8);
  check.setObserverHeight(1.8);
  EXPECT_EQ(heights.count(), 0);
  check.setTargetHeight(0);
  EXPECT_EQ(check.targetHeight(), 1.8);

  settle();
  EXPECT_EQ(check.state(), LineOfSightCheck::Visible);
  QSignalSpy states(&check, &LineOfSightCheck::stateChanged);
  check.setActive(false);
  settle();
  EXPECT_EQ(check.state(), LineOfSightCheck::Inactive);
  check.setActive(true);
  settle();
  EXPECT_EQ(check.state(), LineOfSightCheck::Visible);
  EXPECT_EQ(states.count(), 2);

  observer.reset(); // not a valid position any more
  settle();
  EXPECT_EQ(check.state(), LineOfSightCheck::Inactive);
  observer.setLatLonHeight(kLat, kLonA, 0);
  settle();
  EXPECT_EQ(check.state(), LineOfSightCheck::Visible);
  {
    GeoCoordinate gone;
    check.setTargetPoint(&gone);
    settle();
  }
  // The target was destroyed: the guarded pointer reads null.
  EXPECT_EQ(check.targetPoint(), nullptr);
  check.setOccluderPoint(&occluder);
  observer.setLatLonHeight(kLat, kLonA, 1);
  settle();
  EXPECT_EQ(check.state(), LineOfSightCheck::Inactive);

  check.setTargetPoint(&target);
  check.setViewer(nullptr);
  settle();
  EXPECT_EQ(check.state(), LineOfSightCheck::Inactive);
}

TEST(LineOfSightCheckType, StartsUndecidedAndIsCreatableFromQml) {
  QQmlEngine engine;
  bridgetest::QmlObject made = bridgetest::createQml(engine, "LineOfSightCheck { observerHeight: 5 }");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  auto* check = qobject_cast<LineOfSightCheck*>(made.object.get());
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->state(), LineOfSightCheck::Undecided);
  EXPECT_EQ(check->observerHeight(), 5.0);
  EXPECT_EQ(check->targetHeight(), 1.8);
  EXPECT_TRUE(check->active());
}
