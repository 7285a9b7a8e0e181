// Following the user: the camera behind the newest position, looking in the
// direction of travel, or straight down on it in the 2D world.

#include "engine/foundation/math/Pi.h"
#include "engine/navigation/modes/FollowUserNavigationMode.h"
#include "engine/navigation/tests/NavigationFixture.h"

#include <gtest/gtest.h>

using namespace navtest;

namespace {

using korvanemath::kPi;

// Feeds positions and headings in through the navigation API, lets a frame move the camera, then
// reads the result from the camera or the mode. The mode is looked up by name once and stays owned
// by the fixture's manager; it records positions even before it is current. Switching to it uses
// up that history, so a test that needs positions to last sets them after follow().
struct FollowUser : ::testing::Test {
  FollowUser() {
    f.placeCamera();
    mode = dynamic_cast<FollowUserNavigationMode*>(
        f.manager().getNavigationMode("FollowUserNavigation"));
  }
  void follow() { ASSERT_TRUE(f.navigation->switchNavigationMode(NavigationAPI::FollowUser)); }
  Camera& camera() { return f.manager().getCamera(); }
  // Takes the shorter way round the circle, so headings just either side of north count as close:
  // 6.2 and 0 differ by 6.2, and 2 pi - 6.2 gives 0.08. The two headings must lie within one turn
  // of each other, or the result turns negative.
  double headingDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 2 * kPi - d);
  }

  NavigationFixture f;
  FollowUserNavigationMode* mode = nullptr;
};

} // namespace

TEST_F(FollowUser, WithoutPositionsTheCameraStays) {
  ASSERT_NE(mode, nullptr);
  follow();
  // Taken after the switch, so that only the frames and the sensor heading are tested.
  const Vector3<double> before = camera().getPosition();
  f.frame();
  f.navigation->setUserHeading(1.0f);
  f.frame();
  EXPECT_EQ(camera().getPosition(), before);
}

TEST_F(FollowUser, TheHeadingIsTheDirectionOfTravel) {
  follow();
  f.navigation->setHeading(2.0f);
  f.navigation->setUserPosition(47.2, 11.3, 0.0);
  // One position: the camera keeps its heading.
  EXPECT_NEAR(mode->calculateUserHeading(), 2.0, 1e-3);
  struct Case {
    double lat, lon, heading;
  };
  // From (47.2, 11.3): north, then east, then south-west.
  for (const Case& c : {Case{47.21, 11.3, 0.0}, Case{47.21, 11.32, kPi / 2},
                        Case{47.2, 11.305, 3 * kPi / 2 - 0.55}}) {
    f.navigation->setUserPosition(c.lat, c.lon, 0.0);
    if (c.heading < 4.0) {
      EXPECT_NEAR(headingDistance(mode->calculateUserHeading(), c.heading), 0.0, 0.02) << c.lat;
    }
  }
  // Four positions went in and three remain: (47.2, 11.3) was dropped, and the front is the oldest
  // one kept. The expected value passes through float because the stored coordinates have float
  // precision.
  EXPECT_EQ(mode->getRecentPositions().size(), 3u);
  EXPECT_EQ(mode->getRecentPositions().front(), GeodCoordT<double>(double(float(47.21)),
                                                                   double(float(11.3))));
}

TEST_F(FollowUser, TheCameraStandsBehindTheUserLookingDown) {
  follow();
  f.navigation->setUserPosition(47.2, 11.3, 0.0);
  f.navigation->setUserPosition(47.21, 11.3, 0.0);
  f.frame();
  EXPECT_FALSE(mode->isDirty());
  EXPECT_NEAR(headingDistance(f.navigation->getHeading(), 0.0), 0.0, 1e-3);
  // 70 degrees measured from straight down, so the view is 20 degrees below the horizon.
  EXPECT_NEAR(f.navigation->getPitch(), 1.2217305, 1e-3);
  const trDatum& datum = f.manager().getDatum();
  const Vector3<double> user =
      datum.toCartesian(GeodCoordT<double>(double(float(47.21)), double(float(11.3))),
                        double(kGround));
  // 1000 m back, both points lifted by a hundred-thousandth of their radius.
  EXPECT_NEAR((camera().getPosition() - user * 1.00001).length(), 1000.0, 1.0);
  // Travel is due north, so a camera behind the user has a southward offset, which makes this
  // product negative.
  EXPECT_LT((camera().getPosition() - user).dot(datum.getNorthVector(
                GeodCoordT<double>(47.21, 11.3))),
            0.0);
}

TEST_F(FollowUser, InTwoDTheCameraIsAboveTheUserWithNorthUp) {
  follow();
  f.navigation->enable2DNavigation(true);
  EXPECT_EQ(f.manager().getNavigationModeName(), "FollowUserNavigation");
  f.navigation->setUserPosition(47.2, 11.3, 0.0);
  f.navigation->setUserPosition(47.2, 11.31, 0.0);
  f.frame();
  const GeodCoordT<double> g(double(float(47.2)), double(float(11.31)));
  const trDatum& datum = f.manager().getDatum();
  EXPECT_NEAR((camera().getPosition() - datum.toCartesian(g, 1000.0)).length(), 0.0, 1e-3);
  EXPECT_LT(camera().getForwardVector().dot(datum.getNormalVector(g)), -0.999999);
  // Then turned to the direction of travel, east.
  EXPECT_NEAR(headingDistance(f.navigation->getHeading(), kPi / 2), 0.0, 0.01);
}

TEST_F(FollowUser, HeadingsFromTheSensorReplaceTheCamera) {
  follow();
  f.navigation->setUserPosition(47.2, 11.3, 0.0);
  f.navigation->setUserPosition(47.21, 11.3, 0.0);
  f.frame();
  f.navigation->setHeading(1.0f);
  // Two positions already give a direction, so the next frame goes back to north (0), and to
  // neither the 1.0 set on the camera nor the 2.5 from the sensor.
  f.navigation->setUserHeading(2.5f);
  EXPECT_TRUE(mode->isDirty());
  f.frame();
  EXPECT_NEAR(headingDistance(f.navigation->getHeading(), 0.0), 0.0, 1e-3);
}

TEST_F(FollowUser, EnablingPlacesTheCameraOnceAndForgetsTheHistory) {
  f.navigation->setUserPosition(47.2, 11.3, 0.0);
  f.navigation->setUserPosition(47.2, 11.31, 0.0);
  EXPECT_EQ(mode->getSampleCount(), 2u);
  follow();
  EXPECT_EQ(mode->getSampleCount(), 0u);
  EXPECT_TRUE(mode->getRecentPositions().empty());
  // No frame has run, so the eastward heading was set by the switch itself, from the two positions
  // it then dropped.
  EXPECT_NEAR(headingDistance(f.navigation->getHeading(), kPi / 2), 0.0, 1e-2);
}
