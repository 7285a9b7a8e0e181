// One million UTM conversions in zone 32 (the Alps to the North Sea,
// 44-56 N, 5.5-12.5 E), ours against PROJ's proj_trans_generic on the same
// points, both directions. Each run reports points per second and the
// largest ground distance from PROJ's answer ("max_error_m").
//
//   forward  geodetic -> UTM: our zone-31 projection shifted by whole zones,
//            one proj_trans per point on the shared handle, against one
//            proj_trans_generic call over the whole array in zone 32.
//   inverse  UTM -> geodetic: our 15 km look-up table (double and float),
//            and our per-point PROJ fallback, against proj_trans_generic.

#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/geo/UTMLut.h"

#include <benchmark/benchmark.h>

#include <proj.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr size_t kPoints = 1000000;
// One degree along the equator of the WGS84 ellipsoid: 6,378,137 m times pi / 180.
constexpr double kMetresPerDegree = 111319.49;

// Treats the small patch between the two points as flat and shrinks the longitude difference by
// the cosine of the latitude: at 50 N, 0.000001 degrees of longitude are about 0.07 m. This suits
// the tiny errors measured here, not long distances.
double groundDistance(double lat0, double lon0, double lat1, double lon1) {
  return std::hypot((lat0 - lat1) * kMetresPerDegree,
                    (lon0 - lon1) * kMetresPerDegree * std::cos(lat0 * M_PI / 180));
}

// PROJ itself, zone 32, longitude/latitude order, degrees.
class ProjZone32 {
public:
  ProjZone32() {
    m_ctx = proj_context_create();
    PJ* op = proj_create_crs_to_crs(m_ctx, "EPSG:4326", "+proj=utm +zone=32 +datum=WGS84 +type=crs", nullptr);
    // EPSG:4326 puts latitude first; normalising swaps the axes to longitude, latitude. It returns
    // a new object, so the first one is released here and only m_op is kept.
    m_op = proj_normalize_for_visualization(m_ctx, op);
    proj_destroy(op);
  }
  ~ProjZone32() {
    // The operation belongs to the context and has to go first.
    proj_destroy(m_op);
    proj_context_destroy(m_ctx);
  }
  // Overwrites both arrays in place: x is longitude or easting, y latitude or northing, according
  // to the direction. Both need the same length. Height and time are passed as null with a count
  // of 0.
  void run(PJ_DIRECTION direction, std::vector<double>& x, std::vector<double>& y) const {
    proj_trans_generic(m_op, direction, x.data(), sizeof(double), x.size(), y.data(), sizeof(double),
                       y.size(), nullptr, 0, 0, nullptr, 0, 0);
  }

private:
  PJ_CONTEXT* m_ctx;
  PJ* m_op;
};

struct Data {
  std::vector<double> lat, lon;         // geodetic input
  std::vector<double> easting, northing; // PROJ's forward answer
  ProjZone32 proj;

  Data() {
    // The fixed seed gives the same points each time, so the error figures of two runs can be
    // compared.
    std::mt19937_64 rng(20240607);
    std::uniform_real_distribution<double> latD(44.0, 56.0), lonD(5.5, 12.5);
    lat.resize(kPoints);
    lon.resize(kPoints);
    for (size_t i = 0; i < kPoints; ++i) {
      lat[i] = latD(rng);
      lon[i] = lonD(rng);
    }
    // run() works in place, so the answer arrays start as copies of the input, longitude in the x
    // place.
    easting = lon;
    northing = lat;
    proj.run(PJ_FWD, easting, northing);
  }
};

// The benchmarks call this before their timed loops, which keeps the drawing of the points and
// PROJ's forward pass out of the measurement.
const Data& data() {
  static const Data d;
  return d;
}

void BM_GeodeticToUtm_Ours(benchmark::State& state) {
  const Data& d = data();
  std::vector<Vector2<double>> out(kPoints);
  for (auto _ : state) {
    for (size_t i = 0; i < kPoints; ++i)
      UTMLut::geodeticToSpecificUTMZone(GeodCoordT<double>(d.lat[i], d.lon[i]), 32, false, out[i]);
    benchmark::DoNotOptimize(out.data());
  }
  // The error is taken after timing, from the last run's output. Both sides are in metres on the
  // same zone's plane, so a plain hypotenuse is enough.
  double worst = 0;
  for (size_t i = 0; i < kPoints; ++i)
    worst = std::max(worst, std::hypot(out[i].x - d.easting[i], out[i].y - d.northing[i]));
  state.counters["max_error_m"] = worst;
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_GeodeticToUtm_ProjTransGeneric(benchmark::State& state) {
  const Data& d = data();
  std::vector<double> x, y;
  for (auto _ : state) {
    // The input has to be copied afresh because run() overwrites it; this copying is part of the
    // anchor's time.
    x = d.lon;
    y = d.lat;
    d.proj.run(PJ_FWD, x, y);
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["max_error_m"] = 0.0; // the anchor itself
  state.SetItemsProcessed(state.iterations() * kPoints);
}

template <typename T> void inverseThroughTable(benchmark::State& state) {
  const Data& d = data();
  const UTMLut& lut = UTMCoordinateTransform::utm_lut();
  std::vector<Vector2<T>> in(kPoints);
  for (size_t i = 0; i < kPoints; ++i) in[i] = Vector2<T>(Vector2<double>(d.easting[i], d.northing[i]));
  std::vector<GeodCoordT<T>> out(kPoints);
  size_t misses = 0;
  for (auto _ : state) {
    // Reset in each run, so outside_table counts the misses of one pass and does not grow with the
    // iterations.
    misses = 0;
    for (size_t i = 0; i < kPoints; ++i)
      if (!lut.getLatLon(in[i], 32, false, out[i])) ++misses;
    benchmark::DoNotOptimize(out.data());
  }
  double worst = 0;
  // Points the table did not answer are compared as well, so max_error_m has to be read together
  // with outside_table.
  for (size_t i = 0; i < kPoints; ++i)
    worst = std::max(worst, groundDistance(d.lat[i], d.lon[i], out[i].lat, out[i].lon));
  state.counters["max_error_m"] = worst;
  state.counters["outside_table"] = static_cast<double>(misses);
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_UtmToGeodetic_OursTable(benchmark::State& state) { inverseThroughTable<double>(state); }
void BM_UtmToGeodetic_OursTableFloat(benchmark::State& state) { inverseThroughTable<float>(state); }

void BM_UtmToGeodetic_OursProj(benchmark::State& state) {
  const Data& d = data();
  std::vector<GeodCoordT<double>> out(kPoints);
  for (auto _ : state) {
    for (size_t i = 0; i < kPoints; ++i)
      UTMLut::UTMToGeodetic(Vector2<double>(d.easting[i], d.northing[i]), 32, false, out[i]);
    benchmark::DoNotOptimize(out.data());
  }
  double worst = 0;
  // The reference is the drawn latitude and longitude, not PROJ's inverse, so any error of PROJ's
  // forward pass that made the input is included.
  for (size_t i = 0; i < kPoints; ++i)
    worst = std::max(worst, groundDistance(d.lat[i], d.lon[i], out[i].lat, out[i].lon));
  state.counters["max_error_m"] = worst;
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_UtmToGeodetic_ProjTransGeneric(benchmark::State& state) {
  const Data& d = data();
  std::vector<double> x, y;
  for (auto _ : state) {
    x = d.easting;
    y = d.northing;
    d.proj.run(PJ_INV, x, y);
    benchmark::DoNotOptimize(x.data());
  }
  // Round trip through PROJ: its own consistency.
  double worst = 0;
  // After the inverse x holds longitude and y latitude, hence y before x in the call.
  for (size_t i = 0; i < kPoints; ++i) worst = std::max(worst, groundDistance(d.lat[i], d.lon[i], y[i], x[i]));
  state.counters["max_error_m"] = worst;
  state.SetItemsProcessed(state.iterations() * kPoints);
}

} // namespace

BENCHMARK(BM_GeodeticToUtm_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeodeticToUtm_ProjTransGeneric)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtmToGeodetic_OursTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtmToGeodetic_OursTableFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtmToGeodetic_OursProj)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtmToGeodetic_ProjTransGeneric)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
