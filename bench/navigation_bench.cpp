// The navigation service's frame step (updateCamera) while a fly-to runs
// and while nothing moves, and the gesture handlers (drag, pinch) per event,
// against the anchor of the least a frame does to a camera: set a look-at
// and derive its matrices. The path builder on a 20 km line runs against
// the anchor of the same work in plain loops: resampling that line, per
// point its up vector (for the eye and the look-at), a valid position, a
// collision height and the lift back to Cartesian, and the six smoothing
// solves; and against resampling alone. The transition flight to a
// camera path 50 km away (about 1000 points, each with its ceiling and
// terrain queries) runs against the anchor of those queries alone.
// Budgets: 0.5 ms per frame step, 0.1 ms per gesture event, 50 ms per path;
// each result shows its own.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/navigation/NavigationModeManager.h"
#include "engine/navigation/NavigationModeNavigation.h"
#include "engine/navigation/NavigationModePath.h"
#include "engine/navigation/camerapath/CartesianPathCameraPath.h"
#include "engine/navigation/camerapath/FlightPathSettings.h"
#include "engine/navigation/camerapath/ReparameterizedCameraPath.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/collision/IsoFile.h"
#include "engine/navigation/collision/LegacyCollision.h"
#include "engine/render/Camera.h"
#include "engine/tracks/GeoProcessing.h"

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
// 256 samples of 0.002 degrees span 0.512 degrees: 11.0 to 11.512 E and 46.988 to 47.5 N. The
// camera positions, flights and lines below all lie inside this area, so changing these numbers
// means checking those as well.
constexpr double kLon0 = 11.0, kLat0 = 47.5, kStep = 0.002;

// Time as the navigation sees it, advanced by hand in the frame benchmarks. A flight therefore
// progresses by the same amount per step however fast the machine is. It is shared by all Engine
// objects and is not reset between them.
float s_clock = 0.0f;
float benchClock() { return s_clock; }

// A navigation service over a hilly iso field, in a private folder that
// also serves as HOME, so nothing reaches the real one.
struct Engine {
  boost::filesystem::path folder;
  // Declared before collision and navigation, which are both constructed with it, so it is
  // destroyed after them.
  INIFile settings;
  std::shared_ptr<ConfigurationAPI> configuration;
  std::shared_ptr<GeographyAPI> geography = std::make_shared<GeographyAPI>();
  std::shared_ptr<LegacyCollision> collision;
  std::shared_ptr<GeoProcessing> geoProcessing;
  std::shared_ptr<NavigationModeNavigation> navigation;

  // The order matters: the iso file is written before the settings name it, and collision is
  // initialised before geoProcessing and navigation are built on it.
  Engine() {
    char pattern[] = "/tmp/korvane-navigation-bench-XXXXXX";
    folder = mkdtemp(pattern) ? pattern : "/tmp/korvane-navigation-bench";
    // Set before the configuration is created, so that paths looked up from the environment lead
    // into the private folder. The change applies to the whole process and stays in place after
    // this object is gone.
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
      setenv(variable, folder.c_str(), 1);
    const double gt[6] = {kLon0, kStep, 0, kLat0, 0, -kStep};
    std::vector<uint16_t> samples(std::size_t(kSize) * kSize);
    // Heights are stored as 7000 to 23000, so the cast to 16 bits cannot wrap.
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        samples[std::size_t(y) * kSize + x] =
            uint16_t(15000 + 8000 * std::sin(x / 23.0) * std::cos(y / 17.0));
    const std::string iso = (folder / "hills.fld").string();
    isofile::writeFile(iso, isofile::writeSingleImageRaw(
                                isofile::makeHeader("isos", kSize, kSize, gt, 0.1, 0, kWgs84),
                                samples));
    auto store = std::make_unique<INIFile>();
    // The field reaches the collision through this text: it names the file just written, and the
    // configuration made from it is what LegacyCollision is given.
    std::istringstream text("PACKAGENAME=org.example.viewer\nREGISTRY_APPNAME=NavigationBench\n"
                            "ISO_SURFACE_FILE_0=" + iso +
                            "\nISO_SURFACE_HEIGHT_0=0\nISO_ENCRYPTED_0=1\n");
    store->loadINI(text);
    // release() gives up this scope's ownership, so the store is not deleted when the constructor
    // ends.
    configuration = std::make_shared<ConfigurationAPI>(store.release(), folder, false);
    collision = std::make_shared<LegacyCollision>(configuration->getConfiguration(),
                                                  configuration->getPaths(), geography, settings);
    collision->delayedInit();
    auto display = std::make_shared<DisplayInformationAPI>(1280, 800, DisplayInformationAPI::Upright,
                                                           false, nullptr);
    geoProcessing = std::make_shared<GeoProcessing>(geography, collision);
    navigation = std::make_shared<NavigationModeNavigation>(configuration, display, geography,
                                                            geoProcessing, collision, settings,
                                                            &benchClock);
    display->setResolution(1280, 800);
    // The same place as the inward end of startFlight, so the first outward flight starts where
    // later return flights finish.
    navigation->setCamera(GeodCoordT<float>(47.3f, 11.1f), 4000.0f, 0.0f, 1.0f);
  }
  ~Engine() {
    // The navigation goes before the folder it was set up with. The error_code overload reports a
    // failed removal without throwing, which matters in a destructor, where an exception would end
    // the program.
    navigation.reset();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(folder, ignored);
  }
  // A 40 km flight across the field.
  void startFlight(bool outward) {
    // The two directions swap their end points, so alternating them keeps the camera over the
    // field for any number of passes.
    navigation->flyTo(outward ? GeodCoordT<float>(47.05f, 11.45f) : GeodCoordT<float>(47.3f, 11.1f),
                      800.0f, 1500.0f, nullptr);
  }
  // The end of a flight is read from the mode: once it is no longer OtherMode, the fly-to counts
  // as finished.
  bool flying() { return navigation->getCurrentNavigationMode() == NavigationAPI::OtherMode; }
};

// The budget next to the measured time, in microseconds.
void reportBudget(benchmark::State& state, double budgetSeconds = 0.5e-3) {
  state.counters["budget_us"] = budgetSeconds * 1e6;
}

void BM_Anchor_CameraLookAt(benchmark::State& state) {
  Camera camera;
  camera.setResolution(1280, 800, 0, 0, 1.0);
  // Earth-centred Cartesian metres, about 6355 km from the origin. Scaling by 0.999 puts the
  // look-at point some 6.4 km closer to the origin, so the camera looks down.
  const Vector3<double> eye(4.3e6, 8.6e5, 4.6e6);
  double t = 0;
  for (auto _ : state) {
    // The eye moves a little in each pass, so no pass repeats the input of the one before.
    t += 1e-3;
    camera.setLookAt(eye + Vector3<double>(t, 0, 0), eye * 0.999, Vector3<double>(0, 0, 1));
    // Asking for the combined matrix keeps its derivation inside the measured time, even if the
    // camera puts that work off until it is needed.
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
    // Without this step updateCamera would see the same time in each pass.
    s_clock += 16.0f;
    engine.navigation->updateCamera();
    // A finished flight is replaced by one in the opposite direction, so the loop does not drift
    // into measuring a resting camera. Starting a flight is kept out of the time, as only the
    // frame step is of interest here.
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

// The clock still advances, so this is the cost of a frame in which time passes but nothing is
// moving.
void BM_UpdateCameraAtRest(benchmark::State& state) {
  Engine engine;
  for (auto _ : state) {
    s_clock += 16.0f;
    engine.navigation->updateCamera();
  }
  reportBudget(state);
}
BENCHMARK(BM_UpdateCameraAtRest);

void BM_DragGesture(benchmark::State& state) {
  Engine engine;
  int i = 0;
  for (auto _ : state) {
    // The direction alternates between passes: -12, +12, -12 and so on, with half of that
    // vertically. The drags largely cancel out, so the camera stays near its start however many
    // passes run.
    const int dx = (i++ & 1) ? 12 : -12;
    engine.navigation->submitDragGesture(640, 400, 640 + dx, 400 + dx / 2);
  }
  reportBudget(state, 0.1e-3);
}
BENCHMARK(BM_DragGesture);

void BM_PinchGesture(benchmark::State& state) {
  Engine engine;
  int i = 0;
  // The factors 1/1.1 and 1.1 alternate and multiply to 1. A constant factor would drive the
  // camera to ever greater or smaller distances over thousands of passes.
  for (auto _ : state)
    engine.navigation->submitPinchZoomGesture(0, 0, 0, 0, 0, 0, 0, 0,
                                              (i++ & 1) ? 1.1f : 1.0f / 1.1f);
  reportBudget(state, 0.1e-3);
}
BENCHMARK(BM_PinchGesture);

void BM_TwoDDragGesture(benchmark::State& state) {
  Engine engine;
  // Switched on before the loop, so the same kind of drag as above is measured in the 2D mode,
  // here purely horizontal.
  engine.navigation->enable2DNavigation(true);
  int i = 0;
  for (auto _ : state) {
    const int dx = (i++ & 1) ? 12 : -12;
    engine.navigation->submitDragGesture(640, 400, 640 + dx, 400);
  }
  reportBudget(state, 0.1e-3);
}
BENCHMARK(BM_TwoDDragGesture);

// A 20 km line across the field, a point every 500 m.
std::vector<Vector3<float>> line20km(const GeographyAPI& geography) {
  std::vector<Vector3<float>> points;
  const trDatum& datum = geography.getRenderSpaceDatum();
  // 41 points make 40 segments. Dividing by 111194.9, the metres in a degree of latitude, turns
  // 500 m into degrees. The eastward drift of 0.002 degrees adds about 150 m per segment, so the
  // line is slightly longer than 20 km.
  for (int i = 0; i <= 40; ++i)
    points.push_back(Vector3<float>(datum.toCartesian(
        GeodCoordT<double>(47.1 + i * 500.0 / 111194.9, 11.2 + i * 0.002), 1800.0)));
  return points;
}

// Makes the same resampling call as the path work anchor, so subtracting this result from that one
// leaves the queries and the solves.
void BM_Anchor_Resample20km(benchmark::State& state) {
  Engine engine;
  const std::vector<Vector3<float>> line = line20km(*engine.geography);
  for (auto _ : state)
    benchmark::DoNotOptimize(engine.geoProcessing->sampleCartesianLineString(line, 50.0f, -1));
  reportBudget(state, 50e-3);
}
BENCHMARK(BM_Anchor_Resample20km)->Unit(benchmark::kMillisecond);

void BM_Anchor_PathWork20km(benchmark::State& state) {
  Engine engine;
  const std::vector<Vector3<float>> line = line20km(*engine.geography);
  const trDatum& datum = engine.geography->getRenderSpaceDatum();
  // The pointer is null when there is no collision, and the loop below dereferences it for each
  // sample.
  const CollisionInfo* info = engine.navigation->getCollision().getCollisionInfo();
  if (!info) {
    state.SkipWithError("no collision info");
    return;
  }
  for (auto _ : state) {
    const std::vector<Vector3<float>> samples =
        engine.geoProcessing->sampleCartesianLineString(line, 50.0f, -1);
    const std::size_t n = samples.size();
    std::vector<double> values(n), c(n), d(n);
    // Collects a part of each result, so the compiler cannot drop the work as unused.
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Vector3<double> p(samples[i]);
      const Vector3<double> up = datum.getNormalVector(datum.toGeodetic(p));
      const Vector3<double> eye = p + up * 150.0;
      // The eye sits 150 m above the sample along the local up vector. The ceiling is asked for at
      // the corrected position, while the lift below starts from the eye itself.
      const Vector3<double> valid = info->findValidPosition(eye, -1);
      const double ceiling = info->getCollisionHeight(valid, false);
      double h = 0;
      const GeodCoordT<double> g = datum.toGeodetic(eye, h);
      // The larger of the two heights wins: an eye at 1950 m over a ceiling of 1900 m stays there,
      // and with a ceiling of 2100 m it is raised to 2100 m.
      const Vector3<double> lifted = datum.toCartesian(g, std::max(ceiling, h));
      const Vector3<double> targetUp = datum.getNormalVector(datum.toGeodetic(p));
      sum += lifted.x + targetUp.z;
      // Only x is kept and then used in all six solves. The cost of a solve depends on the number
      // of points, not on which axis it smooths.
      values[i] = p.x;
    }
    // Three axes of the look-at points and three of the eyes.
    for (int solve = 0; solve < 6; ++solve) {
      // The weight sets the strength of the smoothing: 300 for the look-at points and 100 for the
      // eyes, which therefore stay closer to their input.
      const double l = solve < 3 ? 300.0 : 100.0;
      // First row of a tridiagonal system solved by forward elimination and back substitution. It
      // says that the first result equals the first value, so the start of the path stays fixed.
      c[0] = 0;
      d[0] = values[0];
      for (std::size_t i = 1; i < n; ++i) {
        const bool end = i == n - 1;
        // An inner row is -l/2, 1 + l, -l/2, which adds up to 1, so a constant input comes out
        // unchanged. The last row is 0, 1 and pins the end point.
        const double a = end ? 0.0 : -l / 2.0, b = end ? 1.0 : 1.0 + l;
        // For l = 300 and i = 1 this is 301 - (-150 * 0) = 301, and c[1] becomes -150 / 301, about
        // -0.498. The diagonal outweighs its neighbours, so m stays positive and the division is
        // well defined.
        const double m = b - a * c[i - 1];
        c[i] = (end ? 0.0 : -l / 2.0) / m;
        d[i] = (values[i] - a * d[i - 1]) / m;
      }
      // Runs from n - 2 down to 0, as the last entry is already solved. The test comes before the
      // decrement, so the unsigned index does not wrap inside the body.
      for (std::size_t i = n - 1; i-- > 0;)
        d[i] -= c[i] * d[i + 1];
      sum += d[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  reportBudget(state, 50e-3);
}
BENCHMARK(BM_Anchor_PathWork20km)->Unit(benchmark::kMillisecond);

void BM_PathBuilder20km(benchmark::State& state) {
  Engine engine;
  std::shared_ptr<NavigationPathBuilder> builder = engine.navigation->createPathBuilder();
  // The points are added once, before the loop. Each create() then builds a complete path from the
  // same input.
  builder->appendCartesianPoints(line20km(*engine.geography));
  std::size_t points = 0;
  for (auto _ : state) {
    std::shared_ptr<NavigationPath> path = builder->create();
    // The cast relies on the builder returning a NavigationModePath; nothing checks it at run
    // time.
    points = static_cast<NavigationModePath&>(*path).getTargets().size();
  }
  state.counters["path_points"] = double(points);
  reportBudget(state, 50e-3);
}
BENCHMARK(BM_PathBuilder20km)->Unit(benchmark::kMillisecond);

// The camera high over the north-west of the field, looking south-east; the
// path starts about 50 km away in the south-east.
struct FarPath {
  // Keeps a reference into the engine's navigation, so the Engine has to outlive this object. It
  // also moves the engine's camera, which is where the flights begin.
  explicit FarPath(Engine& engine) : manager(engine.navigation->getManager()) {
    engine.navigation->setCamera(GeodCoordT<float>(47.45f, 11.05f), 4000.0f, 2.4f, 1.2f);
    const trDatum& datum = manager.getDatum();
    start = datum.toCartesian(GeodCoordT<double>(47.05, 11.45), 2500.0);
    const Vector3<double> next = datum.toCartesian(GeodCoordT<double>(47.045, 11.45), 2500.0);
    // next lies 0.005 degrees south, about 556 m, at the same height. Only the direction is kept,
    // so the exact distance is unimportant.
    direction = (next - start).normalized();
    // About 1.1 km south of the start and 1000 m lower, so the view at the start of the path
    // points forward and down.
    target = datum.toCartesian(GeodCoordT<double>(47.04, 11.45), 1500.0);
  }
  const CollisionInfo* info() const { return manager.getCollisionAPI().getCollisionInfo(); }

  NavigationModeManager& manager;
  Vector3<double> start, direction, target;
};

void BM_Anchor_CollisionQueriesAlong50km(benchmark::State& state) {
  Engine engine;
  FarPath far(engine);
  const CollisionInfo* info = far.info();
  // Read after FarPath has placed the camera; before that it would be the engine's default
  // position.
  const Vector3<double> from = far.manager.getCamera().getPosition();
  // What the height profile asks per point of a 50 m spaced flight.
  const int points = 1060;
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < points; ++i) {
      const Vector3<double> p = from + (far.start - from) * (double(i) / points);
      // The second argument shrinks with the remaining distance, 50 m per point: 0.3 * 50 * 1060 =
      // 15900 at the first point and 15 at the last.
      sum += info->getHeightDependentIsoSurfaceHeight(p, 0.3 * 50.0 * (points - i));
      sum += info->getTerrainHeight(p, true);
    }
    benchmark::DoNotOptimize(sum);
  }
  reportBudget(state, 50e-3);
}
BENCHMARK(BM_Anchor_CollisionQueriesAlong50km)->Unit(benchmark::kMillisecond);

void BM_TransitionPath50km(benchmark::State& state) {
  Engine engine;
  FarPath far(engine);
  std::size_t points = 0;
  for (auto _ : state) {
    // createTransitionPath returns a plain pointer that the caller has to delete. The unique_ptr
    // does so at the end of each pass, so the release is timed as well.
    std::unique_ptr<CartesianPathCameraPath> flight(CartesianPathCameraPath::createTransitionPath(
        far.start, far.direction, far.target, far.direction, far.info(), far.manager.getDatum(),
        &far.manager.getCamera(), FlightPathSettings(far.manager.getSettings())));
    points = flight->getPointCount();
  }
  // The point count puts the time in proportion to the anchor above, which queries a fixed 1060
  // points.
  state.counters["path_points"] = double(points);
  reportBudget(state, 50e-3);
}
BENCHMARK(BM_TransitionPath50km)->Unit(benchmark::kMillisecond);

// The flight as the follow-path playback prepares it: built and re-timed.
void BM_TransitionPath50kmTimed(benchmark::State& state) {
  Engine engine;
  FarPath far(engine);
  double duration = 0;
  for (auto _ : state) {
    // Built inside the loop, so the time covers creating the flight, wrapping it and adding the
    // speed section.
    ReparameterizedCameraPath timed(
        CartesianPathCameraPath::createTransitionPath(far.start, far.direction, far.target,
                                                      far.direction, far.info(),
                                                      far.manager.getDatum(),
                                                      &far.manager.getCamera(),
                                                      FlightPathSettings(far.manager.getSettings())),
        far.manager.getDatum());
    timed.addSpeedSection(0.0, 10000.0, 200.0, 1.5707963267948966, true);
    // Read after the speed section has been added. The length of the re-timed path is taken as a
    // duration and reported in seconds.
    duration = timed.getPathLength();
  }
  state.counters["flight_s"] = duration;
  reportBudget(state, 50e-3);
}
BENCHMARK(BM_TransitionPath50kmTimed)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
