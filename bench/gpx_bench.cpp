// GPX of a 100,000-point track: our import against a bare pugixml parse
// that walks the same trkpt attributes, our export against pugixml writing
// an equivalent tree. Challenge statistics of a 30,000-point ski day against
// the same number of point-to-segment distances in a tight loop, and against
// those distances plus one PROJ call that maps the day's points to UTM, the
// work the walk cannot skip and the bare loop leaves out.

#include "engine/tracks/GeoProcessing.h"
#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/gpx/GpxExport.h"
#include "engine/tracks/ChallengeStatistics.h"
#include "engine/tracks/tests/MemoryTrackStorage.h"
#include "engine/tracks/tests/TrackTestSupport.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "tests/support/FakeShapeDatabase.h"

#include <benchmark/benchmark.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <proj.h>
#include <pugixml.hpp>

#include <cmath>
#include <iostream>
#include <malloc.h>
#include <sstream>
#include <streambuf>

namespace {

namespace pt = boost::posix_time;
constexpr int kPoints = 100000;

// Freed memory stays with the process, for every benchmark alike. Left to
// itself the allocator hands the top of the heap back to the kernel once
// it is free, depending on what the program allocated before, and a
// benchmark then took every page of its documents afresh at each iteration:
// on a busy virtual machine eight times the parse itself, and which side
// paid it changed with the way the document was made.
const bool kHeapKept = [] {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  return true;
}();

class MemoryTrackManager : public TrackManagerAPI {
public:
  MemoryTrackManager(std::shared_ptr<GeoProcessingAPI> geo = nullptr,
                     std::shared_ptr<ShapeDatabaseAPI> shapes = nullptr,
                     std::shared_ptr<GeographyAPI> geography = nullptr)
      : TrackManagerAPI(nullptr, nullptr,
                        geo ? geo : std::make_shared<GeoProcessing>(std::make_shared<GeographyAPI>(), nullptr),
                        std::move(shapes), std::move(geography), nullptr,
                        std::make_unique<tracktest::MemoryStorage>()) {}
};

const pt::ptime kStart(boost::gregorian::date(2024, 5, 1));

float latOf(int i) { return 46.0f + 0.00001f * static_cast<float>(i % 5000) + 0.0001f * static_cast<float>(i / 5000); }
float lonOf(int i) { return 8.0f + 0.000013f * static_cast<float>(i % 7000); }
float heightOf(int i) { return 500.0f + static_cast<float>(i % 900); }
pt::ptime timeOf(int i) { return kStart + pt::milliseconds(1000LL * i + 250 * (i % 4)); }

MemoryTrackManager& exporter() {
  static MemoryTrackManager manager;
  static const int id = [] {
    const int id = manager.createTrack("a long walk", false);
    for (int i = 0; i < kPoints; ++i)
      manager.addSample(id, latOf(i), lonOf(i), heightOf(i), 3.0f, timeOf(i), i == 0, false, false, false);
    return id;
  }();
  (void)id;
  return manager;
}
int exportedId() { return exporter().getTrackIds(false).front(); }

const std::string& document() {
  static const std::string text = exporter().exportGPXTrack(exportedId(), false);
  return text;
}

void BM_PugixmlParseAnchor(benchmark::State& state) {
  document(); // built once, outside the timing
  for (auto _ : state) {
    pugi::xml_document doc;
    doc.load_buffer(document().data(), document().size());
    double sum = 0;
    std::size_t count = 0;
    for (pugi::xml_node trkpt : doc.child("gpx").child("trk").child("trkseg").children("trkpt")) {
      sum += trkpt.attribute("lat").as_double() + trkpt.attribute("lon").as_double() +
             trkpt.child("ele").text().as_double() + std::strlen(trkpt.child("time").child_value());
      ++count;
    }
    if (count != kPoints) state.SkipWithError("anchor read the wrong number of points");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_GpxImport(benchmark::State& state) {
  document();
  for (auto _ : state) {
    MemoryTrackManager manager;
    const std::vector<int> ids = manager.importGPXTrack(document(), {});
    if (ids.size() != 1 || manager.calculateSampleCount(ids[0]) != kPoints)
      state.SkipWithError("import read the wrong number of points");
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_PugixmlSerialiseAnchor(benchmark::State& state) {
  for (auto _ : state) {
    pugi::xml_document doc;
    pugi::xml_node trkseg = doc.append_child("gpx").append_child("trk").append_child("trkseg");
    for (int i = 0; i < kPoints; ++i) {
      pugi::xml_node trkpt = trkseg.append_child("trkpt");
      trkpt.append_attribute("lat") = gpxText::doubleText(std::round(latOf(i) * 1e5) / 1e5).c_str();
      trkpt.append_attribute("lon") = gpxText::doubleText(std::round(lonOf(i) * 1e5) / 1e5).c_str();
      trkpt.append_child("ele").text() = gpxText::floatText(heightOf(i)).c_str();
      trkpt.append_child("time").text() = pt::to_iso_string(timeOf(i)).c_str();
    }
    std::ostringstream out;
    doc.save(out, "\t", pugi::format_indent);
    benchmark::DoNotOptimize(out.str().size());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_GpxExport(benchmark::State& state) {
  MemoryTrackManager& manager = exporter();
  const int id = exportedId();
  for (auto _ : state) benchmark::DoNotOptimize(manager.exportGPXTrack(id, false).size());
  state.SetItemsProcessed(state.iterations() * kPoints);
}

// A ski day: ten runs of 2000 s down a 1 km slope, each followed by 1000 s
// of lift back up beside it; ten slope lines of 21 vertices along the run.
constexpr int kDayPoints = 30000;
constexpr int kSlopes = 10;
constexpr int kSlopeVertices = 21;

float dayTerrain(float lat, float) {
  const float along = std::min(std::max((47.0f - lat) / 0.009f, 0.0f), 1.0f);
  return 2000.0f - 300.0f * along;
}

struct SkiDay {
  tracktest::GeoFixture geo;
  std::shared_ptr<GeographyAPI> geography = std::make_shared<GeographyAPI>();
  std::shared_ptr<fakeshapes::FakeShapeDatabase> shapes = std::make_shared<fakeshapes::FakeShapeDatabase>();
  std::unique_ptr<MemoryTrackManager> manager;
  int id = TrackManagerAPI::InvalidTrackId;

  SkiDay() {
    geo.collision->field->height = dayTerrain;
    manager.reset(new MemoryTrackManager(geo.geo, shapes, geography));
    for (int s = 0; s < kSlopes; ++s) {
      std::vector<Vector3<float>> line;
      for (int v = 0; v < kSlopeVertices; ++v) {
        const double lat = 47.0 - 0.009 * v / (kSlopeVertices - 1);
        double e = 0, n = 0;
        geography->transformGeodeticToSpecificUTMZone(lat, 9.0, 32, false, e, n);
        line.push_back({static_cast<float>(e + 15.0 * s), static_cast<float>(n),
                        dayTerrain(static_cast<float>(lat), 9.0f)});
      }
      shapes->addShape(100 + s, "slope", {}, line);
    }
    id = manager->createTrack("", false);
    for (int i = 0; i < kDayPoints; ++i) {
      const int phase = i % 3000;
      const float along = phase < 2000 ? phase / 2000.0f : 1.0f - (phase - 2000) / 1000.0f;
      const float lon = phase < 2000 ? 9.0f + (i % 2 ? 0.00005f : -0.00005f) : 9.004f;
      manager->addSample(id, 47.0f - 0.009f * along, lon, 0.0f, 3.0f, kStart + pt::seconds(i), i == 0, false,
                         false, false);
    }
  }
};

SkiDay& skiDay() {
  static SkiDay day;
  return day;
}

// Every point of the day against every step of every slope: more than the
// walk ever evaluates, which stops at the slope's height window.
float nearestOverDay(const std::vector<Vector3<float>>& points, const std::vector<Vector3<float>>& line) {
  const long evaluations = static_cast<long>(kDayPoints) * kSlopes;
  float nearest = 1e30f;
  for (long k = 0; k < evaluations; ++k) {
    const Vector3<float>& v = points[static_cast<std::size_t>(k % kDayPoints)];
    const Vector3<float>& a = line[static_cast<std::size_t>(k % (kSlopeVertices - 1))];
    const Vector3<float>& b = line[static_cast<std::size_t>(k % (kSlopeVertices - 1)) + 1];
    const float bx = b.x - a.x, by = b.y - a.y, bz = b.z - a.z;
    float t = ((v.x - a.x) * bx + (v.y - a.y) * by + (v.z - a.z) * bz) / (bx * bx + by * by + bz * bz);
    t = std::min(std::max(t, 0.0f), 1.0f);
    const float dx = v.x - (a.x + t * bx), dy = v.y - (a.y + t * by), dz = v.z - (a.z + t * bz);
    nearest = std::min(nearest, dx * dx + dy * dy + dz * dz);
  }
  return nearest;
}

// Stand-ins for the day's points in metres, kDayPoints of them.
std::vector<Vector3<float>> anchorPoints() {
  std::vector<Vector3<float>> points;
  for (int i = 0; i < kDayPoints; ++i)
    points.push_back({static_cast<float>(i % 97), static_cast<float>(i % 89), static_cast<float>(i % 83)});
  return points;
}

void BM_PointToSegmentAnchor(benchmark::State& state) {
  const std::vector<Vector3<float>> points = anchorPoints();
  const std::vector<Vector3<float>>& line = skiDay().shapes->shapes.begin()->second.points;
  const long evaluations = static_cast<long>(kDayPoints) * kSlopes;
  for (auto _ : state) {
    benchmark::DoNotOptimize(nearestOverDay(points, line));
  }
  state.SetItemsProcessed(state.iterations() * evaluations);
}

// The bare loop above plus what the walk must also do that it leaves out:
// the day's points mapped from latitude and longitude to UTM zone 32, all in
// one proj_trans_generic call (the walk converts them 512 at a time through
// the engine's own PROJ handle).
void BM_PointToSegmentAndProjectionAnchor(benchmark::State& state) {
  const std::vector<Vector3<float>> points = anchorPoints();
  std::vector<double> lon, lat;
  const std::vector<Vector3<float>>& line = skiDay().shapes->shapes.begin()->second.points;
  for (int i = 0; i < kDayPoints; ++i) {
    const int phase = i % 3000;
    const double along = phase < 2000 ? phase / 2000.0 : 1.0 - (phase - 2000) / 1000.0;
    lat.push_back(47.0 - 0.009 * along);
    lon.push_back(phase < 2000 ? 9.0 + (i % 2 ? 0.00005 : -0.00005) : 9.004);
  }
  PJ_CONTEXT* context = proj_context_create();
  PJ* utm = proj_create(context, "+proj=utm +zone=32 +datum=WGS84 +north");
  if (!utm) {
    proj_context_destroy(context);
    state.SkipWithError("PROJ has no UTM zone 32");
    return;
  }
  const long evaluations = static_cast<long>(kDayPoints) * kSlopes;
  std::vector<double> x(lon.size()), y(lat.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < lon.size(); ++i) {
      x[i] = lon[i] * M_PI / 180.0;
      y[i] = lat[i] * M_PI / 180.0;
    }
    proj_trans_generic(utm, PJ_FWD, x.data(), sizeof(double), x.size(), y.data(), sizeof(double), y.size(), nullptr,
                       0, 0, nullptr, 0, 0);
    benchmark::DoNotOptimize(nearestOverDay(points, line));
    benchmark::DoNotOptimize(x.data());
    benchmark::DoNotOptimize(y.data());
  }
  proj_destroy(utm);
  proj_context_destroy(context);
  state.SetItemsProcessed(state.iterations() * evaluations);
}

// Takes what is written to a stream and drops it.
class DiscardingBuffer : public std::streambuf {
protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void BM_ChallengeStatistics(benchmark::State& state) {
  SkiDay& day = skiDay();
  DEBUG_INFO_LEVEL = -1;
  // The per-slope lines are logged at level 0, which no threshold silences:
  // they are still made, but written nowhere, so the terminal or pipe the
  // benchmark writes to is not measured.
  DiscardingBuffer discard;
  std::streambuf* const console = std::cout.rdbuf(&discard);
  for (auto _ : state) {
    const ChallengeStats stats = getChallengeStats(day.manager.get(), day.geo.geo, day.shapes, day.geography, day.id);
    if (stats.slopeIds.empty()) state.SkipWithError("the ski day matched no slope");
    benchmark::DoNotOptimize(stats.descent);
  }
  std::cout.rdbuf(console);
  state.SetItemsProcessed(state.iterations() * kDayPoints);
}

} // namespace

BENCHMARK(BM_PugixmlParseAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpxImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlSerialiseAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpxExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointToSegmentAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointToSegmentAndProjectionAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChallengeStatistics)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
