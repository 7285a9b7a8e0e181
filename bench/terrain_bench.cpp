// Level-of-detail selection and drawing of the sample region (the Blanca
// Peak massif the build generates) from five fixed cameras, once all data
// has arrived: nodes visited, patches drawn, GL calls and time per frame.
// The anchor is the 100 ms interval at which the viewer renders: each frame
// benchmark reports its share of it, and BM_ViewerInterval shows the
// interval itself in the same table. Needs a display: run under xvfb-run
// (Mesa llvmpipe). The sample is looked for in ../sample/blanca next to
// this program, or where KORVANE_SAMPLE_DATASET says.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/terrain/stage/ActiveQuadtreeVisitor.h"
#include "engine/terrain/stage/LODVisitor.h"
#include "engine/terrain/stage/Terrain.h"
#include "engine/terrain/stage/TerrainQuadtreeNode.h"
#include "engine/terrain/stage/TerrainSnapshot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kViewerIntervalMs = 100.0;

std::string samplePath() {
  if (const char* path = std::getenv("KORVANE_SAMPLE_DATASET"))
    return path;
  char exe[4096] = {0};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
  dir = dir.substr(0, dir.find_last_of('/'));
  dir = dir.substr(0, dir.find_last_of('/'));
  return dir + "/sample/blanca";
}

// name, latitude, longitude, height, heading, pitch, field of view
struct Station {
  const char* name;
  TerrainSnapshot::View view;
};

TerrainSnapshot::View makeView(double lat, double lon, double h, double heading, double pitch,
                               double fov) {
  TerrainSnapshot::View v;
  v.latitude = lat;
  v.longitude = lon;
  v.height = h;
  v.heading = heading;
  v.pitch = pitch;
  v.fov = fov;
  return v;
}

const Station kStations[5] = {
    {"overview", makeView(37.58, -105.49, 60000, 0, 89, 50)},
    {"massif_from_south_west", makeView(37.515, -105.565, 5000, 45, 6, 45)},
    {"valley_from_west", makeView(37.57, -105.70, 3000, 90, 2, 60)},
    {"summit_north_slope", makeView(37.585, -105.4856, 5200, 0, 35, 60)},
    {"far_south_east", makeView(37.40, -105.30, 12000, 315, 15, 40)},
};

struct Scene {
  std::unique_ptr<TerrainSnapshot> snapshot;
  RenderingOptions options;
  std::string error;

  Scene() {
    snapshot = std::make_unique<TerrainSnapshot>(kWidth, kHeight);
    if (!snapshot->valid()) {
      error = "no OpenGL context (run under xvfb-run)";
      return;
    }
    if (!snapshot->open(samplePath())) {
      error = "cannot open the sample region " + samplePath();
      return;
    }
    LODVisitor::setMinTraversalLevel(2); // the renderer's TERRAIN_MINLEVEL default
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void countNodes(QuadtreeNode* node, int& all, int& taken) {
  if (!node)
    return;
  ++all;
  taken += node->visitState() != QuadtreeNode::NotTaken;
  for (unsigned c = 0; c < 4; ++c)
    countNodes(node->child(c), all, taken);
}

// Camera at the station with all its data loaded.
bool prepare(benchmark::State& state, Camera& camera) {
  Scene& s = scene();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return false;
  }
  camera = s.snapshot->cameraFor(kStations[state.range(0)].view);
  if (s.snapshot->renderUntilComplete(camera, s.options, 50) > 50) {
    state.SkipWithError("the view never finished refining");
    return false;
  }
  state.SetLabel(kStations[state.range(0)].name);
  return true;
}

void BM_TerrainFrame(benchmark::State& state) {
  Camera camera;
  if (!prepare(state, camera))
    return;
  Scene& s = scene();
  korvaneGL::CallLog calls(false);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    s.snapshot->frame(camera, s.options);
  const double frames = double(state.iterations());
  const double frameMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
      frames;
  int all = 0, taken = 0;
  countNodes(s.snapshot->terrain()->root(), all, taken);
  state.counters["nodes_visited"] = all;
  state.counters["nodes_taken"] = taken;
  state.counters["patches_drawn"] = s.snapshot->terrain()->drawingVisitor()->progress();
  state.counters["gl_calls"] = double(calls.total()) / frames;
  state.counters["frame_ms"] = frameMs;
  state.counters["share_of_100ms"] = frameMs / kViewerIntervalMs;
}

// The update alone: the level-of-detail walk and its requests.
void BM_TerrainLodSelection(benchmark::State& state) {
  Camera camera;
  if (!prepare(state, camera))
    return;
  Scene& s = scene();
  Terrain* terrain = s.snapshot->terrain();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    terrain->update(camera, s.options);
  const double updateMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
      double(state.iterations());
  int all = 0, taken = 0;
  countNodes(terrain->root(), all, taken);
  state.counters["nodes_visited"] = all;
  state.counters["leaves"] = terrain->lodVisitor()->requestedLeaves();
  state.counters["share_of_100ms"] = updateMs / kViewerIntervalMs;
}

// The anchor: the interval between two of the viewer's frames.
void BM_ViewerInterval(benchmark::State& state) {
  for (auto _ : state)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

} // namespace

BENCHMARK(BM_ViewerInterval)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TerrainFrame)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TerrainLodSelection)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
