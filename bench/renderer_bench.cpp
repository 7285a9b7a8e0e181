// An engine frame of the renderer service at the viewer's size (1280x800)
// on the sample region (the Blanca Peak massif the build generates), every
// service started as the engine starts them: from a fixed camera once all
// data has arrived, and from a camera that turns a degree per frame, so
// that every frame refines and loads. The anchor is the 100 ms interval at
// which the viewer renders: each frame benchmark reports its share of it,
// and BM_ViewerInterval shows the interval itself in the same table; GL
// calls per frame are counted. A full-HD screenshot is measured against its
// 300 ms, and the pick after a frame with 1000 icons against that frame.
// Needs a display: run under xvfb-run (Mesa llvmpipe). The sample is looked
// for in ../sample next to this program, or in the folder KORVANE_SAMPLE_DIR
// names.

#include "engine/foundation/config/ConfigurationAPIProvider.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemParameters.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/foundation/services/InstanceAPIProvider.h"
#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/geodata/datasets/TerrainDatasetInterface.h"
#include "engine/geodata/geo/GeographyAPIProvider.h"
#include "engine/geodata/geo/RenderSpaceTransform.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/navigation/NavigationModeNavigationProvider.h"
#include "engine/navigation/collision/LegacyCollisionAPIProvider.h"
#include "engine/regions/FileSystemAssetLoader.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/renderer/RenderStageKorvaneRenderer.h"
#include "engine/renderer/RenderStageKorvaneRendererProvider.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/renderer/tests/MassifCamera.h"
#include "engine/terrain/stage/Terrain.h"
#include "engine/tracks/GeoProcessingProvider.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = boost::filesystem;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr double kViewerIntervalMs = 100.0;

fs::path buildFolder() {
  char exe[4096] = {0};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  return fs::path(n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string()).parent_path().parent_path();
}

fs::path sampleFolder() {
  if (const char* folder = std::getenv("KORVANE_SAMPLE_DIR"))
    return folder;
  return buildFolder() / "sample";
}


// The engine over the sample region, started once per run.
struct Engine {
  std::string error;
  fs::path home;
  std::unique_ptr<korvaneGL::OffscreenGLContext> context;
  std::shared_ptr<DisplayInformationAPI> display;
  std::unique_ptr<InstanceAPIProvider<DisplayInformationAPI>> displayProvider;
  SubsystemManager* manager = nullptr;
  std::shared_ptr<RenderStageKorvaneRenderer> renderer;
  std::shared_ptr<NavigationAPI> navigation;

  Engine() {
    const fs::path sample = sampleFolder();
    if (!fs::exists(sample / "blanca.wb")) {
      error = "no sample region in " + sample.string();
      return;
    }
    home = fs::temp_directory_path() / fs::unique_path("korvane-bench-%%%%%%");
    fs::create_directories(home);
    setenv("HOME", home.string().c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").string().c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").string().c_str(), 1);
    std::ifstream region((sample / "blanca.ini").string());
    std::ostringstream text;
    text << "PACKAGENAME=korvane-bench\nTERRAIN_NAME_0=blanca\n"
         << "IMAGE_DIR=" << (buildFolder() / "resources" / "images").string() << "\n"
         << "SKYBOX_IMAGE_0=skybox_summer_dn.png\nSKYBOX_IMAGE_1=skybox_summer_up.png\n"
         << "SKYBOX_IMAGE_2=skybox_summer_ft.png\nSKYBOX_IMAGE_3=skybox_summer_bk.png\n"
         << "SKYBOX_IMAGE_4=skybox_summer_lf.png\nSKYBOX_IMAGE_5=skybox_summer_rt.png\n"
         << region.rdbuf();
    const fs::path config = home / "config.ini";
    std::ofstream(config.string()) << text.str();

    ndCrypt::enableEncryption();
    context = std::make_unique<korvaneGL::OffscreenGLContext>(kWidth, kHeight);
    if (!context->valid()) {
      error = "no OpenGL context (run under xvfb-run)";
      return;
    }
    display = std::make_shared<DisplayInformationAPI>(kWidth, kHeight, DisplayInformationAPI::Upright, false,
                                                      nullptr);
    displayProvider = std::make_unique<InstanceAPIProvider<DisplayInformationAPI>>("DisplayInformationAPI",
                                                                                    "vanilla", display);
    registerConfigurationAPIProviders();
    registerGeographyAPIProviders();
    registerLegacyCollisionAPIProviders();
    registerGeoProcessingAPIProviders();
    registerAssetLoaderAPIProviders();
    registerNavigationAPIProviders();
    registerKorvaneRendererAPIProviders();
    manager = SubsystemProvider::createSubsystemManager().release();
    SubsystemParameters parameters;
    parameters.basePath = sample.string();
    parameters.configPath = config.string();
    manager->setParameters(parameters);
    if (!manager->startupSubsystem("KorvaneRendererAPI")) {
      error = "the renderer service did not start";
      return;
    }
    renderer = std::dynamic_pointer_cast<RenderStageKorvaneRenderer>(manager->leaseAPI<KorvaneRendererAPI>());
    navigation = manager->leaseAPI<NavigationAPI>();
    renderer->enableCompass(true);
    renderer->setCompassPosition(16, 16, 96, 96);
    renderer->initializeGLContext();
  }

  const Terrain& terrain() const { return *renderer->getTerrainRenderStage()->getTerrain(0); }
  bool refining() const { return renderer->getTerrainRenderStage()->renderingNeedsRefinement(); }
};

Engine& engine() {
  static Engine e;
  return e;
}

bool ready(benchmark::State& state) {
  if (!engine().error.empty()) {
    state.SkipWithError(engine().error.c_str());
    return false;
  }
  return true;
}

void report(benchmark::State& state, std::chrono::steady_clock::time_point start, std::size_t calls) {
  const double frames = double(state.iterations());
  const double frameMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / frames;
  state.counters["frame_ms"] = frameMs;
  state.counters["share_of_100ms"] = frameMs / kViewerIntervalMs;
  state.counters["gl_calls"] = double(calls) / frames;
}

// All data loaded, nothing left to refine: the steady cost of a frame.
void BM_EngineFrameFixedCamera(benchmark::State& state) {
  if (!ready(state))
    return;
  Engine& e = engine();
  e.navigation->setCamera(massifCamera(e.terrain(), kWidth, kHeight, 45));
  for (int i = 0; i < 60 && (i < 2 || e.refining()); ++i)
    e.renderer->render();
  if (e.refining()) {
    state.SkipWithError("the view never finished refining");
    return;
  }
  korvaneGL::CallLog calls(false);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    e.renderer->render();
  report(state, start, calls.total());
}

// The camera turns a degree per frame: every frame walks a new tree,
// requests cells and draws what has arrived.
void BM_EngineFrameTurningCamera(benchmark::State& state) {
  if (!ready(state))
    return;
  Engine& e = engine();
  double heading = 0;
  korvaneGL::CallLog calls(false);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    e.navigation->setCamera(massifCamera(e.terrain(), kWidth, kHeight, heading));
    heading += 1.0;
    e.renderer->render();
  }
  report(state, start, calls.total());
}

// A frame, then the pick the viewer runs after it (a 13x13 square, 6
// pixels around the cursor), with 1000 icons spread over the visible
// slopes; the frame beside it is the anchor. Runs last: the icons stay.
void BM_PickWith1000Icons(benchmark::State& state) {
  if (!ready(state))
    return;
  Engine& e = engine();
  e.navigation->setCamera(massifCamera(e.terrain(), kWidth, kHeight, 45));
  // 30 m above the ground; the cursor rests on the icon at the peak (number
  // 490).
  static ShapeRenderableID peak = 0;
  if (!peak) {
    for (int i = 0; i < 1000; ++i) {
      const ShapeRenderableID id = e.renderer->createShapeIcon(
          -105.4856f + 0.0015f * float(i % 40 - 10), 37.5775f + 0.0015f * float(i / 40 - 12), "compass.png", "", "", "",
          "", 40, 30, 0, 100000, 20, Vector4<float>(1, 1, 1, 1), false, true);
      if (i == 490)
        peak = id;
    }
  }
  for (int i = 0; i < 60 && (i < 2 || e.refining()); ++i)
    e.renderer->render();
  float x = kWidth / 2, y = kHeight / 2;
  e.renderer->suggestShapeRenderableMarkerPosition(peak, x, y);
  double frameMs = 0, pickMs = 0;
  std::size_t picked = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    e.renderer->render();
    const auto rendered = std::chrono::steady_clock::now();
    picked += e.renderer->pickShapeRenderable(unsigned(x), unsigned(y), 6).size();
    const auto done = std::chrono::steady_clock::now();
    frameMs += std::chrono::duration<double, std::milli>(rendered - start).count();
    pickMs += std::chrono::duration<double, std::milli>(done - rendered).count();
  }
  const double n = double(state.iterations());
  state.counters["frame_ms"] = frameMs / n;
  state.counters["pick_ms"] = pickMs / n;
  state.counters["pick_share_of_frame"] = pickMs / frameMs;
  state.counters["picked"] = double(picked) / n;
}

// A full-HD screenshot: framebuffer, the view drawn again, read-back, flip
// and JPEG file, against the 300 ms it may take.
void BM_Screenshot1920x1080(benchmark::State& state) {
  if (!ready(state))
    return;
  Engine& e = engine();
  e.navigation->setCamera(massifCamera(e.terrain(), kWidth, kHeight, 45));
  for (int i = 0; i < 60 && (i < 2 || e.refining()); ++i)
    e.renderer->render();
  e.display->setResolution(1920, 1080);
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::string path = e.renderer->renderScreenshot();
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (path.empty()) {
      state.SkipWithError("the screenshot was not written");
      break;
    }
    fs::remove(path);
  }
  e.display->setResolution(kWidth, kHeight);
  const double ms = totalMs / double(state.iterations());
  state.counters["screenshot_ms"] = ms;
  state.counters["share_of_300ms"] = ms / 300.0;
}

// The JPEG file alone at full HD, to tell the encoder's share of a
// screenshot from the drawing and read-back.
void BM_JpegFile1920x1080(benchmark::State& state) {
  ImageBuffer image;
  image.init(1920, 1080, STORAGE_I888);
  for (std::size_t i = 0; i < image.byteSize(); ++i)
    image.pixels()[i] = static_cast<unsigned char>((i * 7) ^ (i / 5760));
  const fs::path path = fs::temp_directory_path() / fs::unique_path("korvane-bench-%%%%%%.jpg");
  for (auto _ : state)
    if (!ImageCodec::saveToFile(path.string(), &image)) {
      state.SkipWithError("the JPEG file was not written");
      break;
    }
  fs::remove(path);
}

// The anchor: the interval between two of the viewer's frames.
void BM_ViewerInterval(benchmark::State& state) {
  for (auto _ : state)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

} // namespace

BENCHMARK(BM_ViewerInterval)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_EngineFrameFixedCamera)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineFrameTurningCamera)->Unit(benchmark::kMillisecond)->Iterations(90)->UseRealTime();
BENCHMARK(BM_JpegFile1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Screenshot1920x1080)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PickWith1000Icons)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

int main(int argc, char** argv) {
  // The engine's information lines would bury the table.
  DEBUG_INFO_LEVEL = 0;
  DEBUG_WARNING_LEVEL = 0;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  boost::system::error_code ignored;
  if (!engine().home.empty())
    fs::remove_all(engine().home, ignored);
  return 0;
}
