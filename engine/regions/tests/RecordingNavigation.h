#pragma once
// A navigation service that writes the camera calls the region services make
// into a journal and keeps the camera they set; every other operation is the
// null navigation's.

#include "engine/navigation/NavigationAPI.h"
#include "engine/render/Camera.h"
#include "tests/support/NullNavigation.h"

#include <cstdio>
#include <string>
#include <vector>

namespace regionstest {

class RecordingNavigation : public testsupport::NullNavigation {
public:
  std::vector<std::string> calls;
  Camera camera;

  using testsupport::NullNavigation::flyTo;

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

private:
  static std::string text(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", value);
    return buffer;
  }
};

} // namespace regionstest
