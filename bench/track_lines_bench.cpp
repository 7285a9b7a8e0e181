// Drawing a track of 20,000 one-point segments (what a GPX file of
// one-point trksegs imports to): switching its lines on in a shape stage
// (a line per segment and a gap line between each two, hung under the
// track's first line and enabled) and off again (deleted), against a bare
// loop over the same items: as many line strings of the same vertices
// made, added to the same stage, enabled and deleted, without parents. Each
// segment's line used to be the child of the one before, and each new
// child's place was checked up that chain: quadratic in segments (a
// 100,000-segment track froze the program at its import and at each
// start). The stage needs no GL context until it draws.

#include "engine/tracks/tests/StageRenderer.h"
#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include "engine/geodata/geo/LineString.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kSegments = 20000;
const char* const kSrs = "+proj=latlong +datum=wgs84 +ellps=wgs84";

float latitudeOf(int i) { return 47.0f + 0.0001f * static_cast<float>(i); }

void BM_TrackOfOnePointSegmentsOnAndOff(benchmark::State& state) {
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  auto renderer = std::make_shared<tracktest::StageRenderer>();
  tracktest::TestTrackManager manager{config.service, geo.geo, renderer};
  const int id = manager.createTrack("dots", false);
  for (int i = 0; i < kSegments; ++i)
    manager.addSample(id, latitudeOf(i), 11.0f, 800.0f, 0.0f, tracktest::at(i), true, false, false, false);
  for (auto _ : state) {
    manager.enableTrackRendering(id);
    if (manager.getTrackRenderableIds(id).size() != std::size_t(2 * kSegments - 1))
      state.SkipWithError("a line or gap missing");
    manager.disableTrackRendering(id);
  }
  state.SetItemsProcessed(state.iterations() * (2 * kSegments - 1));
}
BENCHMARK(BM_TrackOfOnePointSegmentsOnAndOff)->Unit(benchmark::kMillisecond);

void BM_StageLinesAnchor(benchmark::State& state) {
  tracktest::StageRenderer renderer;
  auto settings = std::make_shared<ResidentLineStringRenderSettings>(Vector4<float>(1, 0, 0, 1), Vector4<float>(1, 1, 0, 1),
                                                                     0.5f, 20.0f, 10.0f, 1e6f, 1e5f, false, false);
  std::vector<ShapeRenderableID> ids;
  ids.reserve(2 * kSegments);
  for (auto _ : state) {
    // Each line made anew, as the track makes its lines from its samples.
    for (int i = 0; i < kSegments; ++i)
      ids.push_back(renderer.createLineStringRenderable(
          std::make_shared<ResidentLineString3<float>>(std::vector<Vector3<float>>{{11.0f, latitudeOf(i), 800.0f}}, kSrs),
          settings));
    for (int i = 1; i < kSegments; ++i)
      ids.push_back(renderer.createLineStringRenderable(
          std::make_shared<ResidentLineString3<float>>(
              std::vector<Vector3<float>>{{11.0f, latitudeOf(i - 1), 800.0f}, {11.0f, latitudeOf(i), 800.0f}}, kSrs),
          settings));
    for (ShapeRenderableID made : ids) renderer.enableShapeRenderable(made);
    for (ShapeRenderableID made : ids) renderer.deleteShapeRenderable(made);
    ids.clear();
  }
  state.SetItemsProcessed(state.iterations() * (2 * kSegments - 1));
}
BENCHMARK(BM_StageLinesAnchor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
