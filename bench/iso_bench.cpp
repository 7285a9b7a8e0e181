// Height queries of the collision iso field: single-image and tiled
// surfaces, bilinear and bicubic, and the normal (four queries), against
// the anchor of the bare geodetic-to-projected transform each query makes
// first. The tiled pair compares a local walk (the four cached tiles serve
// it) with a random walk over 6 x 6 tiles (a decode for nearly every
// sample).

#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/geo/Projection.h"
#include "engine/navigation/collision/IsoField.h"
#include "engine/navigation/collision/IsoFile.h"
#include "tests/support/LosslessJpegWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// The WKT gives its angles in degrees, so the raster origin and steps handed to makeHeader
// together with it are degrees too.
const char* const kWgs84 =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
// The tile edge has to divide the raster edge exactly: 384 / 64 = 6 tiles each way. Otherwise the
// integer division in the tile loops would drop the last columns and rows.
constexpr int kSize = 384, kTile = 64;
// North-west corner and sample spacing in degrees. 384 samples of 0.0005 span 0.192 degrees, so
// the raster covers 11.0 to 11.192 E and 47.308 to 47.5 N.
constexpr double kLon0 = 11.0, kLat0 = 47.5, kStep = 0.0005;

// Row-major, northernmost row first. The values stay between 15000 and 25000, so the cast to 16
// bits cannot wrap.
std::vector<uint16_t> samples() {
  std::vector<uint16_t> s(std::size_t(kSize) * kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      s[std::size_t(y) * kSize + x] =
          uint16_t(20000 + 5000 * std::sin(x / 37.0) * std::cos(y / 29.0));
  return s;
}

// Both files are written from the same samples and header, so a difference between the
// single-image and tiled results comes from the layout and not from the terrain.
struct Files {
  std::string folder, single, tiled;
  Files() {
    // mkdtemp writes the unique name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/korvane-iso-bench-XXXXXX";
    folder = mkdtemp(pattern) ? pattern : "/tmp";
    // Origin and step east, then origin and step north, with zero rotation terms. The north step
    // is negative because rows run southward.
    const double gt[6] = {kLon0, kStep, 0, kLat0, 0, -kStep};
    const IsoHeader h = isofile::makeHeader("isos", kSize, kSize, gt, 0.1, 0, kWgs84);
    const std::vector<uint16_t> s = samples();
    single = folder + "/single.fld";
    isofile::writeFile(single, isofile::writeSingleImageRaw(h, s));
    std::vector<isofile::Bytes> tiles;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    // Tiles go in row by row, so tile (tx, ty) ends up at index ty * 6 + tx, and sizes must grow
    // in step with them.
    for (int ty = 0; ty < kSize / kTile; ++ty)
      for (int tx = 0; tx < kSize / kTile; ++tx) {
        std::vector<uint16_t> part;
        for (int y = 0; y < kTile; ++y)
          for (int x = 0; x < kTile; ++x)
            part.push_back(s[std::size_t(ty * kTile + y) * kSize + tx * kTile + x]);
        // Tile (1, 2) at x = 4, y = 3, for example, takes raster row 131, column 68.
        tiles.push_back(testsupport::ljpeg::encodeSamples(part, kTile, kTile,
                                                          testsupport::ljpeg::Options()));
        sizes.emplace_back(kTile, kTile);
      }
    tiled = folder + "/tiled.fld";
    isofile::writeFile(tiled, isofile::writeTiled(h, kTile, kTile, tiles, sizes));
  }
  ~Files() {
    // The files go first because rmdir only removes an empty folder.
    std::remove(single.c_str());
    std::remove(tiled.c_str());
    rmdir(folder.c_str());
  }
};

// The files are made on the first call and shared by the benchmarks after it. The static's
// destructor deletes them at program exit.
const Files& files() {
  static const Files f;
  return f;
}

// Random points over the raster, or a slow walk inside one tile.
std::vector<GeodCoordT<float>> points(bool local) {
  // A fixed seed repeats the same points in every run.
  std::mt19937 random(5);
  // The margins keep a 4 x 4 bicubic neighbourhood inside the raster, and for the local walk
  // inside the first tile.
  std::uniform_real_distribution<double> any(2, kSize - 3), near(2, kTile - 3);
  std::vector<GeodCoordT<float>> p;
  for (int i = 0; i < 4096; ++i) {
    const double x = local ? near(random) : any(random), y = local ? near(random) : any(random);
    // The half sample moves an index to the sample's centre: x = 2 gives 11.0 + 2.5 * 0.0005 =
    // 11.00125 E. Latitude is the first argument.
    p.emplace_back(float(kLat0 - (y + 0.5) * kStep), float(kLon0 + (x + 0.5) * kStep));
  }
  return p;
}

void BM_Anchor_GeodeticToProjected(benchmark::State& state) {
  std::unique_ptr<CoordinateTransform> t =
      CoordinateTransform::createInstance(trProjection::latLon(trDatum::wgs84()));
  const std::vector<GeodCoordT<float>> p = points(false);
  std::size_t i = 0;
  for (auto _ : state) {
    Vector2<double> out;
    // Masking with 4095 wraps the index without a division. It relies on points() returning
    // exactly 4096 entries, a power of two.
    const GeodCoordT<float>& g = p[i++ & 4095];
    benchmark::DoNotOptimize(
        t->transformGeodeticToProjected(GeodCoordT<double>(g.lat, g.lon), out));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Anchor_GeodeticToProjected);

// The surface is loaded and the points are drawn before the loop, so just the height queries are
// timed.
void query(benchmark::State& state, const std::string& path, isoInterpolationMode mode,
           bool local) {
  IsoField field(trDatum::defaultDatum());
  if (!field.addSurface(path.c_str(), 0, true, -1)) {
    state.SkipWithError("iso file did not load");
    return;
  }
  const std::vector<GeodCoordT<float>> p = points(local);
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(field.getHeightAt(p[i++ & 4095], 0, mode, false));
}

void BM_SingleImageBilinear(benchmark::State& s) { query(s, files().single, ISO_BILINEAR, false); }
void BM_SingleImageBicubic(benchmark::State& s) { query(s, files().single, ISO_BICUBIC, false); }
void BM_TiledBilinearLocalWalk(benchmark::State& s) { query(s, files().tiled, ISO_BILINEAR, true); }
// Same file and mode as the local walk, so the two differ only in how often the query changes
// tile.
void BM_TiledBilinearRandomWalk(benchmark::State& s) {
  query(s, files().tiled, ISO_BILINEAR, false);
}
BENCHMARK(BM_SingleImageBilinear);
BENCHMARK(BM_SingleImageBicubic);
BENCHMARK(BM_TiledBilinearLocalWalk);
BENCHMARK(BM_TiledBilinearRandomWalk);

void BM_Normal(benchmark::State& state) {
  IsoField field(trDatum::defaultDatum());
  field.addSurface(files().single.c_str(), 100, true, -1);
  const std::vector<GeodCoordT<float>> p = points(false);
  std::size_t i = 0;
  for (auto _ : state) {
    // Float points are widened here because the normal is asked for in double. That conversion is
    // part of the timed work, as it is in the anchor.
    const GeodCoordT<float>& g = p[i++ & 4095];
    benchmark::DoNotOptimize(field.getNormal(GeodCoordT<double>(g.lat, g.lon)));
  }
}
BENCHMARK(BM_Normal);

} // namespace

BENCHMARK_MAIN();
