// The navigation bridge over the harness's navigation service: placing the
// camera, heading and pitch both ways with the read-back threshold, fly-to
// targets, gesture arguments, camera sources and the interpolator.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/geo/CameraInterpolator.h"
#include "bridge/geo/CameraSource.h"
#include "bridge/geo/Navigation.h"
#include "bridge/geo/tests/GeoTestSupport.h"
#include "engine/foundation/math/Pi.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/render/Camera.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeNavigation.h"

#include <QPointF>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>

using bridgetest::FakeNavigation;
using qmlbridge::CameraInterpolator;
using qmlbridge::CameraSource;
using qmlbridge::GeoCoordinate;
using qmlbridge::Navigation;

namespace {

using korvanemath::kPi;

// Keeps six significant digits, so a value such as 4172345.6 becomes 4.17235e+06 and differences
// below about ten units vanish at that size. Expected log entries therefore match despite small
// rounding differences.
std::string text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

// Builds the log entry expected when the camera is placed at a geodetic position. The position
// goes through the default datum to Cartesian coordinates, and text() rounds each of them.
std::string cameraAt(double lat, double lon, double height) {
  const Vector3<double> p = trDatum::defaultDatum().toCartesian(GeodCoordT<double>(lat, lon), height);
  return "setCamera " + text(p.x) + " " + text(p.y) + " " + text(p.z);
}

// SetUp puts the fake service into the engine and hands the bridge to the viewer, but does not
// attach. Each test chooses when the engine becomes ready, so calls made before that moment can be
// tested as well.
class NavigationTest : public ::testing::Test {
protected:
  void SetUp() override {
    world.provide<NavigationAPI>("NavigationAPI", service);
    navigation = qmlbridge::createSubsystemInterface<Navigation>(world.viewer);
    world.viewer.setNavigation(navigation);
  }
  // Empties the log after attaching, because attaching itself makes calls on the service. What a
  // test takes afterwards comes from its own steps.
  void attach() {
    ASSERT_TRUE(world.attach());
    service->takeCalls();
  }

  geotest::EngineViewer world;
  std::shared_ptr<FakeNavigation> service = std::make_shared<FakeNavigation>();
  // Created in SetUp for the viewer and not deleted by the fixture.
  Navigation* navigation = nullptr;
};

} // namespace

TEST_F(NavigationTest, SetMovesTheCameraAndTurnsOnlyWhatIsGiven) {
  attach();
  // With the height left out the camera goes to height 0, and with no angles given neither heading
  // nor pitch is sent.
  navigation->set(47.0, 11.0);
  EXPECT_EQ(service->takeCalls(), std::vector<std::string>{cameraAt(47.0, 11.0, 0.0)});
  const int repaints = world.viewer.updateRequests();

  QSignalSpy heading(navigation, &Navigation::headingChanged), pitch(navigation, &Navigation::pitchChanged);
  // Heading 90 is given and pitch is not, so one setHeading follows the camera call and
  // pitchChanged stays silent.
  navigation->set(47.0, 11.0, 2000, 90);
  // The bridge takes degrees and the service gets radians as float: 90 degrees arrive as pi / 2,
  // logged as 1.5708.
  EXPECT_EQ(service->takeCalls(),
            (std::vector<std::string>{cameraAt(47.0, 11.0, 2000.0), "setHeading " + text(float(kPi / 2))}));
  EXPECT_EQ(heading.count(), 1);
  EXPECT_EQ(pitch.count(), 0);
  EXPECT_EQ(navigation->heading(), 90.0);
  EXPECT_GT(world.viewer.updateRequests(), repaints);

  navigation->setPitch(30.0);
  // Repeating the value must neither reach the service nor signal again, hence one call and one
  // signal for two setters.
  navigation->setPitch(30.0);
  EXPECT_EQ(service->takeCalls(), std::vector<std::string>{"setPitch " + text(float(30.0 * kPi / 180))});
  EXPECT_EQ(pitch.count(), 1);
}

TEST_F(NavigationTest, ReadsTheCameraBackBeyondHalfADegree) {
  attach();
  navigation->setHeading(10.0);
  service->setVirtualPosition(46.5, 10.5, 3100.0);
  // The service now reports 10.4 degrees against the stored 10, a difference of 0.4 that must
  // count as rounding.
  service->setHeadingRadians(float(10.4 * kPi / 180));
  // Drops the setHeading entry from above, so that only calls made by the read-back remain to be
  // checked.
  service->takeCalls();
  QSignalSpy heading(navigation, &Navigation::headingChanged);
  // Invoked by name, as the render side does it. On the same thread the call runs directly, so its
  // effects can be checked on the next line.
  QMetaObject::invokeMethod(navigation, "updateFromApi");
  EXPECT_EQ(heading.count(), 0) << "0.4 degrees: the float round trip";
  EXPECT_EQ(navigation->heading(), 10.0);
  EXPECT_EQ(navigation->position()->lat(), 46.5);
  EXPECT_EQ(navigation->position()->height(), 3100.0);
  const std::vector<std::string> calls = service->takeCalls();
  ASSERT_EQ(calls.size(), 1u) << "the changed position writes the camera once more, nothing else";
  EXPECT_EQ(calls[0], cameraAt(46.5, 10.5, 3100.0));

  // Now 0.6 degrees away from the stored 10, so the service's heading is taken over. The position
  // is the same as in the last read-back and causes no further camera call.
  service->setHeadingRadians(float(10.6 * kPi / 180));
  QMetaObject::invokeMethod(navigation, "updateFromApi");
  EXPECT_EQ(heading.count(), 1);
  EXPECT_NEAR(navigation->heading(), 10.6, 1e-4);
  EXPECT_TRUE(service->takeCalls().empty()) << "reading back sends nothing";
}

// As the real service: the position read back is the camera's own.
class CameraReadingNavigation : public FakeNavigation {
public:
  // Derives the position from the camera last set, so whatever the bridge writes comes back after
  // a trip through Cartesian coordinates and picks up that trip's rounding.
  GeodCoordT<double> getVirtualUserPosition() override {
    double height = 0;
    return trDatum::defaultDatum().toGeodetic(getCamera().getPosition(), height);
  }
  // The same conversion again, because the interface asks for latitude and longitude in one call
  // and for the height in another.
  double getVirtualUserPositionHeight() override {
    double height = 0;
    trDatum::defaultDatum().toGeodetic(getCamera().getPosition(), height);
    return height;
  }
};

// If the bridge took the rounding of the round trip for a move, each read-back would write the
// camera, and that write would change the next read-back. The view would then never come to rest.
TEST(NavigationReadBack, TheCamerasOwnPositionReadBackLeavesTheCameraWhereItIs) {
  // Where a view came to rest after a flight over the sample: from here the
  // round trip through latitude, longitude and height alternates between two
  // points a nanometre apart.
  const std::vector<std::array<double, 3>> places = {
      {37.568166349569331, -105.49785261790932, 8570.2719726329669},
      {37.568166349569324, -105.49785261790932, 8570.2719726338983},
      {47.0, 11.0, 3000.0},
  };
  // Each place gets its own viewer, engine and service, so no stored position carries over from
  // the one before.
  for (const auto& place : places) {
    geotest::EngineViewer world;
    auto service = std::make_shared<CameraReadingNavigation>();
    world.provide<NavigationAPI>("NavigationAPI", service);
    Navigation* navigation = qmlbridge::createSubsystemInterface<Navigation>(world.viewer);
    world.viewer.setNavigation(navigation);
    Camera camera;
    camera.setPosition(trDatum::defaultDatum().toCartesian(GeodCoordT<double>(place[0], place[1]), place[2]));
    // The camera is placed before attaching, so the bridge first meets it already at rest.
    service->setCamera(camera);
    ASSERT_TRUE(world.attach());
    service->takeCalls();
    // Each drawn frame queues one read-back.
    for (int frame = 0; frame < 10; ++frame)
      QMetaObject::invokeMethod(navigation, "updateFromApi");
    // Ten read-backs are needed because the position can alternate between two points; a single
    // one might happen to hit the stored value.
    EXPECT_TRUE(service->takeCalls().empty()) << "the view at " << place[0] << " " << place[2] << " never rests";
    EXPECT_NEAR(navigation->position()->lat(), place[0], 1e-9);
    EXPECT_NEAR(navigation->position()->height(), place[2], 1e-3);

    // A real move is still written.
    navigation->position()->setHeight(place[2] + 1.0);
    // One metre is far above the rounding, so it must reach the service, and exactly once. This
    // keeps the tolerance from swallowing small but intended moves.
    EXPECT_EQ(service->takeCalls().size(), 1u);
  }
}

// Without an engine the setters keep their values and the actions do nothing. The same silence is
// expected again once the dataset has been taken away.
TEST_F(NavigationTest, DoesNothingWithoutAReadyEngine) {
  navigation->set(47.0, 11.0, 100, 45, 10);
  navigation->flyTo(QPointF(3, 4), 500);
  navigation->submitDragGesture(QPointF(1, 1), QPointF(2, 2));
  navigation->setTwoDim(true);
  EXPECT_EQ(navigation->heading(), 45.0) << "stored for later";
  EXPECT_TRUE(navigation->twoDim());
  EXPECT_EQ(navigation->createPathBuilder(), nullptr);
  // Attaches directly and not through the fixture's attach(), which would discard the calls to be
  // examined here.
  ASSERT_TRUE(world.attach());
  const std::vector<std::string> calls = service->takeCalls();
  ASSERT_FALSE(calls.empty()) << "attaching reads the camera back and pushes the 2D mode";
  // The 2D mode set before attaching is sent last, after the other calls that attaching makes.
  EXPECT_EQ(calls.back(), "enable2DNavigation 1");
  world.viewer.resetDataset();
  navigation->setHeading(12.0);
  EXPECT_TRUE(service->takeCalls().empty());
}

// The target is a variant, and its content decides the call: a QPointF is a screen point, a
// GeoCoordinate object a place. Text, an empty variant and other objects are ignored.
TEST_F(NavigationTest, FliesToScreenPointsAndCoordinatesOnly) {
  attach();
  GeoCoordinate target;
  target.setLatLonHeight(47.25, 11.5, 2400.0);
  // Screen positions are cut to whole pixels, not rounded: 120.7 becomes 120 and 80.2 becomes 80.
  navigation->flyTo(QPointF(120.7, 80.2), 800.0);
  navigation->flyTo(QVariant::fromValue<QObject*>(&target), 900.0);
  navigation->flyTo(QStringLiteral("text"), 500.0);
  navigation->flyTo(QVariant(), 500.0);
  // This variant holds a QObject pointer just like the accepted target, so the bridge has to look
  // at the object's real type.
  QObject other;
  navigation->flyTo(QVariant::fromValue<QObject*>(&other), 500.0);
  EXPECT_EQ(service->takeCalls(),
            (std::vector<std::string>{"flyToPoint 120 80 800", "flyTo 47.25 11.5 2400 900"}));
}

TEST_F(NavigationTest, PassesGestureArgumentsScaledAndTruncated) {
  attach();
  // The factor stretches the movement and leaves the start alone: 10 + 10 * 1.4 = 24 and 10 + 20 *
  // 1.4 = 38.
  navigation->submitDragGesture(QPointF(10, 10), QPointF(20, 30), 1.4);
  navigation->submitTwoFingerDragGesture(QPointF(10, 10), QPointF(20, 30));
  // A zoom is sent as a pinch whose four points coincide, here at 5 6 after truncation, so only
  // the factor 1.5 has an effect.
  navigation->submitZoom(QPointF(5.9, 6.1), 1.5);
  navigation->submitPinchZoomGesture(QPointF(1, 2), QPointF(3, 4), QPointF(5, 6), QPointF(7, 8), 0.5);
  EXPECT_EQ(service->takeCalls(), (std::vector<std::string>{"drag 10 10 24 38", "twoFingerDrag 10 10 20 30",
                                                            "pinch 5 6 5 6 5 6 5 6 1.5", "pinch 1 2 3 4 5 6 7 8 0.5"}));
}

TEST_F(NavigationTest, ACameraSourceSuppliesWhatItsFlagsSelect) {
  attach();
  CameraSource source;
  QSignalSpy changed(navigation, &Navigation::cameraSourceChanged);
  navigation->setCameraSource(&source);
  // Setting the same source again is no change and must not signal.
  navigation->setCameraSource(&source);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(service->takeCalls().empty()) << "not applied before it next updates";

  source.setSupplyFlags(CameraSource::Position);
  // The source holds height 5000 and, from the next line, heading 45, but only the latitude and
  // longitude selected by Position may reach the bridge.
  source.position()->setLatLonHeight(46.0, 9.0, 5000.0);
  source.setHeading(45.0);
  EXPECT_EQ(navigation->position()->lat(), 46.0);
  EXPECT_EQ(navigation->position()->height(), 0.0) << "height not supplied";
  EXPECT_EQ(navigation->heading(), 0.0) << "heading not supplied";

  // The heading of 45 was stored in the source earlier. Selecting it is enough to apply it,
  // without another setter call.
  source.setSupplyFlags(CameraSource::Position | CameraSource::Heading);
  EXPECT_EQ(navigation->heading(), 45.0) << "a new selection applies at once";
  std::vector<std::string> calls = service->takeCalls();
  // Counts this one entry and not the whole log, since applying the source may write the camera as
  // well.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "setHeading " + text(float(kPi / 4))), 1);

  CameraSource other;
  navigation->setCameraSource(&other);
  source.setHeading(90.0);
  EXPECT_EQ(navigation->heading(), 45.0) << "the old source no longer reaches it";
  {
    CameraSource gone;
    // The source is destroyed while still in use, and the bridge must then report none instead of
    // keeping a dangling pointer.
    navigation->setCameraSource(&gone);
  }
  EXPECT_EQ(navigation->cameraSource(), nullptr);
}

TEST(CameraInterpolator, ExtrapolatesAlongTheLastTwoPoints) {
  CameraInterpolator interpolator;
  EXPECT_EQ(int(interpolator.supplyFlags()), 7);
  QTime now(12, 0, 0, 0);
  // Replaces the clock with a variable the test advances, so the time between points is exact and
  // no waiting is needed.
  interpolator.setClock([&now] { return now; });
  GeoCoordinate p;
  p.setLatLonHeight(47.0, 11.0, 1000.0);
  const double x = p.utmX(), y = p.utmY();
  interpolator.append(&p);
  now = now.addMSecs(1000);
  // One second later the point lies 100 m further east and 10 m higher, which gives speeds of 100
  // m/s and 10 m/s.
  p.setUtmHeight(x + 100.0, y, 1010.0, 32, false);
  interpolator.append(&p);
  now = now.addMSecs(500);
  interpolator.position()->set(&p);
  QMetaObject::invokeMethod(&interpolator, "calculatePosition");
  // Half a second after the newest point the motion goes on: 100 + 100 * 0.5 = 150 m east, and
  // 1010 + 10 * 0.5 = 1015 m high.
  EXPECT_NEAR(interpolator.position()->utmX(), x + 150.0, 0.01);
  EXPECT_NEAR(interpolator.position()->utmY(), y, 0.01);
  EXPECT_NEAR(interpolator.position()->height(), 1015.0, 1e-6);
  EXPECT_NEAR(interpolator.heading(), 90.0, 1e-9);
}

TEST(CameraInterpolator, BlendsFromThePreviousMotionOverTheDragTime) {
  CameraInterpolator interpolator;
  QTime now(12, 0, 0, 0);
  interpolator.setClock([&now] { return now; });
  GeoCoordinate p;
  p.setLatLon(47.0, 11.0);
  const double x = p.utmX(), y = p.utmY();
  interpolator.position()->set(&p);
  // Three points one second apart describe a turn: first 100 m along x, then 100 m along y. The
  // clock also moves on after the last point.
  for (const auto& step : {std::pair<double, double>{0, 0}, {100, 0}, {100, 100}}) {
    p.setUtm(x + step.first, y + step.second, 32, false);
    interpolator.append(&p);
    now = now.addMSecs(1000);
  }
  // Takes back the loop's last second, leaving 1250 ms since the newest point, half of the default
  // drag time of 2.5 s.
  now = now.addMSecs(-1000 + 1250); // half the drag time after the newest point
  QMetaObject::invokeMethod(&interpolator, "calculatePosition");
  // Eastwards: (100 + 225, 0); northwards: (100, 100 + 125); halfway between.
  EXPECT_NEAR(interpolator.position()->utmX(), x + (325.0 + 100.0) / 2, 0.05);
  EXPECT_NEAR(interpolator.position()->utmY(), y + (0.0 + 225.0) / 2, 0.05);
  // The first leg counts as 90 degrees and the second as 180, so halfway through the blend 135 is
  // expected.
  EXPECT_NEAR(interpolator.heading(), (90.0 + 180.0) / 2, 1e-6);
}

TEST(CameraInterpolator, BadInputWritesNoNaN) {
  CameraInterpolator interpolator;
  QTime now(12, 0, 0, 0);
  interpolator.setClock([&now] { return now; });
  GeoCoordinate p, invalid;
  invalid.reset();
  p.setLatLon(47.0, 11.0);
  interpolator.position()->set(&p);
  QSignalSpy updated(&interpolator, &CameraSource::updated);
  // Null and the invalid coordinate are not kept, so after these three calls the interpolator
  // holds a single point.
  interpolator.append(nullptr);
  interpolator.append(&invalid);
  interpolator.append(&p);
  QMetaObject::invokeMethod(&interpolator, "calculatePosition");
  EXPECT_EQ(updated.count(), 0) << "fewer than two points: nothing";
  p.setUtm(p.utmX() + 50, p.utmY(), 32, false);
  // Two points without time between them would mean a division by zero when the speed is worked
  // out. The position must stay at the newest point even 700 ms later.
  interpolator.append(&p); // the same time stamp
  now = now.addMSecs(700);
  QMetaObject::invokeMethod(&interpolator, "calculatePosition");
  EXPECT_TRUE(interpolator.position()->valid());
  EXPECT_FALSE(std::isnan(interpolator.heading()));
  EXPECT_NEAR(interpolator.position()->utmX(), p.utmX(), 0.01) << "no interval: no motion";

  // A negative drag time is refused and the default of 2.5 stays.
  interpolator.setDragTime(-1.0);
  EXPECT_EQ(interpolator.dragTime(), 2.5);
  QSignalSpy time(&interpolator, &CameraInterpolator::animationTimeChanged);
  interpolator.setAnimationTime(20);
  interpolator.setAnimationTime(20);
  EXPECT_EQ(time.count(), 1);
  interpolator.setAnimationTime(0);
}
