// The bridge's coordinate on the per-frame path: the navigation bridge sets
// the camera position on a GeoCoordinate after every frame, which projects
// it into UTM and into the tile grid. Anchor: the two engine projections
// called directly for the same positions. The gap is what the QML object
// (comparisons, storing, the changed() signal with one receiver) costs; it
// should stay a small fraction of the projections themselves.
#include "bridge/core/GeoCoordinate.h"
#include "engine/geodata/geo/TerrainUtils.h"

#include <benchmark/benchmark.h>

#include <QObject>

namespace {

// A camera drifting through the Alps, a new position every call.
struct Drift {
  double lat = 47.0, lon = 11.0;
  void step() {
    lat += 1e-6;
    lon += 2e-6;
    if (lat > 47.5) {
      lat = 47.0;
      lon = 11.0;
    }
  }
};

void BM_EngineProjections(benchmark::State& state) {
  Drift d;
  double x = 0, y = 0;
  int zone = 0, tileX = 0, tileY = 0;
  bool south = false;
  for (auto _ : state) {
    d.step();
    TerrainUtils::LatLonToUTM(d.lat, d.lon, x, y, zone, south);
    TerrainUtils::LatLonToTile(d.lat, d.lon, tileX, tileY);
    benchmark::DoNotOptimize(x + y + tileX + tileY);
  }
}

void BM_GeoCoordinateSetLatLonHeight(benchmark::State& state) {
  Drift d;
  qmlbridge::GeoCoordinate coordinate;
  int changes = 0;
  QObject::connect(&coordinate, &qmlbridge::GeoCoordinate::changed, [&changes] { ++changes; });
  for (auto _ : state) {
    d.step();
    coordinate.setLatLonHeight(d.lat, d.lon, 2000.0);
    benchmark::DoNotOptimize(coordinate.utmX());
  }
  benchmark::DoNotOptimize(changes);
}

} // namespace

BENCHMARK(BM_EngineProjections)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeoCoordinateSetLatLonHeight)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
