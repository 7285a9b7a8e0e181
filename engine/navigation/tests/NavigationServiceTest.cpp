// The navigation service: user position, heading and track, listener lists,
// display orientation and resolution, and the redraw flag.

#include "engine/geodata/geo/LineString.h"
#include "engine/navigation/NavigationListeners.h"
#include "engine/navigation/NavigationPath.h"
#include "engine/navigation/UserTrackRecorder.h"
#include "engine/navigation/input/MouseInputDevice.h"
#include "engine/navigation/tests/NavigationFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace navtest;

namespace {

// Gives the tests a service whose camera already looks at the ground. Because f belongs to the
// test object, it outlives the listeners and callbacks that are locals of a test body; listeners
// are therefore unregistered before a test ends.
struct NavigationService : ::testing::Test {
  NavigationService() { f.placeCamera(); }
  NavigationFixture f;
  NavigationModeNavigation& nav() { return *f.navigation; }
};

// Counts gestures and, if asked, unregisters itself from inside the drag callback. With leave set
// the navigation pointer must not be null, as it is used unchecked.
struct CountingGestures : MultiTouchGestureListener {
  explicit CountingGestures(NavigationModeNavigation* n = nullptr, bool leave = false)
      : navigation(n), leaveOnDrag(leave) {}
  void onDragGesture(int, int, int, int) override {
    ++drags;
    if (leaveOnDrag)
      navigation->unregisterMultiTouchGestureListener(this);
  }
  void onSingleTapGesture(int, int) override { ++taps; }
  NavigationModeNavigation* navigation;
  bool leaveOnDrag;
  int drags = 0, taps = 0;
};

// Keeps the headings in the order in which they arrive; the other callbacks exist only to satisfy
// the interface.
struct Headings : UserAttitudeListener {
  void onAttitudeUpdateEnabled() override {}
  void onAttitudeUpdateDisabled() override {}
  void onUpdateHeading(float h) override { seen.push_back(h); }
  void onUpdatePitch(float) override {}
  void onUpdateRoll(float) override {}
  std::vector<float> seen;
};

// Positions along a meridian, 10 m apart: a straight line.
void walk(NavigationModeNavigation& nav, int from, int count) {
  // The index goes straight into the latitude, so a later call starting where the last one ended
  // continues the same line. A step of 9e-5 degrees is about 10 m.
  for (int i = from; i < from + count; ++i)
    nav.setUserPosition(47.1 + i * 9e-5, 11.3, 600.0);
}

// Returns the vertices by value: a snapshot that later positions do not change, unlike the live
// track object.
std::vector<Vector3<float>> points(NavigationModeNavigation& nav) {
  return nav.getUserTrack()->toLineStringData().vertices;
}

} // namespace

TEST_F(NavigationService, BeforeAnyPositionTheUserIsNowhere) {
  // Latitude 91 and longitude 181 lie just outside the valid ranges, so this answer cannot be
  // confused with a real place. The heading uses -1 in the same way.
  EXPECT_EQ(nav().getUserPosition(), GeodCoordT<double>(91, 181));
  EXPECT_EQ(nav().getUserHeading(), -1.0f);
  RecordingCallback callback;
  // Without a position the request is dropped: the callback hears neither completion nor
  // cancellation, and the mode stays as it was even after several frames.
  nav().flyToUserPosition(&callback);
  nav().jumpToUserPosition();
  for (int i = 0; i < 5; ++i)
    f.frame();
  EXPECT_EQ(callback.completed + callback.canceled, 0);
  EXPECT_EQ(f.manager().getNavigationModeName(), "MultiTouchNavigation");
}

TEST_F(NavigationService, UserPositionsTakeTheTerrainHeightInsideTheMap) {
  struct Case {
    double lat, lon, height, stored;
  };
  // The first place lies on the test ground, so the given 900 is replaced by the terrain's 500.
  // The second is far outside the map, where no terrain height applies and 900 is kept.
  for (const Case& c : {Case{47.2, 11.3, 900.0, 500.0}, Case{10.0, 10.0, 900.0, 900.0}}) {
    nav().setUserPosition(c.lat, c.lon, c.height);
    // Positions pass through single precision, so the exact comparison needs the expected value
    // rounded the same way.
    EXPECT_EQ(nav().getUserPosition(), GeodCoordT<double>(double(float(c.lat)), double(float(c.lon))));
    EXPECT_NEAR(nav().getUserPositionHeight(), c.stored, 1e-3);
  }
  EXPECT_TRUE(nav().isValidUserPosition(47.2, 11.3));
  EXPECT_TRUE(nav().isValidUserPosition(47.2, 11.3, 700.0));
}

TEST_F(NavigationService, FlyingToTheUserHeadsForItsPosition) {
  nav().setUserPosition(47.25, 11.35, 0.0);
  RecordingCallback callback;
  nav().flyToUserPosition(&callback);
  // While the flight is under way the service reports OtherMode, because the transition is not one
  // of the modes a caller can choose.
  EXPECT_EQ(nav().getCurrentNavigationMode(), NavigationAPI::OtherMode);
  // The flight moves only with the frames. The limit of 400 frames, 16 seconds on the test's
  // clock, keeps a flight that never ends from hanging the test.
  for (int i = 0; i < 400 && callback.completed == 0; ++i)
    f.frame();
  EXPECT_EQ(callback.completed, 1);

  nav().setUserPosition(47.2, 11.3, 0.0);
  nav().jumpToUserPosition();
  const Vector3<double> ground =
      f.manager().getDatum().toCartesian(GeodCoordT<double>(47.2f, 11.3f), double(kGround));
  // A jump needs no frame. It leaves the camera 1000 m from the user's point on the ground,
  // measured in a straight line.
  EXPECT_NEAR((nav().getCamera().getPosition() - ground).length(), 1000.0, 1.0);
}

TEST_F(NavigationService, HeadingsReachTheAttitudeListeners) {
  Headings headings;
  nav().registerUserAttitudeListener(&headings);
  nav().setUserHeading(1.5f);
  nav().setUserHeading(0.25f);
  EXPECT_EQ(nav().getUserHeading(), 0.25f);
  EXPECT_EQ(headings.seen, (std::vector<float>{1.5f, 0.25f}));
  // After this the listener must hear nothing more, so the heading 2.0 does not show in its list.
  nav().unregisterUserAttitudeListener(&headings);
  nav().setUserHeading(2.0f);
  EXPECT_EQ(headings.seen.size(), 2u);
}

TEST_F(NavigationService, GestureListenersMayLeaveDuringTheirOwnCallback) {
  // The leaving listener is registered first, so its removal happens while the list is being
  // walked. The other one must still be reached in that same round, hence 2 drags against 1.
  CountingGestures leaving(f.navigation.get(), true), staying;
  nav().registerMultiTouchGestureListener(&leaving);
  nav().registerMultiTouchGestureListener(&staying);
  nav().submitDragGesture(0, 0, 1, 1);
  nav().submitDragGesture(0, 0, 1, 1);
  EXPECT_EQ(leaving.drags, 1);
  EXPECT_EQ(staying.drags, 2);
  nav().unregisterMultiTouchGestureListener(&staying);
}

TEST_F(NavigationService, ListenersRegisteredTwiceHearTwiceUntilUnregisteredTwice) {
  CountingGestures twice;
  // Registrations are not merged: two of them give two calls per tap, and one removal takes away
  // just one. The counts run 2, then 2 + 1 = 3, then stay at 3.
  nav().registerMultiTouchGestureListener(&twice);
  nav().registerMultiTouchGestureListener(&twice);
  nav().submitSingleTapGesture(1, 1);
  EXPECT_EQ(twice.taps, 2);
  nav().unregisterMultiTouchGestureListener(&twice);
  nav().submitSingleTapGesture(1, 1);
  EXPECT_EQ(twice.taps, 3);
  nav().unregisterMultiTouchGestureListener(&twice);
  // The capture starts only now, so the single message it counts belongs to the one removal too
  // many, which must be reported and otherwise do no harm.
  testsupport::LogCapture log;
  nav().unregisterMultiTouchGestureListener(&twice);
  EXPECT_EQ(log.count("because it was not previously registered."), 1u);
  nav().submitSingleTapGesture(1, 1);
  EXPECT_EQ(twice.taps, 3);
}

TEST_F(NavigationService, TheTrackKeepsTheEndsOfAStraightWalk) {
  nav().enableUserTracking(true);
  EXPECT_TRUE(nav().isUserTrackingEnabled());
  // Up to 49 points the track is kept as it came; the fiftieth sets off the simplification, which
  // reduces a straight walk to its two ends.
  walk(nav(), 0, 49);
  EXPECT_EQ(points(nav()).size(), 49u);
  walk(nav(), 49, 1);
  std::vector<Vector3<float>> track = points(nav());
  ASSERT_EQ(track.size(), 2u);
  EXPECT_FLOAT_EQ(track[0].y, float(47.1));
  EXPECT_FLOAT_EQ(track[1].y, float(47.1 + 49 * 9e-5));
  EXPECT_FLOAT_EQ(track[0].x, 11.3f);
  EXPECT_FLOAT_EQ(track[0].z, kGround); // inside the map: the terrain height

  // The next 50 are simplified with the last kept point; the first point,
  // outside that stretch, stays.
  walk(nav(), 50, 50);
  track = points(nav());
  // Three points remain: number 0 from before, number 49 as the start of the new stretch, and
  // number 99 as its end.
  ASSERT_EQ(track.size(), 3u);
  EXPECT_FLOAT_EQ(track[1].y, float(47.1 + 49 * 9e-5));
  EXPECT_FLOAT_EQ(track[2].y, float(47.1 + 99 * 9e-5));
}

TEST_F(NavigationService, SimplifyingKeepsTheCornersOfTheNewestStretch) {
  nav().enableUserTracking(true);
  // The walk goes north for i up to 24 and then turns east, both in steps of about 10 m. Point 24
  // is the corner, so the fiftieth position leaves the start, the corner and the end.
  for (int i = 0; i < 50; ++i)
    nav().setUserPosition(47.1 + (i < 25 ? i : 24) * 9e-5, 11.3 + (i < 25 ? 0 : i - 24) * 1.3e-4,
                          0.0);
  const std::vector<Vector3<float>> track = points(nav());
  ASSERT_EQ(track.size(), 3u);
  EXPECT_FLOAT_EQ(track[1].y, float(47.1 + 24 * 9e-5));
  EXPECT_FLOAT_EQ(track[1].x, 11.3f);
}

TEST_F(NavigationService, TrackingSwitchedOnAgainKeepsOrRestartsTheTrack) {
  // The track object can be had before tracking is on. The test holds on to this one pointer to
  // show that clearing and refilling happen in place.
  std::shared_ptr<ResidentLineString3<float>> track = nav().getUserTrack();
  walk(nav(), 0, 3);
  EXPECT_EQ(track->getVertexCount(), 0u); // not tracking
  nav().enableUserTracking(true);
  walk(nav(), 0, 3);
  // Switching on what is already on changes nothing, so the 3 points stay. Only the step from off
  // to on starts afresh, as seen further down.
  nav().enableUserTracking(true);
  EXPECT_EQ(track->getVertexCount(), 3u);
  nav().enableUserTracking(false);
  EXPECT_FALSE(nav().isUserTrackingEnabled());
  walk(nav(), 3, 2);
  EXPECT_EQ(track->getVertexCount(), 3u);
  nav().enableUserTracking(true);
  EXPECT_EQ(track->getVertexCount(), 0u);
  // The same object throughout: holders see later points.
  walk(nav(), 0, 1);
  EXPECT_EQ(nav().getUserTrack(), track);
  EXPECT_EQ(track->getVertexCount(), 1u);
  EXPECT_EQ(track->getSRS(), "+proj=longlat +datum=wgs84 +ellps=wgs84");
}

TEST_F(NavigationService, TheUsersViewFollowsEveryChangeAndIsReadWithoutTheServicesLock) {
  // The view and the separate getters must agree after each change, so this is repeated after
  // position, heading and tracking have been set.
  const auto same = [&](const NavigationAPI::UserView& view) {
    EXPECT_EQ(view.position, nav().getUserPosition());
    EXPECT_EQ(view.height, nav().getUserPositionHeight());
    EXPECT_EQ(view.heading, nav().getUserHeading());
    EXPECT_EQ(view.tracking, nav().isUserTrackingEnabled());
    EXPECT_EQ(view.track, nav().getUserTrack());
  };
  same(*nav().getUserView());
  nav().setUserPosition(47.2, 11.3, 900.0);
  EXPECT_NEAR(nav().getUserView()->height, kGround, 1e-3) << "the terrain's height, as the getters answer";
  same(*nav().getUserView());
  nav().setUserHeading(1.25f);
  same(*nav().getUserView());
  nav().enableUserTracking(true);
  same(*nav().getUserView());
  // The track in a view is a shared pointer to the live object, so points added later show up
  // through an old view, while its position and heading are values fixed when it was made.
  const std::shared_ptr<const NavigationAPI::UserView> before = nav().getUserView();
  walk(nav(), 0, 2);
  EXPECT_EQ(before->track->getVertexCount(), 2u) << "the live track, as drawn";
  EXPECT_EQ(before->heading, 1.25f) << "a view once taken does not change under its reader";
  nav().enableUserTracking(false);
  same(*nav().getUserView());

  // Another thread holds the service's lock: the view is read all the same.
  std::atomic<bool> held{false}, release{false}, read{false};
  // The lock has to be held by another thread. The mutex is recursive, so a test holding it itself
  // could not tell whether a read on the same thread takes it too.
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> lock(nav().getMutex());
    held = true;
    // Holds on until released, but for no more than about 10 seconds, so that a failing test still
    // ends.
    for (int i = 0; i < 2000 && !release; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  // The read must not start before the lock is really held, or it would prove nothing.
  while (!held)
    std::this_thread::yield();
  // Reading on a thread of its own keeps the test running even if the read should block.
  std::thread reader([&] {
    nav().getUserView();
    read = true;
  });
  for (int i = 0; i < 400 && !read; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Recorded before the release: afterwards a blocked reader could still finish and make the
  // result look good.
  const bool readWhileHeld = read;
  release = true;
  // Both threads are joined before the result is checked, because destroying a thread that is
  // still joinable ends the program.
  holder.join();
  reader.join();
  EXPECT_TRUE(readWhileHeld);
}

TEST_F(NavigationService, TheRedrawFlagIsClearedOnlyByAResettingQuestion) {
  // Settle: the frame clears the manager's requests, the mode its own.
  f.frame();
  // Earlier requests may need more than one question to drain, so it is repeated until the answer
  // is no.
  while (nav().hasCameraChanged(true)) {
  }
  EXPECT_FALSE(nav().hasCameraChanged(true));
  // Setting the same camera again still counts as a change. The two questions with false leave the
  // flag standing; the one with true reads it and clears it.
  nav().setCamera(nav().getCamera());
  EXPECT_TRUE(nav().hasCameraChanged(false));
  EXPECT_TRUE(nav().hasCameraChanged(false));
  EXPECT_TRUE(nav().hasCameraChanged(true));
  f.frame();
  EXPECT_FALSE(nav().hasCameraChanged(true));
  // A waiting screen request asks for a frame.
  nav().flyTo(5, 5, 0.0f, nullptr);
  EXPECT_TRUE(nav().hasCameraChanged(true));
}

TEST_F(NavigationService, TheDisplayOrientationTurnsTheCamera) {
  struct Case {
    int orientation;
    const char* log;
    double rotation;
  };
  // The rotations are in radians, a quarter turn to either side for 0 and 1 and a half turn for 3.
  // A value outside the known ones, such as 7, gives no rotation. Only 2 is logged as Portrait.
  const Case cases[] = {{0, "Landscape", -1.5707963267948966},
                        {1, "Landscape", 1.5707963267948966},
                        {2, "Portrait", 0.0},
                        {3, "Landscape", 3.141592653589793},
                        {7, "Landscape", 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    testsupport::LogCapture log;
    nav().onOrientationChange(c.orientation);
    EXPECT_EQ(log.count(std::string("Orientation changed to ") + c.log), 1u);
    EXPECT_DOUBLE_EQ(nav().getCamera().getDeviceRotation(), c.rotation);
  }
  // A camera from outside gets the display's rotation (upright here).
  Camera camera = nav().getCamera();
  // The rotation of 1.0 must not survive, because the service puts in the display's own when it
  // takes over a camera.
  camera.setDeviceRotation(1.0);
  nav().setCamera(camera);
  EXPECT_EQ(nav().getCamera().getDeviceRotation(), 0.0);
}

TEST_F(NavigationService, ResolutionChangesReachTheCamera) {
  testsupport::LogCapture log;
  // The display tells the service directly, so the camera has the new size at once, without a
  // frame.
  f.display->setResolution(800, 600);
  EXPECT_EQ(log.count("Resolution changed to 800, 600"), 1u);
  int w = 0, h = 0;
  nav().getCamera().getResolution(w, h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
}

TEST_F(NavigationService, ModesSwitchByValue) {
  testsupport::LogCapture log;
  // No mode of this name is registered here, so the switch answers false, logs the name it looked
  // for and leaves the mode alone.
  EXPECT_FALSE(nav().switchNavigationMode(NavigationAPI::Helicopter));
  EXPECT_EQ(log.count("Unknown control Mode 'NM_HELICOPTER'. Mode not changed."), 1u);
  // OtherMode is only an answer, for modes without a value of their own, and 0 is no listed mode;
  // neither can be switched to.
  EXPECT_FALSE(nav().switchNavigationMode(NavigationAPI::OtherMode));
  EXPECT_FALSE(nav().switchNavigationMode(NavigationAPI::NavigationMode(0)));
  struct Case {
    NavigationAPI::NavigationMode mode;
    const char* name;
  };
  for (const Case& c : {Case{NavigationAPI::MultiTouch2D, "MultiTouchNavigation2D"},
                        Case{NavigationAPI::FollowUser, "FollowUserNavigation"},
                        Case{NavigationAPI::MultiTouch, "MultiTouchNavigation"}}) {
    EXPECT_TRUE(nav().switchNavigationMode(c.mode));
    EXPECT_EQ(nav().getCurrentNavigationMode(), c.mode);
    EXPECT_EQ(f.manager().getNavigationModeName(), c.name);
  }
  // Leaves the default mode first, so that the return to MultiTouch is a real change.
  nav().switchNavigationMode(NavigationAPI::FollowUser);
  EXPECT_TRUE(nav().switchToDefaultNavigationMode());
  EXPECT_EQ(nav().getCurrentNavigationMode(), NavigationAPI::MultiTouch);
}

TEST_F(NavigationService, PathsFromElsewhereAreIgnored) {
  const Vector3<double> before = nav().getCamera().getPosition();
  // A bare base object, not made by the service's builder. It cannot be evaluated, so following it
  // answers false, and applying it, or null, leaves the camera exactly where it was.
  auto path = std::make_shared<NavigationPath>();
  EXPECT_FALSE(nav().followPath(path));
  nav().applyPath(path, 0.5);
  nav().applyPath(nullptr, 0.5);
  EXPECT_EQ(nav().getCamera().getPosition(), before);
}

TEST(NavigationServiceOwnership, APathBuilderNeedsASharedService) {
  NavigationFixture f;
  // The fixture makes its service with make_shared, so it can give the builder a weak pointer to
  // itself.
  EXPECT_NO_THROW(f.navigation->createPathBuilder());
  // A service not held by a shared pointer has no weak self to hand out.
  auto plain = std::make_unique<NavigationModeNavigation>(
      f.configuration, f.display, f.geography, std::make_shared<FakeGeoProcessing>(), f.collision,
      f.settings);
  EXPECT_THROW(plain->createPathBuilder(), std::bad_weak_ptr);
}

TEST_F(NavigationService, TheVirtualUserIsTheCamera) {
  nav().setCamera(GeodCoordT<float>(47.2f, 11.3f), 2500.0f, 0.0f, 1.0f);
  // No user position was set here: the virtual user's place is worked out from the camera itself.
  const GeodCoordT<double> where = nav().getVirtualUserPosition();
  EXPECT_NEAR(where.lat, 47.2, 1e-5);
  EXPECT_NEAR(where.lon, 11.3, 1e-5);
  // The pose went through single precision on its way in.
  EXPECT_NEAR(nav().getVirtualUserPositionHeight(), 2500.0, 0.5);
}

TEST_F(NavigationService, FieldOfViewIsTheCameras) {
  nav().setFOV(45.0f);
  // The value is read back both through the service and from the camera, as there must be one
  // field of view and not two copies.
  EXPECT_EQ(nav().getFOV(), 45.0f);
  EXPECT_EQ(nav().getCamera().getFoV(), 45.0);
}

TEST_F(NavigationService, MouseEventsReachTheDevice) {
  nav().submitMouseButtonEvent(0, 0, NavigationAPI::LeftButton, NavigationAPI::ButtonDown);
  nav().submitMouseMoveEvent(3, 0, 0, 0, 0);
  // The device is read directly, past the service's own methods, so the test takes the service's
  // lock itself. No frame may run before this, because the sums return to zero between frames.
  std::lock_guard<std::recursive_mutex> lock(nav().getMutex());
  EXPECT_TRUE(nav().getMouseDevice().isButtonHeld(0));
  EXPECT_EQ(nav().getMouseDevice().getState().axes[0], 3.0f);
}

TEST_F(NavigationService, DoubleTapsFlyOrMoveThere) {
  // The tap only queues work; the mode changes in the next frame, when the queue is run. The count
  // is read under the lock, which is given up before that frame.
  nav().submitDoubleTapGesture(10, 10);
  {
    std::lock_guard<std::recursive_mutex> lock(nav().getMutex());
    EXPECT_EQ(f.manager().getQueuedWorkCount(), 1u);
  }
  f.frame();
  EXPECT_EQ(f.manager().getNavigationModeName(), "NM_FLYTO");
  // Ends the flight first, so that the switch to 2D starts from a settled mode.
  nav().cancelTransition();
  // In 2D the tap moves without a depth hit: nothing happens.
  nav().enable2DNavigation(true);
  nav().submitDoubleTapGesture(10, 10);
  f.frame();
  // The mode's name shows that the second tap did not start a flight.
  EXPECT_EQ(f.manager().getNavigationModeName(), "MultiTouchNavigation2D");
}
