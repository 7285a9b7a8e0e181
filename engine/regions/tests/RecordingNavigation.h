#pragma once
// A navigation service that writes the camera calls the region services make
// into a journal and keeps the camera they set; every other operation does
// nothing.

#include "engine/navigation/NavigationAPI.h"
#include "engine/render/Camera.h"

#include <cstdio>
#include <string>
#include <vector>

namespace regionstest {

class RecordingNavigation : public NavigationAPI {
public:
  std::vector<std::string> calls;
  Camera camera;

  void setCamera(const Camera& c) override {
    calls.push_back("setCamera(camera)");
    camera = c;
  }
  Camera& getCamera() override { return camera; }
  void flyTo(const GeodCoordT<float>& target, float height, float distance, StatusCallback* callback) override {
    calls.push_back("flyTo " + text(target.lat) + " " + text(target.lon) + " " + text(height) + " " +
                    text(distance) + (callback ? " callback" : ""));
  }
  void setCamera(const GeodCoordT<float>& position, float height, float heading, float pitch) override {
    calls.push_back("setCamera " + text(position.lat) + " " + text(position.lon) + " " + text(height) + " " +
                    text(heading) + " " + text(pitch));
  }

  bool updateCamera() override { return false; }
  bool hasCameraChanged(bool) override { return false; }
  float getFOV() override { return 45; }
  void setFOV(float) override {}
  void enable2DNavigation(bool) override {}
  std::shared_ptr<NavigationPathBuilder> createPathBuilder() override { return nullptr; }
  void cancelTransition() override {}
  bool switchToDefaultNavigationMode() override { return true; }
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
  void flyTo(int, int, float, StatusCallback*) override {}
  void animateLookAt(int, int, StatusCallback*) override {}
  void resetStatusCallback() override {}
  void setCameraTarget(const GeodCoordT<float>&, float, float, float, float) override {}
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
  static std::string text(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", value);
    return buffer;
  }
};

} // namespace regionstest
