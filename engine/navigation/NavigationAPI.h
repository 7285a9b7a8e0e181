#pragma once
// The navigation service: the one owner of a dataset's camera. The viewer
// advances and reads the camera once per frame on the render thread; the
// interface moves it from the GUI thread with gestures, fly-to requests,
// heading and pitch, and the user's GPS position.
//
// Threads: every operation may be called from either thread. The service
// serialises them with one lock, so a frame never sees a camera that a
// request from the interface has half changed. Screen-point requests read
// the depth buffer and therefore run at the start of the next updateCamera.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"

#include <memory>
#include <vector>

class Camera;
class NavigationCameraView;
class NavigationPath;
class NavigationPathBuilder;
template <typename T> class ResidentLineString3;

// The completion callback of an animated move, owned by the caller. Exactly
// one of the two operations is called once when the move ends.
class StatusCallback {
public:
  virtual ~StatusCallback() = default;
  virtual void onCompleted() = 0;
  virtual void onCanceled() = 0;
};

class NavigationAPI {
public:
  // The user's side of the view as one frame draws it: position, heading
  // and the tracking line, taken together.
  struct UserView {
    GeodCoordT<double> position{91.0, 181.0};
    double height = 0.0;
    // The height is the ground's under the position (read from the height
    // field when the position came), not the one the position came with.
    bool onGround = false;
    float heading = -1.0f;
    bool tracking = false;
    std::shared_ptr<ResidentLineString3<float>> track;
  };
  enum NavigationMode : int {
    MultiTouch = 1,
    Helicopter = 2,
    MultiTouch2D = 3,
    FollowUser = 4,
    OtherMode = 5
  };
  // Buttons 0 to 2; other values are ignored by the mouse device.
  enum MouseButton : int { LeftButton = 0, MiddleButton = 1, RightButton = 2 };
  // 0 and 1 press, 2 releases.
  enum MouseButtonEvent : int { ButtonDown = 0, ButtonDoubleClick = 1, ButtonUp = 2 };
  // One finger of a multi-touch event; passed through unread.
  struct MultiTouchFingerState {
    unsigned id = 0;
    float x = 0.0f;
    float y = 0.0f;
    int phase = 0;
  };

  // Copies the camera; the display's device rotation is applied to it.
  virtual void setCamera(const Camera& camera) = 0;
  // A consistent copy of the camera, private to the calling thread: it
  // stays valid until the same thread calls getCamera again.
  virtual Camera& getCamera() = 0;
  // Runs queued screen-point requests and advances the current mode.
  virtual bool updateCamera() = 0;
  virtual bool hasCameraChanged(bool reset) = 0;
  // The camera, its heading and whether frames are wanted, as one view the
  // service publishes (NavigationCameraView.h); a frame reads it and takes
  // the change flag without the service's lock. These defaults ask the
  // locked getters, for services that publish nothing.
  virtual std::shared_ptr<const NavigationCameraView> getCameraView();
  // hasCameraChanged(true).
  virtual bool takeCameraChange();
  virtual float getFOV() = 0;
  virtual void setFOV(float degrees) = 0;
  virtual void enable2DNavigation(bool on) = 0;
  virtual std::shared_ptr<NavigationPathBuilder> createPathBuilder() = 0;
  virtual void cancelTransition() = 0;
  virtual bool switchToDefaultNavigationMode() = 0;
  virtual bool switchNavigationMode(NavigationMode mode) = 0;
  virtual bool followPath(const std::shared_ptr<NavigationPath>& path) = 0;
  virtual void applyPath(const std::shared_ptr<NavigationPath>& path, double t) = 0;
  virtual NavigationMode getCurrentNavigationMode() = 0;
  virtual void turnNorth() = 0;
  // Angles in radians: heading clockwise from north in [0, 2 pi), pitch
  // from straight down (0) to the horizon (pi / 2).
  virtual void turnToHeading(float heading) = 0;
  virtual void setHeading(float heading) = 0;
  virtual float getHeading() = 0;
  virtual void setPitch(float pitch) = 0;
  virtual float getPitch() = 0;
  virtual void flyTo(const GeodCoordT<float>& target, float height, float distance,
                     StatusCallback* callback) = 0;
  // The distance argument is unused: screen fly-tos take FLYTO_DISTANCE.
  virtual void flyTo(int x, int y, float distance, StatusCallback* callback) = 0;
  virtual void animateLookAt(int x, int y, StatusCallback* callback) = 0;
  virtual void resetStatusCallback() = 0;
  virtual void setCameraTarget(const GeodCoordT<float>& target, float unused, float distance,
                               float heading, float pitch) = 0;
  virtual void setCamera(const GeodCoordT<float>& position, float height, float heading,
                         float pitch) = 0;
  virtual bool isValidUserPosition(const GeodCoordT<double>& position, double height) = 0;
  virtual bool isValidUserPosition(double lat, double lon, double height) {
    return isValidUserPosition(GeodCoordT<double>(lat, lon), height);
  }
  virtual bool isValidUserPosition(const GeodCoordT<double>& position) = 0;
  virtual bool isValidUserPosition(double lat, double lon) {
    return isValidUserPosition(GeodCoordT<double>(lat, lon));
  }
  // Latitude and longitude pass through single precision on the way.
  virtual void setUserPosition(double lat, double lon, double height) {
    // g++ 12 at -O2 folds this float round trip away unless the floats are
    // volatile.
    const volatile float singleLat = float(lat), singleLon = float(lon);
    setUserPosition(GeodCoordT<double>(double(singleLat), double(singleLon)), height);
  }
  virtual void setUserPosition(const GeodCoordT<double>& position, double height) = 0;
  virtual void setUserHeading(float heading) = 0;
  virtual GeodCoordT<double> getUserPosition() = 0;
  virtual double getUserPositionHeight() = 0;
  virtual float getUserHeading() = 0;
  virtual GeodCoordT<double> getVirtualUserPosition() = 0;
  virtual double getVirtualUserPositionHeight() = 0;
  virtual void flyToUserPosition(StatusCallback* callback) {
    const GeodCoordT<double> position = getUserPosition();
    if (isValidUserPosition(position, getUserPositionHeight()))
      flyTo(GeodCoordT<float>(position), 1000.0f, 1000.0f, callback);
  }
  virtual void jumpToUserPosition() {
    const GeodCoordT<double> position = getUserPosition();
    if (isValidUserPosition(position, getUserPositionHeight()))
      setCameraTarget(GeodCoordT<float>(position), 1000.0f, 1000.0f, getHeading(), getPitch());
  }
  virtual void enableUserTracking(bool on) = 0;
  virtual bool isUserTrackingEnabled() = 0;
  // Shared and live: later points appear in it. Its LineString3 readers
  // lock the track; see UserTrackRecorder.h.
  virtual std::shared_ptr<ResidentLineString3<float>> getUserTrack() = 0;
  // One consistent view of the above. The service publishes it whenever
  // one of them changes, so that a frame reads it without waiting for the
  // service's lock; this default simply asks for each.
  virtual std::shared_ptr<const UserView> getUserView() {
    auto view = std::make_shared<UserView>();
    view->position = getUserPosition();
    view->height = getUserPositionHeight();
    view->heading = getUserHeading();
    view->tracking = isUserTrackingEnabled();
    view->track = getUserTrack();
    return view;
  }
  virtual void submitMouseMoveEvent(int x, int y, int a, int b, int c) = 0;
  virtual void submitMouseButtonEvent(int x, int y, MouseButton button, MouseButtonEvent event) = 0;
  virtual void submitMouseWheelEvent(int unused, int delta) = 0;
  virtual void submitFingerDown(unsigned finger, unsigned long time,
                                const std::vector<MultiTouchFingerState>& fingers) = 0;
  virtual void submitFingerUp(unsigned finger, unsigned long time,
                              const std::vector<MultiTouchFingerState>& fingers) = 0;
  virtual void submitFingerMotion(unsigned long time,
                                  const std::vector<MultiTouchFingerState>& fingers) = 0;
  virtual void submitDragGesture(int x0, int y0, int x1, int y1) = 0;
  virtual void submitTwoFingerDragGesture(int x0, int y0, int x1, int y1) = 0;
  virtual void submitTwoFingerRotateGesture(int x, int y, float angle, float velocity) = 0;
  virtual void submitSingleTapGesture(int x, int y) = 0;
  virtual void submitDoubleTapGesture(int x, int y) = 0;
  virtual void submitPinchZoomGesture(int x0, int y0, int x1, int y1, int x2, int y2, int x3,
                                      int y3, float scale) = 0;
  virtual void submitFlickGesture(int x0, int y0, int x1, int y1) = 0;

protected:
  // Held only through the provider's shared pointer.
  ~NavigationAPI() = default;
};
