// Rebuilding the geometry of one extruded line of 10,000 points in UTM
// zone 32: smoothing, simplification, the transformation into the stage's
// local render space and the extrusion, as the stage does for a line
// within its frame budget (three rebuilds a frame). The anchors transform
// the same points and nothing else: through the stage's cached OGR
// transformation, and with PROJ's proj_trans_generic directly. No GL.

#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/LineString.h"
#include "engine/shapes/render/GroundFollowing.h"
#include "engine/shapes/render/LineStringRenderableExtruded.h"
#include "engine/shapes/render/ShapeRenderStage.h"

#include <benchmark/benchmark.h>
#include <ogr_spatialref.h>
#include <proj.h>

#include <cmath>
#include <memory>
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
