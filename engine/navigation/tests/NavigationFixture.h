#pragma once
// A navigation service over real collision on a flat ground of 500 m (an
// iso file written by the test around 47.18 N, 11.32 E), the world boundary
// ellipsoid, a display of 1024 x 768 and a stand-in geoprocessing service.
// Tests drive the navigation clock themselves, unless they ask for the real
// one (an empty clock).

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/navigation/NavigationModeManager.h"
#include "engine/navigation/NavigationModeNavigation.h"
#include "engine/navigation/ScreenDepthSource.h"
#include "engine/navigation/collision/LegacyCollision.h"
#include "engine/navigation/modes/NavigationMode.h"
#include "engine/navigation/tests/IsoFixtures.h"
#include "engine/render/Camera.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <utility>

namespace navtest {

constexpr float kGround = 500.0f;
const GeodCoordT<float> kCentre(47.18f, 11.32f);

// Milliseconds the navigation clock shows; tests move it by hand.
inline float& clockMs() {
  static float now = 1000.0f;
  return now;
}
inline float readClock() { return clockMs(); }

class FakeGeoProcessing : public GeoProcessingAPI {
public:
  std::shared_ptr<ResidentLineString3<float>> sampleLineString(const LineString3<float>& line,
                                                               float, int) const override {
    return std::make_shared<ResidentLineString3<float>>(line);
  }
  std::vector<Vector3<float>> sampleCartesianLineString(const std::vector<Vector3<float>>& points,
                                                        float, int) const override {
    return points;
  }
  std::shared_ptr<ResidentLineString3<float>> projectOntoHeightfield(const LineString3<float>& line,
                                                                     float) const override {
    return std::make_shared<ResidentLineString3<float>>(line);
  }
  bool getHeightFieldSample(const GeodCoordT<float>&, float& height) const override {
    height = kGround;
    return true;
  }
};

// Depth answers for screen points; a pixel without an answer shows no terrain.
class FakeDepth : public ScreenDepthSource {
public:
  bool renderDepth(unsigned, unsigned, float& depth) override {
    if (!hit)
      return false;
    depth = value;
    return true;
  }
  bool hit = true;
  float value = 1000.0f;
};

class NavigationFixture {
public:
  explicit NavigationFixture(const std::string& datasetSettings = "",
                             NavigationHost::Clock clock = &readClock) {
    const boost::filesystem::path base = env.dir() / "dataset";
    boost::filesystem::create_directories(base);
    const std::string iso = (base / "ground.fld").string();
    EXPECT_TRUE(isofile::writeFile(
        iso, isofile::writeSingleImageRaw(isotest::header(64, 64, 1, 0),
                                          isotest::constant(64, 64, uint16_t(kGround)))));
    auto store = std::make_unique<INIFile>();
    std::istringstream text("PACKAGENAME=org.example.viewer\nREGISTRY_APPNAME=NavigationTests\n"
                            "ISO_SURFACE_FILE_0=" + iso + "\nISO_SURFACE_HEIGHT_0=0\nISO_ENCRYPTED_0=1\n" +
                            datasetSettings);
    store->loadINI(text);
    configuration = std::make_shared<ConfigurationAPI>(store.release(), base, false);
    display = std::make_shared<DisplayInformationAPI>(1024, 768, DisplayInformationAPI::Upright,
                                                      false, nullptr);
    geography = std::make_shared<GeographyAPI>();
    collision = std::make_shared<LegacyCollision>(configuration->getConfiguration(),
                                                  configuration->getPaths(), geography, settings);
    collision->delayedInit();
    navigation = std::make_shared<NavigationModeNavigation>(
        configuration, display, geography, std::make_shared<FakeGeoProcessing>(), collision, settings,
        std::move(clock));
    // As the viewer does before its first frame.
    display->setResolution(1024, 768);
  }
  ~NavigationFixture() { navigation.reset(); }

  NavigationModeManager& manager() { return navigation->getManager(); }
  INIFile& ini() { return configuration->getConfiguration(); }
  // One frame after ms milliseconds.
  void frame(float ms = 40.0f) {
    clockMs() += ms;
    navigation->updateCamera();
  }
  // The camera over the centre of the ground, heading north, 45 degrees down.
  void placeCamera(float height = 3000.0f, float pitch = 0.7853982f) {
    navigation->setCamera(kCentre, height, 0.0f, pitch);
  }

  testsupport::TestEnvironment env;
  // The engine-wide store of the services (the dataset's keys stay in the
  // configuration's own store).
  INIFile settings;
  std::shared_ptr<ConfigurationAPI> configuration;
  std::shared_ptr<DisplayInformationAPI> display;
  std::shared_ptr<GeographyAPI> geography;
  std::shared_ptr<LegacyCollision> collision;
  std::shared_ptr<NavigationModeNavigation> navigation;
};

// A mode whose calls the tests count; as a transition it completes after
// `frames` updates.
class ScriptedMode : public NavigationMode {
public:
  struct Counters {
    int enabled = 0, disabled = 0, updates = 0, destroyed = 0;
    bool lastEnableFlag = false;
  };

  ScriptedMode(NavigationModeManager* manager, std::string name, Counters& counters,
               bool transition = false, bool accept = true)
      : NavigationMode(manager, std::move(name)), m_counters(counters),
        m_transition(transition), m_accept(accept) {}
  ~ScriptedMode() override { ++m_counters.destroyed; }

  bool enable(bool flag) override {
    ++m_counters.enabled;
    m_counters.lastEnableFlag = flag;
    return m_accept;
  }
  void disable(bool) override { ++m_counters.disabled; }
  void updateCamera() override {
    ++m_counters.updates;
    if (m_transition && frames > 0 && --frames == 0)
      m_manager->transitionCompleted(false);
  }
  bool isRedrawNecessary() override { return false; }
  bool isTransitionMode() override { return m_transition; }

  int frames = 0;

private:
  Counters& m_counters;
  bool m_transition;
  bool m_accept;
};

class RecordingCallback : public StatusCallback {
public:
  void onCompleted() override { ++completed; }
  void onCanceled() override { ++canceled; }
  int completed = 0, canceled = 0;
};

} // namespace navtest
