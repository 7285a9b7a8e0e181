// Heading and pitch of the camera, directions from angles, and the
// operations that set them.

#include "engine/foundation/math/Pi.h"
#include "engine/navigation/tests/NavigationFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace navtest;

namespace {

using korvanemath::kPi;

// Places the camera 3000 m above kCentre and keeps the local directions there: n is up, N north
// and E east. Expected views are built from these vectors, so the tests do not depend on the angle
// code they check. look() turns the manager's camera at P without going through the navigation
// interface.
struct CameraAngles : ::testing::Test {
  CameraAngles() {
    f.placeCamera();
    const GeodCoordT<double> g(kCentre);
    P = datum().toCartesian(g, 3000.0);
    n = datum().getNormalVector(g);
    N = datum().getNorthVector(g);
    E = datum().getEastVector(g);
  }
  const trDatum& datum() { return f.manager().getDatum(); }
  void look(const Vector3<double>& forward, const Vector3<double>& up) {
    f.manager().getCamera().setLookAt(P, P + forward * 1000.0, up);
  }
  void expectNear(const Vector3<double>& a, const Vector3<double>& b, double tolerance = 1e-6) {
    EXPECT_NEAR((a - b).length(), 0.0, tolerance);
  }

  NavigationFixture f;
  Vector3<double> P, n, N, E;
};

} // namespace

TEST_F(CameraAngles, HeadingAndPitchOfTheView) {
  // Pitch is 0 looking straight down and pi/2 at the horizon. Looking down, the forward vector has
  // no compass direction, so the expected heading follows the up vector instead. Turning the
  // camera upside down at the horizon keeps the heading and negates the pitch.
  struct Case {
    const char* name;
    int forward, up; // 0 down, 1 north, 2 east, 3 west, 4 up, 5 south
    double heading, pitch;
  };
  const Case cases[] = {
      {"down, top north", 0, 1, 0.0, 0.0},
      {"down, top east", 0, 2, kPi / 2, 0.0},
      {"down, top west", 0, 3, 3 * kPi / 2, 0.0},
      {"horizon north", 1, 4, 0.0, kPi / 2},
      {"horizon east", 2, 4, kPi / 2, kPi / 2},
      {"horizon west", 3, 4, 3 * kPi / 2, kPi / 2},
      {"horizon south", 5, 4, kPi, kPi / 2},
      {"horizon north, upside down", 1, 0, 0.0, -kPi / 2},
  };
  // The order must match the numbers explained in Case: index 0 is down, 5 is south.
  const Vector3<double> axes[] = {-n, N, E, -E, n, -N};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    look(axes[c.forward], axes[c.up]);
    // Headings near north may come out just below 2 pi.
    const double heading = f.manager().calculateHeading();
    // Takes the shorter way round the circle. A heading of 6.2830 against an expected 0 differs by
    // 6.2830 directly but only by about 0.0002 across north.
    EXPECT_NEAR(std::min(std::fabs(heading - c.heading), 2 * kPi - std::fabs(heading - c.heading)),
                0.0, 1e-3);
    EXPECT_NEAR(f.manager().calculatePitch(), c.pitch, 1e-3);
  }
}

TEST_F(CameraAngles, DirectionsFromHeadingAndPitch) {
  struct Case {
    double heading, pitch;
    Vector3<double> expected;
  };
  // At pitch 0 and pi the heading has no influence, which is why arbitrary headings 2.0 and 1.0
  // are used there. Pitch pi/4 lies halfway between down and north, hence the normalized N - n.
  const Case cases[] = {{0.0, kPi / 2, N},       {kPi / 2, kPi / 2, E}, {kPi, kPi / 2, -N},
                        {3 * kPi / 2, kPi / 2, -E}, {1.0, kPi, n},      {2.0, 0.0, -n},
                        {0.0, kPi / 4, (N - n).normalized()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.heading << " " << c.pitch);
    expectNear(f.manager().getDirectionFromHeadingAndPitch(kCentre, c.heading, c.pitch),
               c.expected, 1e-5);
  }
}

TEST_F(CameraAngles, PitchIsClampedBetweenOneAndHundredSeventyNineDegrees) {
  struct Case {
    float pitch, expected;
  };
  // The limits are 1 and 179 degrees in radians. Values beyond either end go to the nearer limit,
  // and NaN is expected to end at the upper one.
  for (const Case& c : {Case{0.0f, 0.017453292f}, Case{4.0f, 3.1241393f},
                        Case{std::numeric_limits<float>::quiet_NaN(), 3.1241393f},
                        Case{1.0f, 1.0f}, Case{-2.0f, 0.017453292f}}) {
    SCOPED_TRACE(c.pitch);
    // Sets the heading again on each pass, so the check below does not depend on what the previous
    // pitch did to it.
    f.navigation->setHeading(1.0f);
    f.navigation->setPitch(c.pitch);
    EXPECT_NEAR(f.navigation->getPitch(), c.expected, 1e-3);
    // The up vector becomes the vertical; the heading stays.
    if (c.expected < 3.0f) {
      EXPECT_NEAR(f.navigation->getHeading(), 1.0, 1e-3);
    }
    EXPECT_EQ(f.navigation->getCamera().getPosition(), f.manager().getCamera().getPosition());
  }
}

TEST_F(CameraAngles, SettingTheHeadingTurnsAboutTheVerticalAndKeepsThePitch) {
  f.navigation->setHeading(0.5f);
  const float pitch = f.navigation->getPitch();
  // Position and pitch are taken after the first heading change; the loop then compares with these
  // values, so an error that builds up over several turns shows too.
  const Vector3<double> position = f.navigation->getCamera().getPosition();
  for (float heading : {2.0f, 4.0f, 6.0f, 0.1f}) {
    f.navigation->setHeading(heading);
    EXPECT_NEAR(f.navigation->getHeading(), heading, 1e-3);
    EXPECT_NEAR(f.navigation->getPitch(), pitch, 1e-3);
    EXPECT_EQ(f.navigation->getCamera().getPosition(), position);
  }
  // The heading it already has: nothing changes.
  const Vector3<double> forward = f.navigation->getCamera().getForwardVector();
  f.navigation->setHeading(f.navigation->getHeading());
  // An exact comparison: even a rotation by a tiny angle would alter the vector's last digits.
  EXPECT_EQ(f.navigation->getCamera().getForwardVector(), forward);
}

TEST_F(CameraAngles, TurningToAHeadingIsATransitionEvenToTheSameHeading) {
  // Even with no angle to cover the mode changes, so a caller that waits for the transition to end
  // sees the same sequence as for a real turn.
  f.navigation->turnToHeading(f.navigation->getHeading());
  EXPECT_EQ(f.navigation->getCurrentNavigationMode(), NavigationAPI::OtherMode);
  f.navigation->cancelTransition();
  f.navigation->turnToHeading(2.0f);
  // The limit of 200 frames turns a transition that does not finish into a failed check below
  // instead of an endless loop.
  for (int i = 0; i < 200 && f.navigation->getCurrentNavigationMode() == NavigationAPI::OtherMode;
       ++i)
    f.frame();
  EXPECT_EQ(f.navigation->getCurrentNavigationMode(), NavigationAPI::MultiTouch);
  EXPECT_NEAR(f.navigation->getHeading(), 2.0, 1e-2);
  f.navigation->turnNorth();
  for (int i = 0; i < 200 && f.navigation->getCurrentNavigationMode() == NavigationAPI::OtherMode;
       ++i)
    f.frame();
  const float heading = f.navigation->getHeading();
  // North may be reached from either side, so a heading just above 0 and one just below 2 pi both
  // pass.
  EXPECT_NEAR(std::min(double(heading), 2 * kPi - heading), 0.0, 1e-2);
}

TEST_F(CameraAngles, TargetsAndPositionsPlaceTheCameraThroughTheMode) {
  // The camera is placed by the point it looks at: 2000 m away from the ground at kCentre, with
  // heading 1.0 and pitch 0.8.
  f.navigation->setCameraTarget(kCentre, 0.0f, 2000.0f, 1.0f, 0.8f);
  const Vector3<double> ground = datum().toCartesian(GeodCoordT<double>(kCentre), double(kGround));
  const Camera& camera = f.navigation->getCamera();
  EXPECT_NEAR((camera.getPosition() - ground).length(), 2000.0, 0.1);
  EXPECT_NEAR(f.navigation->getHeading(), 1.0, 1e-3);
  EXPECT_NEAR(f.navigation->getPitch(), 0.8, 1e-3);
  // The function that calculates a position from the same angles and distance has to agree with
  // where the camera was really put.
  expectNear(f.manager().getPositionFromHeadingPitchDistance(GeodCoordT<double>(kCentre), 1.0, 0.8,
                                                             2000.0),
             camera.getPosition(), 0.5);

  // Here the coordinate is the camera's own position, and 2500 is its height above the datum, as
  // the conversion back shows.
  f.navigation->setCamera(kCentre, 2500.0f, 4.0f, 1.2f);
  double height = 0;
  datum().toGeodetic(f.navigation->getCamera().getPosition(), height);
  EXPECT_NEAR(height, 2500.0, 0.5);
  EXPECT_NEAR(f.navigation->getHeading(), 4.0, 1e-3);
  EXPECT_NEAR(f.navigation->getPitch(), 1.2, 1e-3);
}

TEST_F(CameraAngles, PlacingTheCameraCancelsAFlight) {
  // One callback serves both flights, so its counters add up: one cancellation after setCamera,
  // two after setCameraTarget, and no completion.
  RecordingCallback callback;
  f.navigation->flyTo(GeodCoordT<float>(47.25f, 11.35f), 800.0f, 1000.0f, &callback);
  f.navigation->setCamera(kCentre, 2500.0f, 0.0f, 1.0f);
  EXPECT_EQ(callback.canceled, 1);
  EXPECT_EQ(f.navigation->getCurrentNavigationMode(), NavigationAPI::MultiTouch);
  double height = 0;
  datum().toGeodetic(f.navigation->getCamera().getPosition(), height);
  EXPECT_NEAR(height, 2500.0, 0.5);

  f.navigation->flyTo(GeodCoordT<float>(47.25f, 11.35f), 800.0f, 1000.0f, &callback);
  f.navigation->setCameraTarget(kCentre, 0.0f, 1500.0f, 0.0f, 1.0f);
  EXPECT_EQ(callback.canceled, 2);
  EXPECT_EQ(callback.completed, 0);
}
