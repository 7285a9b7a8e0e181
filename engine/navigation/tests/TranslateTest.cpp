// The translate transition: speeds that grow with height, the profile that
// stops at the target, and the 2D form that keeps looking down.

#include "engine/navigation/modes/TranslateNavigationMode.h"
#include "engine/navigation/tests/NavigationFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace navtest;

namespace {

struct Translate : ::testing::Test {
  // A translate from the camera at height toward a point `ahead` metres north
  // at the same height, started as the manager starts one.
  TranslateNavigationMode* start(double height, double ahead, bool is2D = false) {
    NavigationModeManager& m = f.manager();
    const GeodCoordT<double> g(kCentre);
    const Vector3<double> P = m.getDatum().toCartesian(g, height);
    // Looks 100 m down towards the globe's centre and 1 m north, about 0.57 degrees off the
    // vertical. The 2D test needs this tilt to tell a turned camera from an untouched one.
    m.getCamera().setLookAt(P, P - P.normalized() * 100.0 + m.getDatum().getNorthVector(g),
                            m.getDatum().getNorthVector(g));
    target = P + m.getDatum().getNorthVector(g) * ahead;
    auto* mode = new TranslateNavigationMode(&m, is2D ? "translate2D" : "translate3D", target, is2D);
    m.startTransition(mode, m.getCurrentNavigationMode(), nullptr);
    return mode;
  }
  double left() { return (f.manager().getCamera().getPosition() - target).length(); }

  NavigationFixture f;
  Vector3<double> target;
};

} // namespace

TEST_F(Translate, SpeedAndAccelerationGrowWithHeight) {
  struct Case {
    double height;
    float acceleration, speed;
  };
  // Each top speed is 8/3 of its acceleration (800/300, 3200/1200, 6400/2400), so reaching it
  // takes about 2.7 s in all three cases.
  for (const Case& c : {Case{200.0, 300.0f, 800.0f}, Case{2000.0, 1200.0f, 3200.0f},
                        Case{10000.0, 2400.0f, 6400.0f}}) {
    SCOPED_TRACE(c.height);
    // Ends the translate of the case before, so that it is not still running when the next one
    // starts.
    f.manager().cancelTransition();
    TranslateNavigationMode* mode = start(c.height, 5000.0);
    ASSERT_EQ(f.manager().getCurrentNavigationMode(), mode);
    EXPECT_FLOAT_EQ(mode->getAcceleration(), c.acceleration);
    EXPECT_FLOAT_EQ(mode->getMaximumSpeed(), c.speed);
    EXPECT_EQ(mode->getSpeed(), 0.0f);
  }
}

TEST_F(Translate, AShortHopEndsWithinTheFrame) {
  // Low enough for the least acceleration (300 m/s^2): in 2D the camera
  // may fly 400 m above the sphere.
  f.navigation->enable2DNavigation(true);
  start(400.0, 2.0, true);
  f.frame(100.0f);
  EXPECT_EQ(f.manager().getNavigationModeName(), "MultiTouchNavigation2D");
  // Speeding up over the first metre takes 0.082 s and reaches 24.5 m/s; braking for the other
  // 0.018 s adds 0.40 m. That makes 1.40 of the 2 m and leaves 0.60.
  EXPECT_NEAR(left(), 0.60, 0.02);
}

TEST_F(Translate, LessThanAMillisecondDoesNotMove) {
  start(3000.0, 500.0);
  const Vector3<double> before = f.manager().getCamera().getPosition();
  f.frame(0.5f);
  EXPECT_EQ(f.manager().getCamera().getPosition(), before);
  EXPECT_EQ(f.manager().getNavigationModeName(), "translate3D");
}

TEST_F(Translate, ALongFrameRunsThroughEveryPhase) {
  start(3000.0, 60000.0);
  std::size_t cruising = 0;
  {
    testsupport::LogCapture log;
    // With the figures for 2000 m (1200 m/s^2, 3200 m/s), 60 km take 60000/3200 + 3200/1200, about
    // 21.4 s, so one frame of 30 s has room to speed up, cruise and brake.
    f.frame(30000.0f);
    cruising = log.count("max speed");
  }
  EXPECT_GE(cruising, 1u);
  EXPECT_EQ(f.manager().getNavigationModeName(), "MultiTouchNavigation");
  EXPECT_LT(left(), 1.0);
}

TEST_F(Translate, FramesBringTheCameraSmoothlyToTheTarget) {
  start(3000.0, 3000.0);
  const Vector3<double> forward = f.manager().getCamera().getForwardVector();
  double previous = left();
  int frames = 0;
  // The limit of 500 frames (8 s) ends the loop if the translate never does. At 1200 m/s^2, 3000 m
  // take 2 * sqrt(3000/1200), about 3.2 s or 200 frames.
  while (f.manager().getNavigationModeName() == "translate3D" && frames < 500) {
    f.frame(16.0f);
    // The camera may stand still for a frame but must not move away.
    EXPECT_LT(left(), previous + 1e-6);
    previous = left();
    ++frames;
  }
  EXPECT_LT(frames, 500);
  EXPECT_LT(left(), 1.0);
  // In 3D the camera moves without turning.
  EXPECT_NEAR((f.manager().getCamera().getForwardVector() - forward).length(), 0.0, 1e-9);
}

TEST_F(Translate, TheTwoDFormLooksStraightDown) {
  f.navigation->enable2DNavigation(true);
  start(3000.0, 1000.0, true);
  f.frame(16.0f);
  const Camera& camera = f.manager().getCamera();
  // The bound allows about 0.26 degrees. The tilt from start gives -0.99995 and would fail, so the
  // mode itself must have turned the camera.
  EXPECT_LT(camera.getForwardVector().dot(camera.getPosition().normalized()), -0.99999);
}

TEST_F(Translate, ScreenTranslatesKeepTheCamerasHeight) {
  FakeDepth depth;
  f.placeCamera(3000.0f, 0.05f);
  f.manager().setKorvaneRenderer(&depth);
  const double r = f.manager().getCamera().getPosition().length();
  f.manager().translateTo(512, 384, nullptr);
  f.frame();
  auto* mode = dynamic_cast<TranslateNavigationMode*>(f.manager().getCurrentNavigationMode());
  ASSERT_NE(mode, nullptr);
  // Measured from the globe's centre, as r is, so the target must lie on the camera's own sphere
  // to within 1 mm.
  EXPECT_NEAR(mode->getTarget().length(), r, 1e-3);
}
