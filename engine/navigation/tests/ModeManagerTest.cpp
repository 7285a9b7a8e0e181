// The mode manager: the registry, transitions with their return stack and
// completion callbacks, input that cancels a transition, queued screen-point
// requests, the 2D switch and the collision correction.

#include "engine/navigation/NavigationListeners.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/navigation/input/MouseInputDevice.h"
#include "engine/navigation/modes/FlyToNavigationMode.h"
#include "engine/navigation/modes/TranslateNavigationMode.h"
#include "engine/navigation/tests/NavigationFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

using namespace navtest;

namespace {

// Drives a navigation manager through a fixture and checks what it does by three traces: the name
// of the running mode, the counters that scripted modes raise when they are enabled, updated,
// disabled or destroyed, and the pose of the camera. A test sets or starts a mode, steps the
// fixture's clock with frame(), then compares. Scripted modes report into counters that the test
// holds, so a mode's end can still be read after the manager has deleted it. Table-driven tests
// build a fresh fixture where a case would leave a changed mode, setting or 2D state to the next
// one.
struct ModeManager : ::testing::Test {
  ModeManager() { f.placeCamera(); }
  NavigationModeManager& m() { return f.manager(); }
  // Hands the new mode to the manager, which owns it from then on: the returned pointer is good
  // until the mode is unregistered or the fixture goes. Transitions do not come through here;
  // tests pass them unregistered to startTransition.
  ScriptedMode* add(const std::string& name, ScriptedMode::Counters& c, bool transition = false,
                    bool accept = true) {
    auto* mode = new ScriptedMode(&m(), name, c, transition, accept);
    m().registerNavigationMode(mode);
    return mode;
  }
  std::string current() { return m().getNavigationModeName(); }
  // Counters outlive the modes, which the fixture's manager deletes.
  ScriptedMode::Counters& counters() {
    // A deque keeps references to its elements valid when it grows at the end, so a test may hold
    // two or three Counters& at once. A vector could move the first when the second is added.
    pool.emplace_back();
    return pool.back();
  }

  // Must stay declared before the fixture: members are destroyed in reverse order, so the modes
  // count their own destruction while their counters still exist.
  std::deque<ScriptedMode::Counters> pool;
  NavigationFixture f;
};

// The direction from the globe's centre serves as the surface normal. That holds because the datum
// here is a sphere; on a flattened ellipsoid the two would differ.
Vector3<double> normalAt(const Vector3<double>& p) { return p.normalized(); }

} // namespace

TEST_F(ModeManager, StartsInTheMultiTouchModeWithThreeModesAndTheMouse) {
  EXPECT_EQ(current(), "MultiTouchNavigation");
  ASSERT_EQ(m().getNavigationModes().size(), 3u);
  EXPECT_EQ(m().getNavigationModes()[0]->getName(), "MultiTouchNavigation2D");
  EXPECT_EQ(m().getNavigationModes()[2]->getName(), "FollowUserNavigation");
  ASSERT_EQ(m().getInputDevices().size(), 1u);
  EXPECT_EQ(m().getInputDevices()[0]->getName(), "MOUSE");
  EXPECT_EQ(m().getMinimalFrameTime(), 40);
  EXPECT_EQ(m().getDatum(), trDatum::sphere(6378137.0));
}

TEST_F(ModeManager, UnknownModesChangeNothing) {
  testsupport::LogCapture log;
  EXPECT_FALSE(m().setNavigationMode("NM_NOWHERE", true, true));
  EXPECT_EQ(current(), "MultiTouchNavigation");
  // The failed switch logs twice, once for the name that was not found and once for the mode that
  // was therefore kept. Exact counts also catch a message logged repeatedly.
  EXPECT_EQ(log.count("NavigationMode NM_NOWHERE not registered."), 1u);
  EXPECT_EQ(log.count("Unknown control Mode 'NM_NOWHERE'. Mode not changed."), 1u);
  m().unregisterNavigationMode("NM_NOWHERE");
  EXPECT_EQ(m().getNavigationModes().size(), 3u);
}

TEST_F(ModeManager, SettingTheCurrentModeAgainDoesNotReEnableIt) {
  ScriptedMode::Counters& c = counters();
  ScriptedMode* mode = add("Probe", c);
  EXPECT_TRUE(m().setNavigationMode("Probe", true, false));
  EXPECT_EQ(c.enabled, 1);
  // The second argument of setNavigationMode arrives at the mode as its enable flag.
  EXPECT_TRUE(c.lastEnableFlag);
  f.navigation->submitMouseButtonEvent(0, 0, NavigationAPI::LeftButton, NavigationAPI::ButtonDown);
  // The same mode is named by pointer this time and with the other flag value; neither makes it a
  // new mode, so the enable count stays at 1 and no disable is seen.
  EXPECT_TRUE(m().setNavigationMode(mode, false, false));
  EXPECT_EQ(c.enabled, 1);
  EXPECT_EQ(c.disabled, 0);
}

TEST_F(ModeManager, AModeSwitchRereadsTheDevicesMapping) {
  // The key is made of the mode's name, the device's name and the axis number, so a mapping
  // belongs to one mode and one device.
  f.ini().setString("Probe/MOUSE-MAPAXIS_0", "3");
  ScriptedMode::Counters& c = counters();
  add("Probe", c);
  auto& mouse = f.navigation->getMouseDevice();
  // Still 0 although the setting and the mode both exist: registering a mode does not read the
  // mapping, switching to it does.
  EXPECT_EQ(mouse.getAxisMapping(0), 0);
  m().setNavigationMode("Probe", false, false);
  EXPECT_EQ(mouse.getAxisMapping(0), 3);
}

TEST_F(ModeManager, ARefusedModeLeavesNoModeRunning) {
  ScriptedMode::Counters& c = counters();
  add("Refuser", c, false, false);
  EXPECT_FALSE(m().setNavigationMode("Refuser", false, false));
  // The old mode is not brought back when the new one refuses, unlike with a refused transition.
  // Code that uses the current mode must therefore cope with null.
  EXPECT_EQ(m().getCurrentNavigationMode(), nullptr);
  testsupport::LogCapture log;
  // A frame without a mode has to get through and just log the fact; the manager then accepts a
  // new mode as usual.
  f.frame();
  EXPECT_EQ(log.count("No navigation mode active"), 1u);
  EXPECT_TRUE(m().setNavigationMode("MultiTouchNavigation", false, false));
}

TEST_F(ModeManager, ATransitionRunsAndResumesTheModeBelowIt) {
  ScriptedMode::Counters &base = counters(), &t = counters();
  ScriptedMode* below = add("Below", base);
  m().setNavigationMode(below, false, false);
  auto* transition = new ScriptedMode(&m(), "Transition", t, true);
  // The number of updates after which the scripted transition ends itself: with 2, the second
  // frame completes it and the mode below is back when that frame returns.
  transition->frames = 2;
  EXPECT_TRUE(m().startTransition(transition, below, nullptr));
  EXPECT_EQ(current(), "Transition");
  // The mode below is disabled for the length of the transition, not left running under it.
  EXPECT_EQ(base.disabled, 1);
  f.frame();
  f.frame();
  EXPECT_EQ(t.updates, 2);
  EXPECT_EQ(t.destroyed, 1);
  EXPECT_EQ(current(), "Below");
  // Enabled once by the direct switch and once on resuming, the second time with the flag false.
  EXPECT_EQ(base.enabled, 2);
  EXPECT_FALSE(base.lastEnableFlag);
  EXPECT_TRUE(m().getReturnStack().empty());
}

TEST_F(ModeManager, ACanceledTransitionDropsItsIntermediateAndResumesTheModeBelow) {
  ScriptedMode::Counters &base = counters(), &inter = counters(), &t = counters();
  ScriptedMode* below = add("Below", base);
  m().setNavigationMode(below, false, false);
  auto* intermediate = new ScriptedMode(&m(), "Intermediate", inter, true);
  auto* transition = new ScriptedMode(&m(), "Transition", t, true);
  ASSERT_TRUE(m().startTransition(transition, below, intermediate));
  // Two entries wait: the mode to resume and, to be run before it, the intermediate.
  ASSERT_EQ(m().getReturnStack().size(), 2u);
  m().cancelTransition();
  EXPECT_EQ(t.destroyed, 1);
  EXPECT_EQ(inter.destroyed, 1);
  // The intermediate was never started, yet it has to be deleted with the canceled transition,
  // since nothing else would run it later.
  EXPECT_EQ(inter.enabled, 0);
  EXPECT_EQ(current(), "Below");
  EXPECT_TRUE(m().getReturnStack().empty());
}

TEST_F(ModeManager, ACompletedTransitionRunsItsIntermediateNext) {
  ScriptedMode::Counters &base = counters(), &inter = counters(), &t = counters();
  ScriptedMode* below = add("Below", base);
  m().setNavigationMode(below, false, false);
  auto* intermediate = new ScriptedMode(&m(), "Intermediate", inter, true);
  intermediate->frames = 1;
  auto* transition = new ScriptedMode(&m(), "Transition", t, true);
  transition->frames = 1;
  m().startTransition(transition, below, intermediate);
  f.frame();
  EXPECT_EQ(current(), "Intermediate");
  // An intermediate is enabled with the flag true, whereas a mode that is resumed gets false.
  EXPECT_TRUE(inter.lastEnableFlag);
  f.frame();
  EXPECT_EQ(current(), "Below");
  EXPECT_EQ(inter.destroyed, 1);
}

TEST_F(ModeManager, ARefusingTransitionIsDeletedAndThePreviousModeResumed) {
  ScriptedMode::Counters &base = counters(), &t = counters();
  ScriptedMode* below = add("Below", base);
  m().setNavigationMode(below, false, false);
  // The call returns true even though the transition refused, because the previous mode runs
  // again. To learn whether a transition is under way, ask for the current mode. The refused
  // object is already deleted on return, so no pointer to it is kept here.
  EXPECT_TRUE(m().startTransition(new ScriptedMode(&m(), "Refuser", t, true, false), below,
                                  nullptr));
  EXPECT_EQ(t.destroyed, 1);
  EXPECT_EQ(current(), "Below");
  EXPECT_TRUE(m().getReturnStack().empty());
}

TEST_F(ModeManager, TheCallbackHearsExactlyOnceHowTheFlightEnded) {
  struct Case {
    const char* name;
    // What brings the flight to its end; the two counts below are the calls the callback should
    // then have received.
    std::function<void(NavigationFixture&)> end;
    int completed, canceled;
  };
  const Case cases[] = {
      {"arrives", [](NavigationFixture& f) {
         // The bound of 400 frames, 16 seconds at 40 ms, turns a flight that never lands into a
         // failed count instead of a hang.
         for (int i = 0; i < 400 && f.manager().getNavigationModeName() == "NM_FLYTO"; ++i)
           f.frame(40.0f);
       }, 1, 0},
      {"canceled", [](NavigationFixture& f) { f.navigation->cancelTransition(); }, 0, 1},
      {"dragged", [](NavigationFixture& f) { f.navigation->submitDragGesture(0, 0, 5, 5); }, 0, 1},
      {"superseded", [](NavigationFixture& f) {
         // The new flight has no callback of its own, so the one cancellation counted can come
         // from the first flight alone.
         f.navigation->flyTo(GeodCoordT<float>(47.2f, 11.3f), 500.0f, 500.0f, nullptr);
       }, 0, 1},
      {"forgotten", [](NavigationFixture& f) {
         // The order matters: once the callback is reset, the cancel that follows still ends the
         // flight but reports to nobody.
         f.navigation->resetStatusCallback();
         f.navigation->cancelTransition();
       }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavigationFixture fixture;
    fixture.placeCamera();
    RecordingCallback callback;
    fixture.navigation->flyTo(GeodCoordT<float>(47.25f, 11.35f), 800.0f, 1000.0f, &callback);
    ASSERT_EQ(fixture.manager().getNavigationModeName(), "NM_FLYTO");
    // A running flight has no value of its own in the public mode enumeration and shows up as
    // OtherMode.
    EXPECT_EQ(fixture.navigation->getCurrentNavigationMode(), NavigationAPI::OtherMode);
    c.end(fixture);
    // A few frames more, so that a second, late report would push the count past the expected one.
    for (int i = 0; i < 3; ++i)
      fixture.frame();
    EXPECT_EQ(callback.completed, c.completed);
    EXPECT_EQ(callback.canceled, c.canceled);
    // After being superseded, the second flight may still be in the air, so there is no settled
    // mode to compare.
    if (std::string(c.name) != "superseded") {
      EXPECT_EQ(fixture.manager().getNavigationModeName(), "MultiTouchNavigation");
    }
  }
}

TEST_F(ModeManager, AFlyToEndsLookingAtTheTerrainPoint) {
  const GeodCoordT<float> target(47.25f, 11.35f);
  f.navigation->flyTo(target, 800.0f, 1000.0f, nullptr);
  auto* flyTo = dynamic_cast<FlyToNavigationMode*>(m().getCurrentNavigationMode());
  ASSERT_NE(flyTo, nullptr);
  // Built from the same float coordinates the flight was given, so their rounding does not enter
  // the comparison.
  const Vector3<double> ground = m().getDatum().toCartesian(GeodCoordT<double>(target), 500.0);
  EXPECT_NEAR((flyTo->getTarget() - ground).length(), 0.0, 1.0);
  for (int i = 0; i < 400 && current() == "NM_FLYTO"; ++i)
    f.frame();
  ASSERT_EQ(current(), "MultiTouchNavigation");
  const Camera& camera = m().getCamera();
  const Vector3<double> toTarget = (ground - camera.getPosition()).normalized();
  // A cosine of 0.999 allows the view to be about 2.6 degrees off the target.
  EXPECT_GT(toTarget.dot(camera.getForwardVector()), 0.999);
  // It stops 1000 m short over the ground, 800 m above the collision height there.
  const Vector3<double> n = normalAt(ground);
  const Vector3<double> offset = camera.getPosition() - ground;
  // Subtracting the part along the normal leaves the distance over the ground: an offset of 900 m
  // up and 1000 m sideways yields 1000.
  EXPECT_NEAR((offset - n * offset.dot(n)).length(), 1000.0, 15.0);
  double height = 0.0;
  m().getDatum().toGeodetic(camera.getPosition(), height);
  const CollisionInfo* info = m().getCollisionAPI().getCollisionInfo();
  // The height is measured from the collision height at the target, not from the terrain itself,
  // so the clearance kept above the ground comes on top of the 800 m.
  EXPECT_NEAR(height, info->getCollisionHeight(ground, true) + 800.0, 5.0);
}

// A place's or region's flight (the place's height, the region's distance)
// ends at its target from wherever the camera stood: looking at the ground
// under the place, the distance short of it and the height above the
// collision height there; then the camera rests. From the far side of the
// globe too, and with the valid space around the dataset only, as a
// dataset of one region has it, from a camera outside that space.
TEST_F(ModeManager, APlacesFlightEndsAtItsTargetFromAnywhereAndRests) {
  // The boundary of a dataset of one region: 40 km around the ground.
  const std::string regional = "ELLIPSOID_UTM=32\nELLIPSOID_CENTER=(676000, 5227000, 1500)\n"
                               "ELLIPSOID_LENGTHX=40000\nELLIPSOID_LENGTHY=40000\nELLIPSOID_LENGTHZ=12000\n";
  // An empty settings string runs the fixture with its defaults. The row beside the place starts
  // 0.0055 degrees of longitude away, which at latitude 47.19 is about 416 m and so within its
  // distance of 500 m.
  const struct {
    const char* what;
    std::string settings;
    GeodCoordT<float> start;
    float startHeight, startHeading, startPitch;
    GeodCoordT<float> place;
    float height, distance;
    // Within the distance already: the camera stays over its ground and
    // turns to the place.
    bool stays = false;
  } cases[] = {
      {"near, from below it", "", kCentre, 1500.0f, 0.0f, 0.7853982f, {47.20f, 11.34f}, 3000.0f, 500.0f},
      {"near, from above it, facing away", "", kCentre, 9000.0f, 3.5f, 0.2f, {47.16f, 11.30f}, 800.0f, 1000.0f},
      {"straight over the place, within the distance", "", {47.19f, 11.31f}, 3000.0f, 0.0f, 0.7f, {47.19f, 11.31f},
       800.0f, 500.0f, true},
      {"beside the place, within the distance", "", {47.19f, 11.3045f}, 2000.0f, 2.0f, 1.2f, {47.19f, 11.31f},
       800.0f, 500.0f, true},
      {"the distance 0", "", kCentre, 3000.0f, 0.0f, 0.7853982f, {47.20f, 11.34f}, 1500.0f, 0.0f},
      {"from 8,000 km away", "", {37.49f, -105.6f}, 6200.0f, 0.785f, 1.41f, {47.20f, 11.34f}, 3000.0f, 500.0f},
      {"from the far side of the globe", "", {-46.0f, -170.0f}, 3000.0f, 2.0f, 1.0f, {47.20f, 11.34f}, 3000.0f, 500.0f},
      {"from the place's antipode", "", {-47.20f, -168.66f}, 3000.0f, 0.0f, 1.0f, {47.20f, 11.34f}, 3000.0f, 500.0f},
      {"from 8,000 km away, outside the region's space", regional, {37.49f, -105.6f}, 6200.0f, 0.785f, 1.41f,
       {47.20f, 11.34f}, 3000.0f, 500.0f},
      {"from the far side, outside the region's space", regional, {-46.0f, -170.0f}, 3000.0f, 2.0f, 1.0f,
       {47.20f, 11.34f}, 3000.0f, 500.0f},
  };
  // The body is a lambda called on the spot, so that a failed ASSERT or the early return leaves
  // just this case and the remaining rows still run.
  for (const auto& c : cases) [&] {
    SCOPED_TRACE(c.what);
    NavigationFixture fixture(c.settings);
    NavigationModeManager& manager = fixture.manager();
    fixture.navigation->setCamera(c.start, c.startHeight, c.startHeading, c.startPitch);
    const CollisionInfo* info = manager.getCollisionAPI().getCollisionInfo();
    const Vector3<double> ground = manager.getDatum().toCartesian(GeodCoordT<double>(c.place), double(kGround));

    const Vector3<double> start = manager.getCamera().getPosition();
    RecordingCallback callback;
    fixture.navigation->flyTo(c.place, c.height, c.distance, &callback);
    ASSERT_EQ(manager.getNavigationModeName(), "NM_FLYTO");
    // Half the globe at the flight's top speed takes some 14,000 frames
    // of a quarter second.
    for (int i = 0; i < 40000 && manager.getNavigationModeName() == "NM_FLYTO"; ++i)
      fixture.frame(250.0f);
    // The loop also stops at its cap of 40,000 frames, nearly three times what the longest flight
    // needs, so the mode has to be looked at to tell an arrival from a flight that goes on.
    ASSERT_EQ(manager.getNavigationModeName(), "MultiTouchNavigation") << "the flight never ended";
    EXPECT_EQ(callback.completed, 1);
    const Camera& camera = manager.getCamera();
    if (c.stays) {
      // No step over the ground (the height may still follow the place's).
      const Vector3<double> n = normalAt(start);
      const Vector3<double> moved = camera.getPosition() - start;
      // Movement along the normal is taken out first, so a change of height alone passes.
      EXPECT_LT((moved - n * moved.dot(n)).length(), 1.0);
      EXPECT_GT((ground - camera.getPosition()).normalized().dot(camera.getForwardVector()), 0.999);
      return;
    }
    const Vector3<double> n = normalAt(ground);
    const Vector3<double> offset = camera.getPosition() - ground;
    // The tolerance grows with the distance: 25 m for a distance of 500, 35 m for 1000, and still
    // 15 m for a distance of 0.
    EXPECT_NEAR((offset - n * offset.dot(n)).length(), c.distance, 0.02 * c.distance + 15.0)
        << "the flight ended away from its target";
    double height = 0.0;
    manager.getDatum().toGeodetic(camera.getPosition(), height);
    EXPECT_NEAR(height, info->getCollisionHeight(ground, true) + c.height, 6.0);
    // With distance 0 the camera ends above the place itself, and the viewing direction is left
    // unchecked.
    if (c.distance > 0) {
      EXPECT_GT((ground - camera.getPosition()).normalized().dot(camera.getForwardVector()), 0.999);
    }

    // At rest: more frames change nothing.
    const Vector3<double> position = camera.getPosition(), looking = camera.getForwardVector();
    // Passing true takes the change left by the flight. It has to happen before the extra frames,
    // so that the question after them, which passes false, answers for those frames alone.
    fixture.navigation->hasCameraChanged(true);
    for (int i = 0; i < 50; ++i)
      fixture.frame();
    // Compared exactly, without a tolerance, so that even a tiny drift per frame is noticed.
    EXPECT_EQ(camera.getPosition(), position);
    EXPECT_EQ(camera.getForwardVector(), looking);
    EXPECT_FALSE(fixture.navigation->hasCameraChanged(false));
  }();
}

TEST_F(ModeManager, InputCancelsATransitionUnlessTheTransitionIgnoresTheDevice) {
  struct Case {
    const char* settings;
    bool canceled;
  };
  // The settings section carries the transition's name and the value the device's name. The same
  // wheel event thus cancels the first transition and leaves the second running.
  for (const Case& c : {Case{"", true}, Case{"[Transition]\nIGNORE_INPUT_DEVICE_0=MOUSE\n", false}}) {
    SCOPED_TRACE(c.settings);
    // Declared ahead of the fixture because the transition may live until the fixture is destroyed
    // and then still writes here.
    ScriptedMode::Counters t;
    NavigationFixture fixture(c.settings);
    auto* transition = new ScriptedMode(&fixture.manager(), "Transition", t, true);
    fixture.manager().startTransition(transition, fixture.manager().getCurrentNavigationMode(),
                                      nullptr);
    fixture.navigation->submitMouseWheelEvent(0, 120);
    fixture.frame();
    EXPECT_EQ(t.destroyed, c.canceled ? 1 : 0);
    // Canceled before its own frame step could run.
    EXPECT_EQ(t.updates, c.canceled ? 0 : 1);
  }
}

TEST_F(ModeManager, ScreenRequestsWaitForTheNextFrame) {
  f.frame();
  f.navigation->flyTo(10, 10, 0.0f, nullptr);
  // A flight to a screen point is held back until a frame runs, whereas a flight to a geographic
  // coordinate switches the mode within the call.
  EXPECT_EQ(m().getQueuedWorkCount(), 1u);
  // Waiting work asks for a redraw, so a host that draws on demand also reaches the frame that
  // carries it out.
  EXPECT_TRUE(m().isRedrawNecessary());
  EXPECT_EQ(current(), "MultiTouchNavigation");
  f.frame();
  EXPECT_EQ(m().getQueuedWorkCount(), 0u);
  EXPECT_EQ(current(), "NM_FLYTO");
}

TEST_F(ModeManager, ScreenPointsWithoutTerrainOnlyTurnOrDoNothing) {
  RecordingCallback callback;
  // No renderer: nothing is hit.
  f.navigation->flyTo(10, 10, 0.0f, &callback);
  f.frame();
  auto* flyTo = dynamic_cast<FlyToNavigationMode*>(m().getCurrentNavigationMode());
  ASSERT_NE(flyTo, nullptr);
  // Without a point on the terrain there is no place to fly to, but the screen point still gives a
  // direction, so the flight only turns the camera.
  EXPECT_TRUE(flyTo->isTurnOnly());
  f.navigation->cancelTransition();
  EXPECT_EQ(callback.canceled, 1);

  m().translateTo(10, 10, &callback);
  f.frame();
  EXPECT_EQ(current(), "MultiTouchNavigation");
  // The one call is the cancellation counted above. A translation that hits nothing starts no mode
  // and leaves the callback unheard.
  EXPECT_EQ(callback.canceled + callback.completed, 1);
}

TEST_F(ModeManager, ScreenPointsUnprojectThroughTheDepthBuffer) {
  FakeDepth depth;
  m().setKorvaneRenderer(&depth);
  bool hit = false;
  const Camera camera = m().getCamera();
  const Vector3<double> p = m().unprojectFromScreen(hit, 512, 384);
  EXPECT_TRUE(hit);
  // The fake depth puts the hit 1000 along the view ray from the camera.
  EXPECT_NEAR((p - (camera.getPosition() + camera.getViewRay(512, 384) * 1000.0)).length(), 0.0,
              1e-6);
  depth.hit = false;
  float nearDistance = 0, farDistance = 0;
  camera.getDistanceRange(nearDistance, farDistance);
  const Vector3<double> far = m().unprojectFromScreen(hit, 512, 384);
  EXPECT_FALSE(hit);
  // Without a hit the point lies on the same ray at the far distance. The ray need not have length
  // 1, so its length is part of the expected value.
  EXPECT_NEAR((far - camera.getPosition()).length(),
              camera.getViewRay(512, 384).length() * double(farDistance), 1e-3);

  depth.hit = true;
  f.navigation->flyTo(512, 384, 0.0f, nullptr);
  f.frame();
  auto* flyTo = dynamic_cast<FlyToNavigationMode*>(m().getCurrentNavigationMode());
  ASSERT_NE(flyTo, nullptr);
  // The same kind of request as without a renderer, but now that a point is hit the flight really
  // travels.
  EXPECT_FALSE(flyTo->isTurnOnly());
}

TEST_F(ModeManager, LookAtTranslatesWhenLookingSteeplyDownAndTurnsOtherwise) {
  FakeDepth depth;
  m().setKorvaneRenderer(&depth);
  struct Case {
    float pitch;
    const char* mode;
  };
  // Pitch counts in radians from straight down: 0.05 is about 3 degrees off the vertical, 0.6
  // about 34.
  for (const Case& c : {Case{0.05f, "translate3D"}, Case{0.6f, "NM_FLYTO"}}) {
    SCOPED_TRACE(c.pitch);
    // Ends the movement left by the previous round, which would otherwise still be running when
    // the camera is placed again.
    m().cancelTransition();
    f.placeCamera(3000.0f, c.pitch);
    EXPECT_NEAR(m().calculatePitch(), c.pitch, 1e-3);
    f.navigation->animateLookAt(512, 384, nullptr);
    f.frame();
    EXPECT_EQ(current(), c.mode);
    // In the translating round the cast gives null and the check is skipped.
    if (auto* flyTo = dynamic_cast<FlyToNavigationMode*>(m().getCurrentNavigationMode())) {
      EXPECT_TRUE(flyTo->isTurnOnly());
    }
  }
}

TEST_F(ModeManager, EveryCancelListenerQueuesItsOwnMoveOnADoubleTap) {
  f.navigation->flyTo(GeodCoordT<float>(47.25f, 11.35f), 800.0f, 1000.0f, nullptr);
  // Supersedes the first flight, whose gesture listener nevertheless stays registered; that is why
  // two flights count below.
  f.navigation->flyTo(GeodCoordT<float>(47.2f, 11.3f), 800.0f, 1000.0f, nullptr);
  // A flick leaves them; the multi-touch mode stopped listening when the
  // flight began: the service's own listener and one per flight remain.
  f.navigation->submitFlickGesture(0, 0, 1, 1);
  EXPECT_EQ(f.navigation->gestureListenerCount(), 3u);
  f.navigation->submitDoubleTapGesture(5, 5);
  // One queued move for each of the three listeners, not one for the gesture.
  EXPECT_EQ(m().getQueuedWorkCount(), 3u);
  // The double tap also removes the flights' listeners, leaving the service's own.
  EXPECT_EQ(f.navigation->gestureListenerCount(), 1u);
}

TEST_F(ModeManager, TheTwoDSwitchLooksStraightDownAndBack) {
  f.navigation->enable2DNavigation(true);
  EXPECT_EQ(current(), "MultiTouchNavigation2D");
  EXPECT_TRUE(m().is2DWorld());
  const Camera& camera = m().getCamera();
  // Forward runs against the surface normal, so a dot product near -1 means looking straight down.
  EXPECT_LT(camera.getForwardVector().dot(normalAt(camera.getPosition())), -0.999);
  EXPECT_EQ(f.navigation->getCurrentNavigationMode(), NavigationAPI::MultiTouch2D);
  const Vector3<double> before = camera.getPosition();
  // Switching on what is already on must not place the camera anew.
  f.navigation->enable2DNavigation(true);
  EXPECT_EQ(m().getCamera().getPosition(), before);

  f.navigation->enable2DNavigation(false);
  EXPECT_EQ(current(), "MultiTouchNavigation");
  EXPECT_FALSE(m().is2DWorld());
  const Camera& back = m().getCamera();
  // Back in 3D, up and forward must again be perpendicular, as a valid camera frame needs.
  EXPECT_NEAR(back.getUpVector().dot(back.getForwardVector()), 0.0, 1e-9);
  double height = 0;
  m().getDatum().toGeodetic(back.getPosition(), height);
  // In 2D the camera is kept clear of the sphere only and may be lower than the 500 m terrain, so
  // the way back has to leave it above the ground.
  EXPECT_GT(height, 500.0);
}

TEST_F(ModeManager, FollowingTheUserKeepsItsModeAndCameraOnTheTwoDSwitch) {
  ASSERT_TRUE(f.navigation->switchNavigationMode(NavigationAPI::FollowUser));
  const Vector3<double> before = m().getCamera().getPosition();
  f.navigation->enable2DNavigation(true);
  EXPECT_EQ(current(), "FollowUserNavigation");
  EXPECT_EQ(m().getCamera().getPosition(), before);
  // The switch still takes effect for the world; just the mode and the pose are left alone.
  EXPECT_TRUE(m().is2DWorld());
}

TEST_F(ModeManager, CollisionKeepsTheCameraAboveTheGround) {
  struct Case {
    bool twoD;
    double height, expected;
  };
  // 100 m above the 500 m ground in 3D; 100 m above the sphere in 2D.
  for (const Case& c : {Case{false, 550.0, 600.0}, Case{false, 700.0, 700.0},
                        Case{true, 50.0, 100.0}, Case{true, 550.0, 550.0}}) {
    SCOPED_TRACE(testing::Message() << c.twoD << " " << c.height);
    NavigationFixture fixture;
    fixture.placeCamera();
    fixture.navigation->enable2DNavigation(c.twoD);
    NavigationModeManager& manager = fixture.manager();
    Vector3<double> p = manager.getDatum().toCartesian(GeodCoordT<double>(kCentre), c.height);
    // Looking straight down with north as up gives a perpendicular pair to start from.
    Vector3<double> d = -p.normalized();
    Vector3<double> u = manager.getDatum().getNorthVector(GeodCoordT<double>(kCentre));
    // The result says whether the position was corrected: 550 is raised to 600 and returns true,
    // 700 stays and returns false. In 2D, 550 also stays, although it is just 50 m above the
    // terrain.
    EXPECT_EQ(manager.handleCollision(p, d, u), c.height != c.expected);
    double h = 0;
    manager.getDatum().toGeodetic(p, h);
    EXPECT_NEAR(h, c.expected, 1e-3);
  }
}

TEST_F(ModeManager, TheBenchmarkModeStartsEvenWithoutAReadablePath) {
  EXPECT_FALSE(m().setNavigationMode("NM_BENCHMARK", false, false));
  f.ini().setString("BENCHMARK/BENCHMARK_PATH", (f.env.dir() / "missing.path").string());
  // Once a path is configured the call succeeds, but the missing file leaves nothing to play and
  // the multi-touch mode is the current one. The return value thus does not tell which mode runs.
  EXPECT_TRUE(m().setNavigationMode("NM_BENCHMARK", false, false));
  EXPECT_EQ(current(), "MultiTouchNavigation");
}

TEST_F(ModeManager, RegistryKeepsIndicesAfterRemoval) {
  ScriptedMode::Counters &a = counters(), &b = counters(), &c = counters();
  add("A", a);
  add("B", b);
  add("C", c);
  // The middle one of the three is made current, so its removal tests both a gap in the registry
  // and the loss of the running mode.
  m().setNavigationMode("B", false, false);
  m().unregisterNavigationMode("B");
  // A running mode is disabled before it is deleted, and no other mode takes its place.
  EXPECT_EQ(b.disabled, 1);
  EXPECT_EQ(b.destroyed, 1);
  EXPECT_EQ(m().getCurrentNavigationMode(), nullptr);
  // C was registered after the removed mode, so a name lookup that kept an outdated position would
  // miss it or find another mode.
  ASSERT_NE(m().getNavigationMode("C"), nullptr);
  EXPECT_EQ(m().getNavigationMode("C")->getName(), "C");
  EXPECT_EQ(m().getNavigationMode("A")->getName(), "A");
}

TEST_F(ModeManager, TheClockHandedInIsTheOneTheModesAndTheMouseRead) {
  auto* mode = add("A", counters());
  f.frame();
  // The clock is moved by hand with no frame in between, so the 100 ms count from the last redraw.
  clockMs() += 100.0f;
  EXPECT_EQ(m().getClockTime(), clockMs());
  EXPECT_EQ(m().getTimeSinceRedraw(), 100.0f);
  // Modes get their frame time in seconds, while the clock and the time since the redraw are in
  // milliseconds.
  EXPECT_DOUBLE_EQ(mode->getFrameTime(), 0.1);
  f.navigation->submitMouseButtonEvent(10, 10, NavigationAPI::LeftButton, NavigationAPI::ButtonDown);
  auto& mouse = f.navigation->getMouseDevice();
  EXPECT_EQ(mouse.getPressTime(0), clockMs());
  // A held button's time follows the clock frame by frame.
  f.frame(40.0f);
  // The clock has moved on by 40 ms since the press, so a time stamped once at the press would no
  // longer match.
  EXPECT_EQ(mouse.getPressTime(0), clockMs());
}
