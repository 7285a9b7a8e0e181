// Rebuilding the geometry of one extruded line of 10,000 points in UTM
// zone 32: smoothing, simplification, the transformation into the stage's
// local render space and the extrusion, as the stage does for a line
// within its frame budget (three rebuilds a frame). The anchors transform
// the same points and nothing else: through the stage's cached OGR
// transformation, and with PROJ's proj_trans_generic directly. No GL,
// except in the rows of a track of 999,000 points shown by the stage's
// frames (an offscreen context: run under Xvfb).

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/LineString.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/shapes/render/GroundFollowing.h"
#include "engine/shapes/render/LineStringRenderableExtruded.h"
#include "engine/shapes/render/ShapeRenderStage.h"

#include <benchmark/benchmark.h>
#include <ogr_spatialref.h>
#include <proj.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kPoints = 10000;
const char* const kUTM32 = "+proj=utm +zone=32 +ellps=WGS84 +datum=WGS84 +units=m +no_defs";

struct Scene {
  trDatum datum = trDatum::sphere(trDatum::wgs84().getRadius());
  std::unique_ptr<ShapeRenderStage> stage;
  std::shared_ptr<ResidentLineString3<float>> line;

  Scene() {
    const GeodCoordT<double> g(47.0, 11.0);
    const Vector3<double> e = datum.getEastVector(g), n = datum.getNorthVector(g),
                          u = datum.getNormalVector(g);
    stage = std::make_unique<ShapeRenderStage>(
        datum.toCartesian(g, 0.0), Matrix3x3T<double>(e.x, e.y, e.z, n.x, n.y, n.z, u.x, u.y, u.z),
        datum);
    // A winding track of about 2 m steps climbing a slope, as a GPS
    // recording gives it.
    std::vector<Vector3<float>> points;
    for (int i = 0; i < kPoints; ++i) {
      const double t = i * 0.002;
      points.emplace_back(static_cast<float>(652000 + 2.0 * i * std::cos(0.3 * std::sin(t))),
                          static_cast<float>(5207000 + 400.0 * std::sin(t * 3.0)),
                          static_cast<float>(1000.0 + 0.05 * i + 3.0 * std::sin(t * 50.0)));
    }
    line = std::make_shared<ResidentLineString3<float>>(std::move(points), kUTM32);
  }

  std::unique_ptr<LineStringRenderableExtruded> renderable(bool simplify) {
    return std::make_unique<LineStringRenderableExtruded>(
        line, Vector4<float>(1, 0, 0, 1), Vector4<float>(1, 1, 0, 1), 0.5f, 20.0f, 10.0f, 1e6f,
        1e5f, simplify, false, 1, *stage);
  }
};

Scene& scene() {
  static Scene instance;
  return instance;
}

void BM_RebuildSimplified(benchmark::State& state) {
  auto line = scene().renderable(true);
  std::vector<Vector3<float>> centreLine;
  for (auto _ : state) {
    auto vertices = line->createExtrudedLineStringGeometry(scene().line, &centreLine);
    benchmark::DoNotOptimize(vertices.data());
  }
  state.counters["kept"] = static_cast<double>(centreLine.size());
}
BENCHMARK(BM_RebuildSimplified)->Unit(benchmark::kMillisecond);

void BM_RebuildAsGiven(benchmark::State& state) {
  auto line = scene().renderable(false);
  for (auto _ : state) {
    auto vertices = line->createExtrudedLineStringGeometry(scene().line, nullptr);
    benchmark::DoNotOptimize(vertices.data());
  }
}
BENCHMARK(BM_RebuildAsGiven)->Unit(benchmark::kMillisecond);

// A recorded track of 999,000 points in longitude and latitude over flat
// ground, as a long day's log gives it.
struct LongScene {
  std::shared_ptr<ResidentLineString3<float>> line;
  LongScene() {
    std::vector<Vector3<float>> points;
    points.reserve(999000);
    for (int i = 0; i < 999000; ++i) {
      const double t = i * 0.0001;
      points.emplace_back(static_cast<float>(11.0 + 0.00002 * i),
                          static_cast<float>(47.0 + 0.01 * std::sin(t)),
                          static_cast<float>(500.0 + 3.0 * std::sin(t * 50.0)));
    }
    line = std::make_shared<ResidentLineString3<float>>(std::move(points), "+proj=longlat +datum=WGS84 +no_defs");
  }
};

LongScene& longScene() {
  static LongScene instance;
  return instance;
}

groundfollowing::Ground flatGround() {
  return {[](double, double, float& height) {
            height = 500.0f;
            return true;
          },
          {},
          {}};
}

// What a view change costs the long track once it was built: a new ground
// and the line laid on it again.
void BM_LongTrackNewGround(benchmark::State& state) {
  auto line = std::make_unique<LineStringRenderableExtruded>(
      longScene().line, Vector4<float>(1, 0, 0, 1), Vector4<float>(1, 1, 0, 1), 0.5f, 20.0f, 10.0f,
      1e6f, 1e5f, true, false, 1, *scene().stage);
  std::vector<Vector3<float>> centreLine;
  scene().stage->setGround(flatGround());
  line->createExtrudedLineStringGeometry(longScene().line, &centreLine);
  for (auto _ : state) {
    scene().stage->setGround(flatGround());
    auto vertices = line->createExtrudedLineStringGeometry(longScene().line, &centreLine);
    benchmark::DoNotOptimize(vertices.data());
  }
  scene().stage->setGround({});
  state.counters["kept"] = static_cast<double>(centreLine.size());
}
BENCHMARK(BM_LongTrackNewGround)->Unit(benchmark::kMillisecond);

// Anchor: the first build of the same track, smoothing and simplification
// included.
void BM_LongTrackFirstBuild(benchmark::State& state) {
  scene().stage->setGround(flatGround());
  std::vector<Vector3<float>> centreLine;
  for (auto _ : state) {
    auto line = std::make_unique<LineStringRenderableExtruded>(
        longScene().line, Vector4<float>(1, 0, 0, 1), Vector4<float>(1, 1, 0, 1), 0.5f, 20.0f,
        10.0f, 1e6f, 1e5f, true, false, 1, *scene().stage);
    auto vertices = line->createExtrudedLineStringGeometry(longScene().line, &centreLine);
    benchmark::DoNotOptimize(vertices.data());
  }
  scene().stage->setGround({});
}
BENCHMARK(BM_LongTrackFirstBuild)->Unit(benchmark::kMillisecond);

// The long track as the track manager draws it (as given, neither smoothed
// nor simplified) by a stage's frames on an offscreen context, the camera
// 3 km above it. frame_ms_longest and frame_ms_total: the render thread's
// share (its frame calls); the time per iteration runs until the new
// geometry is drawn, the line builder thread's work included.
struct FrameScene {
  korvaneGL::OffscreenGLContext context{256, 256};
  RenderManager* manager = nullptr;
  std::unique_ptr<ShapeRenderStage> stage;
  RenderingOptions options;
  Camera camera;

  bool start() {
    if (!context.valid())
      return false;
    manager = RenderManager::instance();
    const trDatum& datum = scene().datum;
    const GeodCoordT<double> g(47.0, 11.0);
    const Vector3<double> e = datum.getEastVector(g), n = datum.getNorthVector(g),
                          u = datum.getNormalVector(g);
    const Vector3<double> centre = datum.toCartesian(g, 0.0);
    stage = std::make_unique<ShapeRenderStage>(
        centre, Matrix3x3T<double>(e.x, e.y, e.z, n.x, n.y, n.z, u.x, u.y, u.z), datum);
    stage->initializeGLContext(manager);
    stage->setGround(flatGround());
    camera.setResolution(256, 256, 0, 0, 1.0);
    camera.setFoV(60);
    camera.setDistanceRange(1, 1e6);
    camera.setLookAt(centre + u * 3000.0, centre, n);
    camera.update();
    // The programs compiled before anything is measured.
    stage->onUpdate(camera, options);
    stage->onRender(camera, 0);
    return true;
  }
  ~FrameScene() {
    if (stage)
      stage->deinitializeGLContext();
    stage.reset();
    if (manager)
      RenderManager::destroyInstance();
  }

  struct Frames {
    double longest = 0, total = 0;
    int count = 0;
  };
  // Frames until the line's geometry moved on from `generation`.
  Frames framesUntilBuilt(LineStringRenderableExtruded* line, std::uint64_t generation) {
    Frames frames;
    for (int i = 0; i < 100000; ++i) {
      const auto start = std::chrono::steady_clock::now();
      stage->onUpdate(camera, options);
      stage->onRender(camera, 0);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      frames.longest = std::max(frames.longest, ms);
      frames.total += ms;
      ++frames.count;
      if (!line)
        line = stage->getVisibleLineStringRenderables().empty()
                   ? nullptr
                   : stage->getVisibleLineStringRenderables().front();
      if (line && line->geometryGeneration() != generation)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return frames;
  }
};

void report(benchmark::State& state, const FrameScene::Frames& frames, int iterations) {
  state.counters["frame_ms_longest"] = frames.longest;
  state.counters["frame_ms_total"] = frames.total / std::max(1, iterations);
  state.counters["frames"] = static_cast<double>(frames.count) / std::max(1, iterations);
}

// First shown: a new line, built and drawn.
void BM_LongTrackFirstShown(benchmark::State& state) {
  FrameScene frames;
  if (!frames.start()) {
    state.SkipWithError("no OpenGL context: run under Xvfb");
    return;
  }
  FrameScene::Frames all;
  int iterations = 0;
  for (auto _ : state) {
    const ShapeRenderableID id = frames.stage->addLinestring(
        longScene().line, Vector4<float>(1, 0, 0, 1), Vector4<float>(1, 1, 0, 1), 0.5f, 2.0f, 2.0f,
        1e7f, 1e7f, false, false);
    const FrameScene::Frames these = frames.framesUntilBuilt(nullptr, 0);
    all.longest = std::max(all.longest, these.longest);
    all.total += these.total;
    all.count += these.count;
    ++iterations;
    state.PauseTiming();
    const auto shown = frames.stage->getVisibleLineStringRenderables();
    state.counters["vertices"] = shown.empty() ? 0.0 : static_cast<double>(shown.front()->triangleVertexCount());
    frames.stage->deleteShapeRenderable(id);
    state.ResumeTiming();
  }
  report(state, all, iterations);
}
BENCHMARK(BM_LongTrackFirstShown)->Unit(benchmark::kMillisecond)->Iterations(3);

// A view change: new heights, the line laid on them again and drawn.
void BM_LongTrackViewChange(benchmark::State& state) {
  FrameScene frames;
  if (!frames.start()) {
    state.SkipWithError("no OpenGL context: run under Xvfb");
    return;
  }
  frames.stage->addLinestring(longScene().line, Vector4<float>(1, 0, 0, 1),
                              Vector4<float>(1, 1, 0, 1), 0.5f, 2.0f, 2.0f, 1e7f, 1e7f, false,
                              false);
  frames.framesUntilBuilt(nullptr, 0);
  const auto shown = frames.stage->getVisibleLineStringRenderables();
  if (shown.empty()) {
    state.SkipWithError("the track is not shown");
    return;
  }
  LineStringRenderableExtruded* line = shown.front();
  FrameScene::Frames all;
  int iterations = 0;
  for (auto _ : state) {
    frames.stage->setGround(flatGround());
    const FrameScene::Frames these = frames.framesUntilBuilt(line, line->geometryGeneration());
    all.longest = std::max(all.longest, these.longest);
    all.total += these.total;
    all.count += these.count;
    ++iterations;
  }
  report(state, all, iterations);
}
BENCHMARK(BM_LongTrackViewChange)->Unit(benchmark::kMillisecond)->Iterations(5);

// Anchor: the cached OGR transformation alone on the same points.
void BM_OgrTransformAlone(benchmark::State& state) {
  OGRCoordinateTransformation* transformation =
      scene().stage->retrieveTransformationToGeodeticWGS84(kUTM32);
  const auto& points = scene().line->getVertices();
  std::vector<double> x(points.size()), y(points.size()), z(points.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      x[i] = points[i].x;
      y[i] = points[i].y;
      z[i] = points[i].z;
    }
    benchmark::DoNotOptimize(
        transformation->Transform(static_cast<int>(points.size()), x.data(), y.data(), z.data()));
  }
}
BENCHMARK(BM_OgrTransformAlone)->Unit(benchmark::kMillisecond);

// Anchor: PROJ directly, without OGR's wrapper.
void BM_ProjTransGeneric(benchmark::State& state) {
  PJ_CONTEXT* context = proj_context_create();
  PJ* raw = proj_create_crs_to_crs(context, kUTM32, "EPSG:4326", nullptr);
  PJ* transformation = raw ? proj_normalize_for_visualization(context, raw) : nullptr;
  if (!transformation) {
    state.SkipWithError("PROJ could not make the transformation");
    proj_destroy(raw);
    proj_context_destroy(context);
    return;
  }
  const auto& points = scene().line->getVertices();
  std::vector<double> x(points.size()), y(points.size()), z(points.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      x[i] = points[i].x;
      y[i] = points[i].y;
      z[i] = points[i].z;
    }
    benchmark::DoNotOptimize(proj_trans_generic(
        transformation, PJ_FWD, x.data(), sizeof(double), points.size(), y.data(), sizeof(double),
        points.size(), z.data(), sizeof(double), points.size(), nullptr, 0, 0));
  }
  proj_destroy(transformation);
  proj_destroy(raw);
  proj_context_destroy(context);
}
BENCHMARK(BM_ProjTransGeneric)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
