// The navigation service's frame step (updateCamera) while a fly-to runs
// and while nothing moves, against the anchor of the least a frame does to
// a camera: set a look-at and derive its matrices. The budget of a frame
// step is 0.5 ms; each result reports its share of it.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/navigation/NavigationModeManager.h"
#include "engine/navigation/NavigationModeNavigation.h"
#include "engine/navigation/collision/IsoFile.h"
#include "engine/navigation/collision/LegacyCollision.h"
#include "engine/render/Camera.h"
#include "engine/tracks/GeoProcessingAPI.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

const char* const kWgs84 =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
constexpr int kSize = 256;
constexpr double kLon0 = 11.0, kLat0 = 47.5, kStep = 0.002;
constexpr double kBudgetSeconds = 0.5e-3;

float s_clock = 0.0f;
float benchClock() { return s_clock; }

class NoGeoProcessing : public GeoProcessingAPI {
public:
  std::shared_ptr<ResidentLineString3<float>> sampleLineString(const LineString3<float>& l, float,
                                                               int) const override {
    return std::make_shared<ResidentLineString3<float>>(l);
  }
  std::vector<Vector3<float>> sampleCartesianLineString(const std::vector<Vector3<float>>& p,
                                                        float, int) const override {
    return p;
  }
  std::shared_ptr<ResidentLineString3<float>> projectOntoHeightfield(const LineString3<float>& l,
                                                                     float) const override {
    return std::make_shared<ResidentLineString3<float>>(l);
  }
  bool getHeightFieldSample(const GeodCoordT<float>&, float& h) const override {
    h = 0;
    return false;
  }
};

// A navigation service over a hilly iso field, in a private folder that
// also serves as HOME, so nothing reaches the real one.
struct Engine {
  boost::filesystem::path folder;
  std::shared_ptr<ConfigurationAPI> configuration;
  std::shared_ptr<GeographyAPI> geography = std::make_shared<GeographyAPI>();
  std::shared_ptr<LegacyCollision> collision;
  std::shared_ptr<NavigationModeNavigation> navigation;

  Engine() {
    char pattern[] = "/tmp/korvane-navigation-bench-XXXXXX";
    folder = mkdtemp(pattern) ? pattern : "/tmp/korvane-navigation-bench";
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
      setenv(variable, folder.c_str(), 1);
    const double gt[6] = {kLon0, kStep, 0, kLat0, 0, -kStep};
    std::vector<uint16_t> samples(std::size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        samples[std::size_t(y) * kSize + x] =
            uint16_t(15000 + 8000 * std::sin(x / 23.0) * std::cos(y / 17.0));
    const std::string iso = (folder / "hills.fld").string();
    isofile::writeFile(iso, isofile::writeSingleImageRaw(
                                isofile::makeHeader("isos", kSize, kSize, gt, 0.1, 0, kWgs84),
                                samples));
    auto store = std::make_unique<INIFile>();
    std::istringstream text("PACKAGENAME=org.example.viewer\nREGISTRY_APPNAME=NavigationBench\n"
                            "ISO_SURFACE_FILE_0=" + iso +
                            "\nISO_SURFACE_HEIGHT_0=0\nISO_ENCRYPTED_0=1\n");
    store->loadINI(text);
    configuration = std::make_shared<ConfigurationAPI>(store.release(), folder, false);
    collision = std::make_shared<LegacyCollision>(configuration->getConfiguration(),
                                                  configuration->getPaths(), geography);
    collision->delayedInit();
    auto display = std::make_shared<DisplayInformationAPI>(1280, 800, DisplayInformationAPI::Upright,
                                                           false, nullptr);
    NavigationModeManager::setClockForTesting(&benchClock);
    navigation = std::make_shared<NavigationModeNavigation>(
        configuration, display, geography, std::make_shared<NoGeoProcessing>(), collision);
    navigation->setCamera(GeodCoordT<float>(47.3f, 11.1f), 4000.0f, 0.0f, 1.0f);
  }
  ~Engine() {
    navigation.reset();
    NavigationModeManager::setClockForTesting(nullptr);
    boost::system::error_code ignored;
    boost::filesystem::remove_all(folder, ignored);
  }
  // A 40 km flight across the field.
  void startFlight(bool outward) {
    navigation->flyTo(outward ? GeodCoordT<float>(47.05f, 11.45f) : GeodCoordT<float>(47.3f, 11.1f),
                      800.0f, 1500.0f, nullptr);
  }
  bool flying() { return navigation->getCurrentNavigationMode() == NavigationAPI::OtherMode; }
};

void reportBudget(benchmark::State& state) {
  state.counters["budget_share"] = benchmark::Counter(
      double(state.iterations()) / (1.0 / kBudgetSeconds),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Anchor_CameraLookAt(benchmark::State& state) {
  Camera camera;
  camera.setResolution(1280, 800, 0, 0, 1.0);
  const Vector3<double> eye(4.3e6, 8.6e5, 4.6e6);
  double t = 0;
  for (auto _ : state) {
    t += 1e-3;
    camera.setLookAt(eye + Vector3<double>(t, 0, 0), eye * 0.999, Vector3<double>(0, 0, 1));
    benchmark::DoNotOptimize(camera.getViewProjectionMatrix());
  }
  reportBudget(state);
}
BENCHMARK(BM_Anchor_CameraLookAt);

void BM_UpdateCameraDuringFlyTo(benchmark::State& state) {
  Engine engine;
  bool outward = true;
  engine.startFlight(outward);
  for (auto _ : state) {
    s_clock += 16.0f;
    engine.navigation->updateCamera();
    if (!engine.flying()) {
      state.PauseTiming();
      outward = !outward;
      engine.startFlight(outward);
      state.ResumeTiming();
    }
  }
  reportBudget(state);
}
BENCHMARK(BM_UpdateCameraDuringFlyTo);

void BM_UpdateCameraAtRest(benchmark::State& state) {
  Engine engine;
  for (auto _ : state) {
    s_clock += 16.0f;
    engine.navigation->updateCamera();
  }
  reportBudget(state);
}
BENCHMARK(BM_UpdateCameraAtRest);

} // namespace

BENCHMARK_MAIN();
