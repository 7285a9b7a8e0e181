/*
 * Takes the place of the navigation service for code that steers or queries a camera. Setters drop
 * their arguments and getters return constants, so a value that was set can't be read back; a test
 * that needs the round trip overrides both ends. The one piece of state is a camera, kept because
 * getCamera has to return a reference to something that lives on.
 */
#pragma once
// A navigation service that moves nothing: every operation does nothing and
// answers empty (a 45 degree field of view, mode switches that succeed, a
// camera of its own that nothing changes). Tests derive from it and override
// only what they record or answer.
//
// Header only, over the navigation interface alone. Threads: as the deriving
// test's fake.

#include "engine/navigation/NavigationAPI.h"
#include "engine/render/Camera.h"

#include <memory>
#include <vector>

namespace testsupport {

class NullNavigation : public NavigationAPI {
public:
  void setCamera(const Camera&) override {}
  // The reference isn't const: what a caller writes through it is there at the next getCamera,
  // whereas a camera passed to setCamera is dropped.
  Camera& getCamera() override { return m_nullCamera; }
  bool updateCamera() override { return false; }
  bool hasCameraChanged(bool) override { return false; }
  // Stays 45 after setFOV. A zero angle would give a caller that divides by the tangent of half
  // the angle a zero divisor.
  float getFOV() override { return 45; }
  void setFOV(float) override {}
  void enable2DNavigation(bool) override {}
  // Gives a null pointer, so code that builds a path needs an override here before it can use the
  // builder.
  std::shared_ptr<NavigationPathBuilder> createPathBuilder() override { return nullptr; }
  void cancelTransition() override {}
  bool switchToDefaultNavigationMode() override { return true; }
  // Reports success but stores no mode: getCurrentNavigationMode goes on returning the
  // value-initialised one. A test that checks the mode after a switch has to override both.
  bool switchNavigationMode(NavigationMode) override { return true; }
  bool followPath(const std::shared_ptr<NavigationPath>&) override { return false; }
  void applyPath(const std::shared_ptr<NavigationPath>&, double) override {}
  NavigationMode getCurrentNavigationMode() override { return NavigationMode(); }
  void turnNorth() override {}
  void turnToHeading(float) override {}
  void setHeading(float) override {}
  float getHeading() override { return 0; }
  void setPitch(float) override {}
  float getPitch() override { return 0; }
  // The callback isn't called, neither for success nor for an abort, so a test that waits for the
  // end of a flight must override this and call it.
  void flyTo(const GeodCoordT<float>&, float, float, StatusCallback*) override {}
  void flyTo(int, int, float, StatusCallback*) override {}
  void animateLookAt(int, int, StatusCallback*) override {}
  void resetStatusCallback() override {}
  void setCameraTarget(const GeodCoordT<float>&, float, float, float, float) override {}
  void setCamera(const GeodCoordT<float>&, float, float, float) override {}
  // Both overloads answer false even after setUserPosition, so callers take the path for a missing
  // position unless a fake overrides them.
  bool isValidUserPosition(const GeodCoordT<double>&, double) override { return false; }
  bool isValidUserPosition(const GeodCoordT<double>&) override { return false; }
  void setUserPosition(const GeodCoordT<double>&, double) override {}
  void setUserHeading(float) override {}
  GeodCoordT<double> getUserPosition() override { return {}; }
  double getUserPositionHeight() override { return 0; }
  float getUserHeading() override { return 0; }
  GeodCoordT<double> getVirtualUserPosition() override { return {}; }
  double getVirtualUserPositionHeight() override { return 0; }
  void enableUserTracking(bool) override {}
  // Remains false after enableUserTracking(true), which agrees with the null track below.
  bool isUserTrackingEnabled() override { return false; }
  std::shared_ptr<ResidentLineString3<float>> getUserTrack() override { return nullptr; }
  void submitMouseMoveEvent(int, int, int, int, int) override {}
  void submitMouseButtonEvent(int, int, MouseButton, MouseButtonEvent) override {}
  void submitMouseWheelEvent(int, int) override {}
  void submitFingerDown(unsigned, unsigned long, const std::vector<MultiTouchFingerState>&) override {}
  void submitFingerUp(unsigned, unsigned long, const std::vector<MultiTouchFingerState>&) override {}
  void submitFingerMotion(unsigned long, const std::vector<MultiTouchFingerState>&) override {}
  void submitDragGesture(int, int, int, int) override {}
  void submitTwoFingerDragGesture(int, int, int, int) override {}
  void submitTwoFingerRotateGesture(int, int, float, float) override {}
  void submitSingleTapGesture(int, int) override {}
  void submitDoubleTapGesture(int, int) override {}
  void submitPinchZoomGesture(int, int, int, int, int, int, int, int, float) override {}
  void submitFlickGesture(int, int, int, int) override {}

private:
  // Default-constructed and owned by this object, so references from getCamera must not outlive
  // it.
  Camera m_nullCamera;
};

} // namespace testsupport
