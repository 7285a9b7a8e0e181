// The fly-to transitions over flat ground, with the navigation clock driven
// by the test: speed ramps, the heading gate, completion, the turn in place
// and the class-wide parameters.

#include "engine/foundation/math/Pi.h"
#include "engine/navigation/NavigationListeners.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/navigation/modes/FlyToNavigationMode.h"
#include "engine/navigation/tests/NavigationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace navtest;

namespace {

using korvanemath::kPi;

// Gives the tests the elapsed time of a flight without flying it.
class OpenFlyTo : public FlyToNavigationMode {
public:
  using FlyToNavigationMode::FlyToNavigationMode;
  void setElapsedTime(double seconds) { m_elapsedTime = seconds; }
};

// The flight without its mends: the view left as it was while the ground
// turns under it, and full steps along the heading however far off the
// target.
class PlainFlyTo : public FlyToNavigationMode {
public:
  using FlyToNavigationMode::FlyToNavigationMode;
  bool enable(bool flag) override {
    const bool result = FlyToNavigationMode::enable(flag);
    m_overTheGlobe = false;
    return result;
  }
  void controlCameraMovement(Vector3<double>& p, bool& moved, CameraHelpParameters r) override {
    if ((calculateBearingDifference(p, r.horizontalDirection) < kPi / 4.0 || m_moving) &&
        0.99 * r.distanceAhead > m_finalDistance) {
      p += getProjectedDirection() * std::min(getFrameTime() * r.speed, r.distanceAhead - m_finalDistance);
      moved = true;
      m_moving = true;
    }
  }
};

struct FlyTo : ::testing::Test {
  explicit FlyTo(const std::string& settings = "") : f(settings) { f.placeCamera(); }
  NavigationModeManager& m() { return f.manager(); }
  const CollisionInfo* info() { return m().getCollisionAPI().getCollisionInfo(); }
  FlyToNavigationMode* current() {
    return dynamic_cast<FlyToNavigationMode*>(m().getCurrentNavigationMode());
  }
  Vector3<double> cameraPosition() { return m().getCamera().getPosition(); }
  double heightOf(const Vector3<double>& p) {
    double h = 0.0;
    m().getDatum().toGeodetic(p, h);
    return h;
  }
  Vector3<double> normalAt(const Vector3<double>& p) {
    return m().getDatum().getNormalVector(m().getDatum().toGeodetic(p)).normalized();
  }
  Vector3<double> ground(const GeodCoordT<double>& g) {
    return m().getDatum().toCartesian(g, double(kGround));
  }

  NavigationFixture f;
};

struct FlyToHeightIndependent : FlyTo {
  FlyToHeightIndependent() : FlyTo("NM_FLYTO/SPEED_HEIGHT_DEPENDENCE_FACTOR=0\n") {}
};

} // namespace

TEST_F(FlyToHeightIndependent, ReachesFullSpeedAfterTheAccelerationTimeAndSlowsAtTheTarget) {
  // Straight ahead (north), 40 km away.
  RecordingCallback callback;
  f.navigation->flyTo(GeodCoordT<float>(47.54f, 11.32f), 500.0f, 500.0f, &callback);
  FlyToNavigationMode* flyTo = current();
  ASSERT_NE(flyTo, nullptr);
  EXPECT_DOUBLE_EQ(FlyToNavigationMode::FlyTo_SpeedHeightDependenceFactor, 0.0);
  for (int i = 0; i < 50; ++i)
    f.frame(40.0f);
  ASSERT_EQ(current(), flyTo);
  EXPECT_GE(flyTo->getElapsedTime(), 2.0 - 1e-6);
  EXPECT_NEAR(flyTo->getAccelerationFactor(), 1.0, 1e-9);
  const Vector3<double> before = cameraPosition();
  f.frame(40.0f);
  const Vector3<double> step = cameraPosition() - before;
  const Vector3<double> n = normalAt(before);
  EXPECT_NEAR((step - n * step.dot(n)).length(), 6000.0 * 0.04, 1.0);

  // Flown to the end: completion reaches the callback and the former mode.
  for (int i = 0; i < 1000 && current(); ++i)
    f.frame(40.0f);
  EXPECT_EQ(current(), nullptr);
  EXPECT_EQ(callback.completed, 1);
  EXPECT_EQ(m().getNavigationModeName(), "MultiTouchNavigation");
  EXPECT_TRUE(m().getReturnStack().empty());

  // Right above its target, a flight under way goes at a fifth of its speed.
  OpenFlyTo above(&m(), info(), m().getDatum().toCartesian(
                                    m().getDatum().toGeodetic(cameraPosition()), double(kGround)),
                  0.0, 0.0, false);
  above.setElapsedTime(5.0);
  EXPECT_NEAR(above.getAccelerationFactor(), 0.2, 1e-4);
  above.setElapsedTime(1.0);
  EXPECT_NEAR(above.getAccelerationFactor(), 0.1, 1e-4);
}

TEST_F(FlyTo, DoesNotMoveUntilHeadedWithinFortyFiveDegreesThenKeepsMoving) {
  // The camera looks east, the target lies 20 km north.
  f.navigation->setCamera(kCentre, 3000.0f, float(kPi / 2.0), 0.7853982f);
  f.navigation->flyTo(GeodCoordT<float>(47.36f, 11.32f), 500.0f, 500.0f, nullptr);
  FlyToNavigationMode* flyTo = current();
  ASSERT_NE(flyTo, nullptr);
  const Vector3<double> start = cameraPosition();
  const Vector3<double> n = normalAt(start);
  bool sawGate = false;
  for (int i = 0; i < 2000 && current() == flyTo; ++i) {
    const Vector3<double> before = cameraPosition();
    const double bearing =
        flyTo->calculateBearingDifference(before, [&] {
          Vector3<double> d, h;
          flyTo->getTargetDirection(before, d, h);
          return h;
        }());
    const bool wasMoving = flyTo->isMoving();
    f.frame(40.0f);
    if (current() != flyTo)
      break;
    const Vector3<double> moved = cameraPosition() - before;
    const double horizontal = (moved - n * moved.dot(n)).length();
    if (!wasMoving && bearing >= kPi / 4.0) {
      sawGate = true;
      EXPECT_NEAR(horizontal, 0.0, 1e-6) << "frame " << i;
    }
    if (wasMoving) {
      EXPECT_TRUE(flyTo->isMoving());
    }
  }
  EXPECT_TRUE(sawGate);
  EXPECT_EQ(current(), nullptr);
  const Vector3<double> target = ground(GeodCoordT<double>(47.36, 11.32));
  const Vector3<double> toTarget = target - cameraPosition();
  EXPECT_NEAR((toTarget - n * toTarget.dot(n)).length(), 500.0, 50.0);
  EXPECT_GT(toTarget.normalized().dot(m().getCamera().getForwardVector()), 0.999);
}

TEST_F(FlyTo, ACameraAlreadyCloseEnoughOnlyTurns) {
  const Vector3<double> start = cameraPosition();
  const Vector3<double> n = normalAt(start);
  // 300 m north of the point below the camera; stop at 1000 m.
  const Vector3<double> target = ground(GeodCoordT<double>(47.1827, 11.32));
  auto* flyTo = new FlyToNavigationMode(&m(), info(), target,
                                        heightOf(start) - info()->getCollisionHeight(target, true),
                                        1000.0, false);
  m().startTransition(flyTo, m().getCurrentNavigationMode(), nullptr);
  for (int i = 0; i < 500 && current(); ++i)
    f.frame(40.0f);
  ASSERT_EQ(current(), nullptr);
  const Vector3<double> moved = cameraPosition() - start;
  EXPECT_NEAR((moved - n * moved.dot(n)).length(), 0.0, 1e-6);
  EXPECT_GT((target - cameraPosition()).normalized().dot(m().getCamera().getForwardVector()),
            0.999);
}

TEST_F(FlyTo, TurningToAHeadingStaysInPlaceAndEndsUpright) {
  const Vector3<double> start = cameraPosition();
  const double height = heightOf(start);
  f.navigation->turnToHeading(float(kPi));
  ASSERT_NE(dynamic_cast<FlyToDirectionNavigationMode*>(current()), nullptr);
  int frames = 0;
  for (; frames < 500 && current(); ++frames) {
    f.frame(40.0f);
    EXPECT_NEAR((cameraPosition() - start).length(), 0.0, 1e-3);
  }
  EXPECT_GT(frames, 10);
  EXPECT_EQ(current(), nullptr);
  EXPECT_NEAR(heightOf(cameraPosition()), height, 1e-3);
  EXPECT_NEAR(f.navigation->getHeading(), kPi, 1e-2);
  // Upright: the right vector lies level and the up vector points up.
  const Vector3<double> n = normalAt(cameraPosition());
  EXPECT_NEAR(m().getCamera().getRightVector().dot(n), 0.0, 1e-2);
  EXPECT_GT(m().getCamera().getUpVector().dot(n), 0.0);
}

TEST_F(FlyTo, ALongFrameCountsAsAQuarterSecond) {
  f.navigation->flyTo(GeodCoordT<float>(47.54f, 11.32f), 500.0f, 500.0f, nullptr);
  FlyToNavigationMode* flyTo = current();
  ASSERT_NE(flyTo, nullptr);
  f.frame(3000.0f);
  ASSERT_EQ(current(), flyTo);
  EXPECT_NEAR(flyTo->getElapsedTime(), 0.25, 1e-6);
}

TEST_F(FlyTo, NeedsCollisionInfo) {
  try {
    FlyToNavigationMode mode(&m(), nullptr, cameraPosition(), 0.0, 0.0, false);
    FAIL() << "constructed without collision info";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No Collision Info Object supplied!");
  }
}

TEST(FlyToParameters, AreReadByEveryConstructorAndClamped) {
  struct Case {
    const char* settings;
    double dependence;
    float turning;
    int speed;
  };
  const Case cases[] = {
      {"", 0.5, float(0.5 * kPi), 6000},
      {"NM_FLYTO/SPEED_HEIGHT_DEPENDENCE_FACTOR=-1\n", 0.0, float(0.5 * kPi), 6000},
      {"NM_FLYTO/SPEED_HEIGHT_DEPENDENCE_FACTOR=3\nNM_FLYTO/SPEED=100\n", 1.0, float(0.5 * kPi), 100},
      {"NM_FLYTO/SPEED_HEIGHT_DEPENDENCE_FACTOR=nan\nNM_FLYTO/TURNING_SPEED=1\n", 0.0, float(kPi),
       6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    NavigationFixture f(c.settings);
    f.placeCamera();
    const CollisionInfo* info = f.manager().getCollisionAPI().getCollisionInfo();
    FlyToNavigationMode mode(&f.manager(), info, f.manager().getCamera().getPosition(), 0.0, 0.0,
                             false);
    EXPECT_DOUBLE_EQ(FlyToNavigationMode::FlyTo_SpeedHeightDependenceFactor, c.dependence);
    EXPECT_FLOAT_EQ(FlyToNavigationMode::FlyTo_Max_Turning_Speed, c.turning);
    EXPECT_EQ(FlyToNavigationMode::FlyTo_Max_Speed, c.speed);
    EXPECT_NEAR(FlyToNavigationMode::FlyTo_AngularAcceleration, 0.1 * kPi, 1e-6);
  }
}

TEST_F(FlyTo, GeometryHelpersJudgeElevationAndHeading) {
  // The camera looks north, 45 degrees down, from 3000 m over the 500 m ground.
  const Vector3<double> p = cameraPosition();
  const Vector3<double> n = normalAt(p);
  const Vector3<double> northward = m().getDatum().getNorthVector(m().getDatum().toGeodetic(p));
  const double h = heightOf(p) - double(kGround);
  struct Case {
    const char* name;
    Vector3<double> target;
    double elevation;
  };
  const Case cases[] = {
      {"ahead at the view's depression", p + northward * h - n * h, 0.0},
      {"behind at the same depression", p - northward * h - n * h, 0.0},
      // The view lies atan(2) - pi/4 above the target.
      {"ahead and lower", p + northward * (h / 2.0) - n * h, -(std::atan(2.0) - kPi / 4.0)},
      {"straight below", p - n * h, -kPi / 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlyToNavigationMode mode(&m(), info(), c.target, 0.0, 0.0, false);
    const Vector3<double> none;
    const double e =
        mode.calculateElevationDifference(p, m().getCamera().getForwardVector(), none, none);
    // Positive when the view points below the target.
    EXPECT_NEAR(e, c.elevation, 1e-3);
  }
  FlyToNavigationMode mode(&m(), info(), p + northward * 1000.0, 0.0, 0.0, false);
  EXPECT_NEAR(mode.getProjectedDirection().dot(northward), 1.0, 1e-6);
  // Looking almost straight up, the heading comes from the up vector.
  Camera camera = m().getCamera();
  camera.setLookAt(p, p + n * 1000.0 + northward * 10.0, -northward);
  m().setCamera(camera);
  EXPECT_NEAR(mode.getProjectedDirection().dot(-northward), 1.0, 1e-3);
}

namespace {

struct Flight {
  const char* what;
  GeodCoordT<float> start;
  float startHeading;
  GeodCoordT<float> place;
  float distance;
  // What the plain flight does: the same as this one, to the same end; or
  // never ends; or, over the globe, whatever it does.
  enum { kSame, kNeverEnds, kOverTheGlobe } plain;
};

struct FlightEnd {
  bool ended = false;
  int frames = 0;
  Vector3<double> position, forward;
};

// Flies `flight` to its end (or 40,000 frames of a quarter second, some
// 16,000 of which half the globe takes at full speed), by the manager's own
// fly-to or, `plain`, the plain flight.
FlightEnd fly(const Flight& flight, bool plain) {
  NavigationFixture f;
  NavigationModeManager& m = f.manager();
  f.navigation->setCamera(flight.start, 3000.0f, flight.startHeading, 1.0f);
  const CollisionInfo* info = m.getCollisionAPI().getCollisionInfo();
  const Vector3<double> target =
      info->projectToTerrain(m.getDatum().toCartesian(GeodCoordT<double>(flight.place), 3000.0));
  FlyToNavigationMode* mode = plain ? new PlainFlyTo(&m, info, target, 3000.0, flight.distance, false)
                                    : new FlyToNavigationMode(&m, info, target, 3000.0, flight.distance, false);
  m.startTransition(mode, m.getCurrentNavigationMode(), nullptr);
  FlightEnd end;
  for (; end.frames < 40000 && m.getCurrentNavigationMode() == mode; ++end.frames)
    f.frame(250.0f);
  end.ended = m.getCurrentNavigationMode() != mode;
  end.position = m.getCamera().getPosition();
  end.forward = m.getCamera().getForwardVector();
  if (end.ended) {
    // At rest: more frames change nothing.
    for (int i = 0; i < 20; ++i)
      f.frame(250.0f);
    EXPECT_EQ(m.getCamera().getPosition(), end.position) << "moved on after its end";
  }
  double height = 0.0;
  const GeodCoordT<double> at = m.getDatum().toGeodetic(end.position, height);
  const Vector3<double> n = m.getDatum().getNormalVector(at).normalized();
  const Vector3<double> offset = end.position - target;
  if (end.ended) {
    EXPECT_NEAR((offset - n * offset.dot(n)).length(), flight.distance, 0.02 * flight.distance + 15.0)
        << "ended away from its target";
    EXPECT_NEAR(height, info->getCollisionHeight(target, true) + 3000.0, 6.0);
  }
  return end;
}

} // namespace

// Every flight ends at its target and rests. Over the globe the flight
// turns its view with the ground, and a last step that would land beside a
// target it does not end at goes no further than the point of the heading
// nearest it; an ordinary flight is the plain one and ends where that does,
// where the plain flight does not end at all these mends are what ends it.
TEST(FlyToFlights, EndAtTheirTargetAndRestAndAnOrdinaryOneEndsWhereThePlainFlightEnds) {
  const Flight flights[] = {
      {"an ordinary 40 km flight", kCentre, 0.0f, {47.54f, 11.32f}, 500.0f, Flight::kSame},
      {"40 km, the target behind", kCentre, 3.0f, {47.54f, 11.32f}, 500.0f, Flight::kSame},
      {"40 km, the distance 0", kCentre, 0.5f, {47.54f, 11.32f}, 0.0f, Flight::kNeverEnds},
      {"from 8,000 km away", {37.49f, -105.6f}, 0.785f, {47.20f, 11.34f}, 500.0f, Flight::kSame},
      {"from the far side of the globe", {-46.0f, -170.0f}, 2.0f, {47.20f, 11.34f}, 500.0f, Flight::kNeverEnds},
      {"from the place's antipode", {-47.20f, -168.66f}, 0.0f, {47.20f, 11.34f}, 500.0f, Flight::kOverTheGlobe},
      {"from the far side, the distance 0", {-46.0f, -170.0f}, 2.0f, {47.20f, 11.34f}, 0.0f, Flight::kNeverEnds},
  };
  for (const Flight& flight : flights) {
    SCOPED_TRACE(flight.what);
    const FlightEnd end = fly(flight, false);
    EXPECT_TRUE(end.ended) << "never ended";
    if (flight.plain == Flight::kOverTheGlobe)
      continue;
    const FlightEnd plain = fly(flight, true);
    if (flight.plain == Flight::kNeverEnds) {
      EXPECT_FALSE(plain.ended);
      continue;
    }
    EXPECT_TRUE(plain.ended);
    EXPECT_EQ(end.frames, plain.frames);
    EXPECT_LT((end.position - plain.position).length(), 1e-6);
    EXPECT_GT(end.forward.dot(plain.forward), 1.0 - 1e-9);
  }
}

// Once moving, a flight keeps moving along its heading even when that
// swings back beyond 45 degrees, beyond 90 too, over the globe as well.
TEST(FlyToFlights, AMovingCameraKeepsMovingWhenItsHeadingSwingsBack) {
  const Flight flights[] = {
      {"40 km", kCentre, 0.0f, {47.54f, 11.32f}, 500.0f, Flight::kSame},
      {"from the far side of the globe", {-46.0f, -170.0f}, 2.0f, {47.20f, 11.34f}, 500.0f, Flight::kNeverEnds},
  };
  for (const Flight& flight : flights)
    for (const double swing : {1.0, 2.0}) {
      SCOPED_TRACE(std::string(flight.what) + ", swung " + std::to_string(swing));
      NavigationFixture f;
      NavigationModeManager& m = f.manager();
      f.navigation->setCamera(flight.start, 3000.0f, flight.startHeading, 1.0f);
      f.navigation->flyTo(flight.place, 3000.0f, flight.distance, nullptr);
      auto* mode = dynamic_cast<FlyToNavigationMode*>(m.getCurrentNavigationMode());
      ASSERT_NE(mode, nullptr);
      for (int i = 0; i < 400 && !mode->isMoving(); ++i)
        f.frame(40.0f);
      ASSERT_TRUE(mode->isMoving());
      for (int i = 0; i < 60; ++i)
        f.frame(40.0f);
      ASSERT_EQ(m.getCurrentNavigationMode(), mode);
      // Swing the heading away from the target about the vertical.
      Camera& camera = m.getCamera();
      const Vector3<double> p = camera.getPosition();
      const Vector3<double> n = m.getDatum().getNormalVector(m.getDatum().toGeodetic(p)).normalized();
      Vector3<double> d, h;
      mode->getTargetDirection(p, d, h);
      const Vector3<double> side = n.cross(h).normalized();
      const Vector3<double> heading = h * std::cos(swing) + side * std::sin(swing);
      camera.setLookAt(p, p + heading * 1000000.0, n);
      ASSERT_GT(mode->calculateBearingDifference(p, h), kPi / 4.0);
      f.frame(40.0f);
      const Vector3<double> moved = camera.getPosition() - p;
      EXPECT_GT((moved - n * moved.dot(n)).dot(heading), 10.0) << "stopped";
    }
}
