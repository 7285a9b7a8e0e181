// Playing camera paths back: recorded flights through NM_BENCHMARK with the
// fixed time step, bad path files, speed controls, start positions, and the
// transition flight that leads from the camera to a path's start.

#include "engine/foundation/math/VectorIO.h"
#include "engine/navigation/camerapath/AnimationTimeSupplier.h"
#include "engine/navigation/camerapath/CartesianPath.h"
#include "engine/navigation/camerapath/CartesianPathCameraPath.h"
#include "engine/navigation/camerapath/FlightPathSettings.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/navigation/modes/FlyToNavigationMode.h"
#include "engine/navigation/modes/FollowPathNavigationMode.h"
#include "engine/navigation/tests/NavigationFixture.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace navtest;

namespace {

// Plays camera paths through FollowPathNavigationMode frame by frame and checks the camera, the
// playback time and the mode that is in charge afterwards. Paths are made as text by pathText()
// and reach the mode either as a file named in the BENCHMARK_PATH setting or through loadPath()
// and startTransition(). A path handed over directly is joined to the camera by a transition
// flight when it starts elsewhere, or by a turn when only the view differs; placeOnStart() avoids
// both.
struct FollowPath : ::testing::Test {
  FollowPath() { f.placeCamera(); }
  NavigationModeManager& m() { return f.manager(); }
  const CollisionInfo* info() { return m().getCollisionAPI().getCollisionInfo(); }
  const trDatum& datum() { return m().getDatum(); }
  // Null as soon as a mode of another type takes over, so the loops below use it as their test for
  // a playback still under way.
  FollowPathNavigationMode* current() {
    return dynamic_cast<FollowPathNavigationMode*>(m().getCurrentNavigationMode());
  }
  // A point north of the centre, metres along and above the datum.
  Vector3<double> north(double metres, double height) {
    // 111195 m is one degree of latitude on a sphere of 6371 km radius, so 25 m adds about
    // 0.000225 degrees. along() uses the same factor, and the two have to change together.
    return datum().toCartesian(GeodCoordT<double>(kCentre.lat + metres / 111195.0, kCentre.lon),
                               height);
  }
  // Positions 1500 m high every 25 m northward, each looking 300 m ahead at the ground.
  std::string pathText(int positions, int targets, double from = 0.0) {
    std::ostringstream out;
    // Cartesian coordinates run to millions of metres. The default six digits would round them to
    // steps of 10 m, far too coarse for points 25 m apart.
    out.precision(15);
    // Each list is preceded by its own count, so a test can ask for lists of unequal length.
    out << positions;
    for (int i = 0; i < positions; ++i)
      out << " " << north(from + 25.0 * i, 1500.0);
    out << "\n" << targets;
    for (int i = 0; i < targets; ++i)
      out << " " << north(from + 25.0 * i + 300.0, double(kGround));
    out << "\n";
    return out.str();
  }
  std::string writePath(const std::string& text) {
    const std::string file = (f.env.dir() / "recorded.path").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its name is returned. A second call in the same test overwrites the first file.
    std::ofstream(file) << text;
    return file;
  }
  // Null when the text gives no usable path, so callers assert on the result first. They then pass
  // the raw pointer to a mode and do not delete it themselves.
  CartesianPathCameraPath* loadPath(const std::string& text) {
    return CartesianPathCameraPath::load(writePath(text), info(), datum());
  }
  // Places the camera on the path's first state, as a recorded playback does.
  void placeOnStart(const CameraPath& path) {
    const CameraState s = path.state(0);
    Camera camera = m().getCamera();
    camera.setLookAt(s.position, s.target, datum().getNormalVector(datum().toGeodetic(s.position)));
    m().setCamera(camera);
  }
  double along(const Vector3<double>& p) {
    return (datum().toGeodetic(p).lat - kCentre.lat) * 111195.0;
  }

  NavigationFixture f;
};

} // namespace

TEST_F(FollowPath, ARecordedFlightAdvancesByTheFixedStepUntilItsEnd) {
  f.ini().setString("BENCHMARK/BENCHMARK_PATH", writePath(pathText(40, 40)));
  ASSERT_TRUE(m().setNavigationMode("NM_BENCHMARK", false, false));
  FollowPathNavigationMode* mode = current();
  ASSERT_NE(mode, nullptr);
  EXPECT_FALSE(mode->isTransitionMode());
  EXPECT_DOUBLE_EQ(mode->getTransitionLength(), 0.0);
  EXPECT_NEAR((m().getCamera().getPosition() - north(0.0, 1500.0)).length(), 0.0, 1e-3);
  // Whatever the frame time, 0.04 s of the path per frame.
  double previousAlong = -1.0;
  for (int i = 1; i <= 10; ++i) {
    // Frames alternate between 10 ms and 200 ms, yet ten of them must give 0.4 s of playback.
    // Following the real frame time would give 1.05 s.
    f.frame(i % 2 ? 10.0f : 200.0f);
    ASSERT_EQ(current(), mode);
    EXPECT_NEAR(mode->getPlaybackTime(), 0.04 * i, 1e-6);
    const double a = along(m().getCamera().getPosition());
    EXPECT_GE(a, previousAlong);
    previousAlong = a;
  }
  // The camera looks toward the path's targets, lifted no higher than the path.
  const Vector3<double> forward = m().getCamera().getForwardVector();
  // The normalized position serves as the upward direction. It differs slightly from the
  // ellipsoid's normal, which does not matter for a test of the sign.
  const Vector3<double> n = m().getCamera().getPosition().normalized();
  EXPECT_LT(forward.dot(n), 0.0);
  int frames = 0;
  // The frame limit turns a playback that never ends into a failed check instead of a hang.
  while (current() && frames < 5000) {
    f.frame(40.0f);
    ++frames;
  }
  EXPECT_EQ(current(), nullptr);
  EXPECT_EQ(m().getNavigationModeName(), "MultiTouchNavigation");
  // 40 positions make 39 gaps of 25 m, so the last one lies 975 m along.
  EXPECT_NEAR(along(m().getCamera().getPosition()), 25.0 * 39, 5.0);
}

TEST_F(FollowPath, BadPathFilesStartNothing) {
  struct Case {
    const char* name;
    std::string text;
  };
  // A single state has no stretch to fly along, and lists of unequal length leave some states
  // without a position or a target. The huge count is followed by just one point, so the number
  // read cannot be taken as the number of points present.
  const Case cases[] = {
      {"no states", "0\n0\n"},
      {"one state", pathText(1, 1)},
      {"more positions than targets", pathText(5, 3)},
      {"more targets than positions", pathText(3, 5)},
      {"count beyond the text", "1000000000 (1, 2, 3)\n1 (1, 2, 3)\n"},
      {"garbage", "((((,,,))))"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixture for each case keeps the mode and camera of one bad file from influencing the next.
    NavigationFixture fixture;
    fixture.placeCamera();
    const Vector3<double> before = fixture.manager().getCamera().getPosition();
    const std::string file = (fixture.env.dir() / "bad.path").string();
    std::ofstream(file) << c.text;
    fixture.ini().setString("BENCHMARK/BENCHMARK_PATH", file);
    // The call reports true even though no playback starts, so only the mode's name tells the two
    // outcomes apart.
    EXPECT_TRUE(fixture.manager().setNavigationMode("NM_BENCHMARK", false, false));
    EXPECT_EQ(fixture.manager().getNavigationModeName(), "MultiTouchNavigation");
    // One frame is run because a playback started by mistake might show only when the camera
    // moves.
    fixture.frame();
    EXPECT_EQ(fixture.manager().getCamera().getPosition(), before);
  }
}

TEST_F(FollowPath, AModeWithTooShortAPathRefusesToStart) {
  auto* positions = new CartesianPath(info(), datum());
  auto* targets = new CartesianPath(info(), datum());
  positions->addPoint(north(0.0, 1500.0));
  targets->addPoint(north(300.0, 500.0));
  auto* mode = new FollowPathNavigationMode(&m(), new CartesianPathCameraPath(positions, targets),
                                            info());
  m().startTransition(mode, m().getCurrentNavigationMode(), nullptr);
  EXPECT_EQ(m().getNavigationModeName(), "MultiTouchNavigation");
  // A null path is turned down in the same way as one with a single point, leaving the former mode
  // in charge.
  auto* none = new FollowPathNavigationMode(&m(), nullptr, info());
  m().startTransition(none, m().getCurrentNavigationMode(), nullptr);
  EXPECT_EQ(m().getNavigationModeName(), "MultiTouchNavigation");
}

TEST_F(FollowPath, StartPositionsJumpAlongThePathAndBeyondTheEndStop) {
  f.ini().setString("BENCHMARK/BENCHMARK_PATH", writePath(pathText(40, 40)));
  ASSERT_TRUE(m().setNavigationMode("NM_BENCHMARK", false, false));
  FollowPathNavigationMode* mode = current();
  ASSERT_NE(mode, nullptr);
  mode->setStartPosition(0.0); // ignored
  f.frame();
  EXPECT_NEAR(mode->getPlaybackTime(), 0.04, 1e-6);
  // Start positions are metres along the path, not seconds: 500 m is the twentieth gap of 25 m.
  // The jump shows in the camera after the next frame.
  mode->setStartPosition(500.0);
  f.frame();
  ASSERT_EQ(current(), mode);
  EXPECT_TRUE(mode->isPastTransition());
  EXPECT_NEAR(along(m().getCamera().getPosition()), 500.0, 1.0);
  EXPECT_GT(mode->getPassedDistance(), 500.0);
  // Far more than the 975 m of the path, so the next frame ends the playback as if it had been
  // flown out.
  mode->setStartPosition(1e7);
  f.frame();
  EXPECT_EQ(current(), nullptr);
  EXPECT_EQ(m().getNavigationModeName(), "MultiTouchNavigation");
}

TEST_F(FollowPath, SpeedControlsMoveThePlaybackTime) {
  CartesianPathCameraPath* path = loadPath(pathText(40, 40));
  ASSERT_NE(path, nullptr);
  placeOnStart(*path);
  auto* mode = new FollowPathNavigationMode(&m(), path, info());
  m().startTransition(mode, m().getCurrentNavigationMode(), nullptr);
  ASSERT_EQ(current(), mode);
  EXPECT_DOUBLE_EQ(mode->getTransitionLength(), 0.0);
  const Vector3<double> start = m().getCamera().getPosition();

  struct Step {
    const char* name;
    void (FollowPathNavigationMode::*control)();
    double expectedChange; // of the playback time over one 40 ms frame
  };
  // The order matters, as all steps share one playback. Counting both frames of each step at the
  // listed rate, the forward steps gain 0.08 + 0.24 = 0.32 s and the backward steps take the same
  // 0.32 s back. Placed earlier, they would be stopped at 0 and show too small a change.
  const Step steps[] = {
      {"backward at the start", &FollowPathNavigationMode::backward, 0.0},
      {"forward", &FollowPathNavigationMode::forward, 0.04},
      {"fast forward", &FollowPathNavigationMode::fastForward, 0.12},
      {"pause", &FollowPathNavigationMode::pause, 0.0},
      {"backward", &FollowPathNavigationMode::backward, -0.04},
      {"fast backward", &FollowPathNavigationMode::fastBackward, -0.12},
  };
  f.frame(40.0f); // the playback starts at 0
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    (mode->*s.control)();
    // The first frame lets the new speed take hold; only the one after it is measured.
    f.frame(40.0f);
    const double before = mode->getPlaybackTime();
    f.frame(40.0f);
    ASSERT_EQ(current(), mode);
    EXPECT_NEAR(mode->getPlaybackTime() - before, s.expectedChange, 1e-5);
    // Running backward at the start holds the time at exactly 0 and leaves the mode in charge,
    // rather than going negative or ending the flight.
    if (std::string(s.name) == "backward at the start") {
      EXPECT_EQ(mode->getPlaybackTime(), 0.0);
      EXPECT_NEAR((m().getCamera().getPosition() - start).length(), 0.0, 1e-3);
    }
  }
  // Stopping hands control back at once, with no further frame needed.
  mode->stopFlight();
  EXPECT_EQ(m().getNavigationModeName(), "MultiTouchNavigation");
}

TEST_F(FollowPath, AFarPathGetsATransitionFlightFromTheCamera) {
  // The camera 3000 m above the centre, looking north; the path starts 10 km
  // north and flies on, looking ahead.
  CartesianPathCameraPath* path = loadPath(pathText(40, 40, 10000.0));
  ASSERT_NE(path, nullptr);
  auto* mode = new FollowPathNavigationMode(&m(), path, info());
  const Vector3<double> camera = m().getCamera().getPosition();
  m().startTransition(mode, m().getCurrentNavigationMode(), nullptr);
  // The flight leaves along the view, so no turn comes first.
  ASSERT_EQ(current(), mode);
  EXPECT_TRUE(mode->isPrepared());
  // The path starts 10 km north, so a flight leading there has to be about that long; 9000 m
  // leaves room for how the length is measured.
  EXPECT_GT(mode->getTransitionLength(), 9000.0);
  // The mode's path now begins at the camera instead of at the first loaded position: the
  // transition has been put in front of it.
  EXPECT_NEAR((mode->getPath()->state(0).position - camera).length(), 0.0, 1e-3);
  int frames = 0;
  bool passed = false;
  while (current() && frames < 20000) {
    f.frame(40.0f);
    ++frames;
    // The frame just run may have ended the mode, so current() is asked again before it is used.
    if (current() && current()->isPastTransition())
      passed = true;
    const double clearance = info()->getHeightOverTerrain(m().getCamera().getPosition(), true);
    EXPECT_GE(clearance, 100.0 - 1e-3);
  }
  EXPECT_TRUE(passed);
  EXPECT_EQ(current(), nullptr);
  EXPECT_EQ(m().getNavigationModeName(), "MultiTouchNavigation");
  // The start at 10000 m plus the 975 m of the path.
  EXPECT_NEAR(along(m().getCamera().getPosition()), 10000.0 + 25.0 * 39, 5.0);
}

TEST_F(FollowPath, ACameraOnThePathStartLookingElsewhereTurnsFirst) {
  CartesianPathCameraPath* path = loadPath(pathText(40, 40));
  ASSERT_NE(path, nullptr);
  placeOnStart(*path);
  // Same place, looking east.
  Camera camera = m().getCamera();
  const Vector3<double> p = camera.getPosition();
  const GeodCoordT<double> g = datum().toGeodetic(p);
  camera.setLookAt(p, p + datum().getEastVector(g) * 1000.0, datum().getNormalVector(g));
  m().setCamera(camera);
  auto* mode = new FollowPathNavigationMode(&m(), path, info());
  m().startTransition(mode, m().getCurrentNavigationMode(), nullptr);
  EXPECT_NE(dynamic_cast<FlyToDirectionNavigationMode*>(m().getCurrentNavigationMode()), nullptr);
  // The path mode waits on top of the stack while the turn runs, with the former mode below it.
  // Each mode that finishes takes one entry off: two during the turn, one during the playback,
  // none at the end.
  ASSERT_EQ(m().getReturnStack().size(), 2u);
  EXPECT_EQ(m().getReturnStack().back(), mode);
  EXPECT_DOUBLE_EQ(mode->getTransitionLength(), 0.0);
  int frames = 0;
  while (current() != mode && frames < 1000) {
    f.frame(40.0f);
    EXPECT_NEAR((m().getCamera().getPosition() - p).length(), 0.0, 1.0);
    ++frames;
  }
  ASSERT_EQ(current(), mode);
  EXPECT_EQ(m().getReturnStack().size(), 1u);
  const CameraState s = mode->getPath()->state(0);
  // 0.9999 is the cosine of about 0.8 degrees, so the turn has to end on the first state's view
  // before the playback begins.
  EXPECT_GT((s.target - s.position).normalized().dot(m().getCamera().getForwardVector()), 0.9999);
  // The counter carries on from the turn, so the limit covers both parts together.
  while (current() && frames < 20000) {
    f.frame(40.0f);
    ++frames;
  }
  EXPECT_EQ(m().getNavigationModeName(), "MultiTouchNavigation");
  EXPECT_TRUE(m().getReturnStack().empty());
}

TEST_F(FollowPath, TransitionFlightsLeaveTheCameraAndArriveOnThePath) {
  struct Case {
    const char* name;
    double distance; // north of the camera's ground point, metres
    float pitch;     // of the camera
  };
  const Case cases[] = {
      {"long flight", 20000.0, 0.7853982f},
      {"short direct flight", 600.0, 0.7853982f},
      {"from a camera looking steeply down", 20000.0, 0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.navigation->setCamera(kCentre, 3000.0f, 0.0f, c.pitch);
    const Camera& camera = m().getCamera();
    const Vector3<double> pathStart = north(c.distance, 1500.0);
    const Vector3<double> pathTarget = north(c.distance + 300.0, 500.0);
    // The heading between the path's first two positions, 25 m apart, as a unit vector. It serves
    // for the targets too, which run parallel to the positions.
    const Vector3<double> direction = (north(c.distance + 25.0, 1500.0) - pathStart).normalized();
    // No mode receives this flight, so the test owns it and frees it at the end of each case.
    std::unique_ptr<CartesianPathCameraPath> flight(CartesianPathCameraPath::createTransitionPath(
        pathStart, direction, pathTarget, direction, info(), datum(), &camera,
        FlightPathSettings(m().getSettings())));
    ASSERT_NE(flight, nullptr);
    ASSERT_GE(flight->getPointCount(), 2u);
    const auto& positions = flight->getPositions().getPoints();
    const auto& targets = flight->getTargets().getPoints();
    EXPECT_NEAR((positions.front() - camera.getPosition()).length(), 0.0, 1e-3);
    EXPECT_NEAR((positions.back() - pathStart).length(), 0.0, 1.0);
    EXPECT_NEAR((targets.back() - pathTarget).length(), 0.0, 1.0);
    // Starts at 1 because position 0 is the camera's own place, already checked above, and not one
    // the flight could choose.
    for (std::size_t i = 1; i < positions.size(); ++i)
      EXPECT_GE(info()->getHeightOverTerrain(positions[i], true), 100.0 - 1e-3) << i;
    // Every state looks somewhere.
    for (unsigned i = 0; i < flight->getPointCount(); ++i) {
      // If position and target fell together, the state would have no direction to look in.
      const CameraState s = flight->state(i);
      EXPECT_GT((s.target - s.position).length(), 0.0);
    }
    const Vector3<double> n = camera.getPosition().normalized();
    const Vector3<double> first = (positions[1] - positions[0]).normalized();
    // 0.99 is the cosine of about 8 degrees: the first leg may not run almost straight up or down,
    // even for the steeply pitched camera.
    EXPECT_LT(std::abs(first.dot(n)), 0.99);
  }
}
