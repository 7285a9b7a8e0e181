// The interface thread and the render thread use the service at once: the
// frame must never see a camera half changed by a request, and the live user
// track must be readable while positions arrive. Run under ThreadSanitizer
// these also prove the absence of data races.

#include "engine/geodata/geo/LineString.h"
#include "engine/navigation/NavigationCameraView.h"
#include "engine/navigation/UserTrackRecorder.h"
#include "engine/navigation/tests/NavigationFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace navtest;

namespace {

// Real time here: the render thread's frames must advance the flights.
struct Threads : ::testing::Test {
  Threads() { f.placeCamera(); }
  NavigationFixture f{"", NavigationHost::Clock()};
};

bool steadyFor(std::chrono::milliseconds span, const std::atomic<bool>& failed) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end)
    if (failed)
      return false;
  return true;
}

// Two poses that differ in position and view, set in turn by the interface
// thread while `frame` reads cameras on the render thread: false once one
// is neither, as a torn copy would be.
bool framesSeeOnlyWholeCameras(NavigationFixture& f, const std::function<Camera()>& frame) {
  Camera a = f.navigation->getCamera();
  f.navigation->setCamera(GeodCoordT<float>(47.3f, 11.1f), 4000.0f, 1.0f, 0.5f);
  Camera b = f.navigation->getCamera();
  const Vector3<double> aPos = a.getPosition(), bPos = b.getPosition();
  const Vector3<double> aFwd = a.getForwardVector(), bFwd = b.getForwardVector();
  std::atomic<bool> stop{false}, failed{false};
  std::thread render([&] {
    while (!stop) {
      const Camera seen = frame();
      const bool isA = seen.getPosition() == aPos && seen.getForwardVector() == aFwd;
      const bool isB = seen.getPosition() == bPos && seen.getForwardVector() == bFwd;
      if (!isA && !isB)
        failed = true;
    }
  });
  std::thread gui([&] {
    for (int i = 0; !stop; ++i)
      f.navigation->setCamera(i % 2 ? a : b);
  });
  steadyFor(std::chrono::milliseconds(500), failed);
  stop = true;
  render.join();
  gui.join();
  return !failed.load();
}

} // namespace

TEST_F(Threads, FramesRunWhileTheInterfaceFliesAndReportsPositions) {
  FakeDepth depth;
  {
    std::lock_guard<std::recursive_mutex> lock(f.navigation->getMutex());
    f.manager().setKorvaneRenderer(&depth);
  }
  f.navigation->enableUserTracking(true);
  std::atomic<bool> stop{false};
  std::atomic<long> frames{0}, requests{0};
  std::size_t longestTrack = 0;
  // A fly-to keeps its caller's callback until it ends, which may be in the
  // render thread's last frame: the callback outlives both threads.
  RecordingCallback callback;

  std::thread render([&] {
    while (!stop) {
      f.navigation->updateCamera();
      const Camera camera = f.navigation->getCamera();
      (void)camera.getViewProjectionMatrix();
      f.navigation->hasCameraChanged(true);
      (void)f.navigation->getHeading();
      if (f.navigation->isUserTrackingEnabled()) {
        std::shared_ptr<ResidentLineString3<float>> track = f.navigation->getUserTrack();
        const LineStringData3<float> data = track->toLineStringData();
        longestTrack = std::max(longestTrack, data.vertices.size());
        if (track->getVertexCount() > 0)
          (void)track->getVertex(0);
      }
      ++frames;
    }
  });
  std::thread gui([&] {
    int i = 0;
    while (!stop) {
      switch (i % 11) {
      case 0: f.navigation->flyTo(100 + i % 50, 200, 0.0f, nullptr); break;
      case 1: f.navigation->setUserPosition(47.1 + (i % 500) * 1e-4, 11.3 + (i % 7) * 1e-4, 0.0); break;
      case 2: f.navigation->flyTo(GeodCoordT<float>(47.2f, 11.3f), 800.0f, 900.0f, &callback); break;
      case 3: f.navigation->submitDragGesture(0, 0, 3, 4); break;
      case 4: f.navigation->setHeading(float(i % 6)); break;
      case 5: f.navigation->submitPinchZoomGesture(0, 0, 0, 0, 0, 0, 0, 0, (i & 1) ? 1.2f : 0.8f); break;
      case 6: f.navigation->submitTwoFingerRotateGesture(0, 0, 0.0f, 0.1f); break;
      case 7: f.navigation->switchNavigationMode((i & 1) ? NavigationAPI::FollowUser
                                                         : NavigationAPI::MultiTouch); break;
      case 8: f.navigation->submitMouseButtonEvent(5, 5, NavigationAPI::LeftButton,
                                                   (i & 1) ? NavigationAPI::ButtonDown
                                                           : NavigationAPI::ButtonUp);
              f.navigation->submitMouseMoveEvent(i % 40, 7, 0, 0, 0); break;
      case 9: f.navigation->setPitch(0.3f + float(i % 5) * 0.2f); break;
      default: f.navigation->animateLookAt(300, 300, nullptr); break;
      }
      ++i;
      ++requests;
    }
  });
  std::atomic<bool> failed{false};
  steadyFor(std::chrono::seconds(2), failed);
  stop = true;
  render.join();
  gui.join();
  EXPECT_GT(frames.load(), 0);
  EXPECT_GT(requests.load(), 0);
  EXPECT_GT(longestTrack, 0u);
  std::lock_guard<std::recursive_mutex> lock(f.navigation->getMutex());
  // A fly-to still under way reports to the callback before it goes.
  f.manager().cancelTransition();
  f.manager().setKorvaneRenderer(nullptr);
}

TEST_F(Threads, AFrameSeesOnlyWholeCameras) {
  EXPECT_TRUE(framesSeeOnlyWholeCameras(f, [&] {
    f.navigation->updateCamera();
    return f.navigation->getCamera();
  }));
}

TEST_F(Threads, TheFramesCameraViewIsWholeAndReadWhileTheLockIsHeld) {
  f.navigation->setCamera(GeodCoordT<float>(47.2f, 11.2f), 3000.0f, 0.5f, 0.7f);
  // What the frame reads is what the locked getters answer.
  const std::shared_ptr<const NavigationCameraView> view = f.navigation->getCameraView();
  EXPECT_EQ(view->camera().getPosition(), f.navigation->getCamera().getPosition());
  EXPECT_EQ(view->heading(), f.navigation->getHeading());
  EXPECT_TRUE(f.navigation->takeCameraChange()) << "set since the last question";
  // Taken, as hasCameraChanged(true) takes it: what is left is only a
  // mode's or device's wish for frames, which both answer alike.
  const bool wished = f.navigation->takeCameraChange();
  EXPECT_EQ(f.navigation->hasCameraChanged(false), wished);

  EXPECT_TRUE(framesSeeOnlyWholeCameras(f, [&] {
    const Camera seen = f.navigation->getCameraView()->camera();
    f.navigation->takeCameraChange();
    return seen;
  }));

  // Another thread holds the service's lock: the frame's reads do not wait.
  std::atomic<bool> held{false}, release{false}, read{false};
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> lock(f.navigation->getMutex());
    held = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!release && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held)
    std::this_thread::yield();
  std::thread frame([&] {
    (void)f.navigation->getCameraView()->camera();
    (void)f.navigation->getCameraView()->heading();
    f.navigation->takeCameraChange();
    read = true;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!read && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(read.load()) << "the frame's reads waited for the navigation lock";
  release = true;
  holder.join();
  frame.join();
}
