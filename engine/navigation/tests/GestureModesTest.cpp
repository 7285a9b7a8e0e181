// The gesture modes: drags, pinches, rotations and two-finger drags in the
// 3D and the 2D world, and turning to look straight down.

#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/modes/MultiTouchNavigationMode.h"
#include "engine/navigation/tests/NavigationFixture.h"

#include <gtest/gtest.h>

using namespace navtest;

namespace {

// Submits gestures through the navigation API and compares the camera before and after. The 3D
// mode is current at first; twoD() changes to the flat mode and sets a height above the sphere.
// Gestures act on the camera at once, without a frame. Positions are relative to the sphere's
// centre, so a normalized position is also the local up direction.
struct GestureModes : ::testing::Test {
  GestureModes() { f.placeCamera(3000.0f, 0.7853982f); }
  NavigationModeManager& m() { return f.manager(); }
  Camera& camera() { return m().getCamera(); }
  double height() {
    double h = 0;
    m().getDatum().toGeodetic(camera().getPosition(), h);
    return h;
  }
  MultiTouchNavigationMode* current() {
    return dynamic_cast<MultiTouchNavigationMode*>(m().getCurrentNavigationMode());
  }
  // The 2D world with the camera h metres above the sphere.
  void twoD(double h) {
    // The switch comes first, so the height set here is the one that stays. Only the length of the
    // position changes, which keeps the camera over the same point.
    f.navigation->enable2DNavigation(true);
    const Vector3<double> p = camera().getPosition();
    camera().setPosition(p.normalized() * (m().getDatum().getRadius() + h));
  }
  double isoHeight(double surface) {
    return m().getCollisionAPI().getCollisionInfo()->getHeightDependentIsoSurfaceHeight(
        camera().getPosition(), surface);
  }
  void pinch(float scale) { f.navigation->submitPinchZoomGesture(0, 0, 0, 0, 0, 0, 0, 0, scale); }

  NavigationFixture f;
};

} // namespace

TEST_F(GestureModes, TheCurrentModeListensAndTheOtherDoesNot) {
  auto* threeD = dynamic_cast<MultiTouchNavigationMode*>(m().getNavigationMode("MultiTouchNavigation"));
  auto* flat = dynamic_cast<MultiTouchNavigationMode*>(m().getNavigationMode("MultiTouchNavigation2D"));
  ASSERT_TRUE(threeD && flat);
  EXPECT_TRUE(threeD->isListening());
  EXPECT_FALSE(flat->isListening());
  f.navigation->enable2DNavigation(true);
  // If both modes listened, one gesture would be applied twice.
  EXPECT_FALSE(threeD->isListening());
  EXPECT_TRUE(flat->isListening());
  EXPECT_TRUE(flat->is2DMode());
}

TEST_F(GestureModes, ADragThatDoesNotMoveChangesNothing) {
  for (bool flat : {false, true}) {
    SCOPED_TRACE(flat);
    if (flat)
      twoD(1000.0);
    // Asking uses up pending redraws, so the empty loop runs until those left over from placing
    // the camera are gone. Otherwise the last check could not tell them from a redraw caused by
    // the drag.
    while (m().getCurrentNavigationMode()->isRedrawNecessary()) {
    }
    const Camera before = camera();
    f.navigation->submitDragGesture(100, 100, 100, 100);
    EXPECT_EQ(camera().getPosition(), before.getPosition());
    EXPECT_FALSE(m().getCurrentNavigationMode()->isRedrawNecessary());
  }
}

TEST_F(GestureModes, ThreeDDragsSlideTheCameraWithoutTurningIt) {
  const Vector3<double> forward = camera().getForwardVector();
  const Vector3<double> before = camera().getPosition();
  f.navigation->submitDragGesture(500, 400, 540, 400);
  EXPECT_GT((camera().getPosition() - before).length(), 1.0);
  EXPECT_EQ(camera().getForwardVector(), forward);
  // Dragging right moves the camera left.
  EXPECT_LT((camera().getPosition() - before).dot(camera().getRightVector()), 0.0);
  EXPECT_TRUE(m().getCurrentNavigationMode()->isRedrawNecessary());
}

TEST_F(GestureModes, TwoDDragsMoveOverTheSphereLookingAtItsCentre) {
  twoD(1000.0);
  const Vector3<double> before = camera().getPosition();
  f.navigation->submitDragGesture(500, 400, 500, 440);
  EXPECT_GT((camera().getPosition() - before).length(), 1.0);
  EXPECT_NEAR(height(), 1000.0, 0.5);
  // Both are unit vectors, so a product near -1 means the camera looks at the centre.
  EXPECT_LT(camera().getForwardVector().dot(camera().getPosition().normalized()), -0.999999);
}

TEST_F(GestureModes, TwoDPinchesSetTheHeightWithinLimits) {
  struct Case {
    double from;
    float scale;
    double to;
  };
  // The height is divided by the scale, with the scale held between 0.25 and 4 and the result at
  // no less than 100. So 1000 at scale 10 gives 1000 / 4 = 250, 300 gives 75 and is raised to 100,
  // and 1000 at scale 0.1 gives 1000 / 0.25 = 4000. NaN ends up at the 0.25 limit and does not
  // reach the camera position.
  for (const Case& c : {Case{1000.0, 10.0f, 250.0}, Case{300.0, 10.0f, 100.0},
                        Case{1000.0, 0.1f, 4000.0}, Case{1000.0, 2.0f, 500.0},
                        Case{1000.0, std::numeric_limits<float>::quiet_NaN(), 4000.0}}) {
    SCOPED_TRACE(testing::Message() << c.from << " x" << c.scale);
    twoD(c.from);
    pinch(c.scale);
    EXPECT_NEAR(height(), c.to, 1e-3);
  }
}

TEST_F(GestureModes, ThreeDPinchesMoveAlongTheViewTowardsAFocusPoint) {
  const Vector3<double> before = camera().getPosition();
  pinch(1.0f);
  EXPECT_NEAR((camera().getPosition() - before).length(), 0.0, 1e-6);
  pinch(2.0f);
  const Vector3<double> moved = camera().getPosition() - before;
  EXPECT_GT(moved.length(), 100.0);
  EXPECT_GT(moved.normalized().dot(camera().getForwardVector()), 0.9999);
  const double lower = height();
  pinch(0.5f);
  EXPECT_GT(height(), lower);
}

TEST_F(GestureModes, ThreeDRotationsOrbitAPivotAhead) {
  struct Case {
    double above, pivot;
  };
  // The pivot distance is 512 plus the camera's height above the surface: 512 + 100 = 612. Below
  // the surface, 512 - 300 would be 212, and the distance is held at 256 instead.
  for (const Case& c : {Case{100.0, 612.0}, Case{-300.0, 256.0}}) {
    SCOPED_TRACE(c.above);
    // Place the camera relative to the 512 surface below it.
    const Vector3<double> p = camera().getPosition().normalized();
    // Each round queries the surface from the same height and pitch, since the surface depends on
    // the camera position and the previous rotation has moved the camera.
    camera().setPosition(p * (m().getDatum().getRadius() + 5000.0));
    f.navigation->setPitch(0.7853982f);
    const double surface = isoHeight(512.0);
    camera().setPosition(camera().getPosition().normalized() *
                         (m().getDatum().getRadius() + surface + c.above));
    // Computed before the gesture, which then has to keep this distance, keep the view on the
    // point and leave the pitch alone.
    const Vector3<double> pivot = camera().getPosition() + camera().getForwardVector() * c.pivot;
    f.navigation->submitTwoFingerRotateGesture(0, 0, 0.0f, 0.4f);
    EXPECT_NEAR((camera().getPosition() - pivot).length(), c.pivot, 1e-3);
    EXPECT_GT((pivot - camera().getPosition()).normalized().dot(camera().getForwardVector()),
              0.999999);
    EXPECT_NEAR(f.navigation->getPitch(), 0.7853982, 1e-3);
  }
}

TEST_F(GestureModes, TwoDRotationsTurnTheMapAboutTheViewAxis) {
  twoD(1000.0);
  const Vector3<double> position = camera().getPosition();
  const float heading = f.navigation->getHeading();
  f.navigation->submitTwoFingerRotateGesture(0, 0, 0.0f, 0.5f);
  EXPECT_EQ(camera().getPosition(), position);
  // Headings wrap at a full turn: from 6.1, a turn of 0.5 ends at 0.317, the plain difference is
  // 5.783, and 2 pi minus that gives 0.5 again.
  const double turned = std::fabs(double(f.navigation->getHeading()) - heading);
  EXPECT_NEAR(std::min(turned, 6.283185307179586 - turned), 0.5, 1e-3);
}

TEST_F(GestureModes, TwoFingerDragsTurnTheViewButNeverTipTheUpVectorDown) {
  const Vector3<double> position = camera().getPosition();
  const float heading = f.navigation->getHeading();
  f.navigation->submitTwoFingerDragGesture(500, 400, 560, 400);
  EXPECT_EQ(camera().getPosition(), position);
  EXPECT_GT(std::fabs(f.navigation->getHeading() - heading), 0.01);

  // Looking almost straight down, a drag upward would tip the up vector
  // below the horizon: only the yaw (none here) is applied.
  f.navigation->setPitch(0.02f);
  const Vector3<double> forward = camera().getForwardVector();
  f.navigation->submitTwoFingerDragGesture(500, 400, 500, 300);
  EXPECT_NEAR((camera().getForwardVector() - forward).length(), 0.0, 1e-6);
  // The opposite drag raises the pitch from 0.02, away from straight down, so it is applied.
  f.navigation->submitTwoFingerDragGesture(500, 300, 500, 400);
  EXPECT_GT(f.navigation->getPitch(), 0.1);
  EXPECT_GE(camera().getUpVector().dot(camera().getPosition().normalized()), 0.0);
}

TEST_F(GestureModes, TwoDIgnoresTwoFingerDrags) {
  twoD(1000.0);
  const Camera before = camera();
  f.navigation->submitTwoFingerDragGesture(500, 400, 560, 300);
  EXPECT_EQ(camera().getPosition(), before.getPosition());
  EXPECT_EQ(camera().getForwardVector(), before.getForwardVector());
}

TEST_F(GestureModes, TheTwoDModeTurnsACameraLookingUpToLookDown) {
  const Vector3<double> p = camera().getPosition();
  const Vector3<double> n = p.normalized();
  const Vector3<double> north = m().getDatum().getNorthVector(GeodCoordT<double>(kCentre));
  for (const Vector3<double>& forward : {n, -n, (north - n).normalized()}) {
    // Back to the 3D mode, so that the switch below really enters the 2D mode in each round.
    m().setNavigationMode("MultiTouchNavigation", false, false);
    // The up vector must not be parallel to the view: north serves for the two vertical views and
    // n for the slanted one. The exact comparisons work because the list holds those same values.
    camera().setLookAt(p, p + forward * 100.0, forward == n || forward == -n ? north : n);
    m().setNavigationMode("MultiTouchNavigation2D", false, false);
    const Vector3<double> ahead = camera().getPosition() + camera().getForwardVector() * 250.0;
    EXPECT_LT(camera().getForwardVector().dot(ahead.normalized()), -0.999999);
  }
}
