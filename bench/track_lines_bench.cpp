// Drawing a track of one-point segments (what a GPX file of one-point
// trksegs imports to), 100,000 and 1,000,000 of them, in a shape stage.
// Two rows per size, each against the anchor run just before it:
// - its lines switched on (every line hung under the track's first and
//   enabled) and off again (deleted), against a bare loop over the same
//   segments that reads each one's point into a line;
// - a GPX text of those segments imported by the manager, drawn, taken
//   away and deleted, against pugixml parsing the same text and walking its
//   points' attributes.
// A segment of one point has no line of its own to draw: each used to get
// a renderable, and each gap between two another (a million segments took
// 2.5 GB). The stage needs no GL context until it draws.

#include "bench/AnchorRatioReporter.h"
#include "engine/tracks/tests/StageRenderer.h"
#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include "engine/geodata/geo/LineString.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kSrs = "+proj=latlong +datum=wgs84 +ellps=wgs84";

// Distinct points on a grid of about a metre, a kilometre a side.
float latitudeOf(int i) { return 47.0f + 0.00001f * static_cast<float>(i % 1000); }
float longitudeOf(int i) { return 11.0f + 0.00001f * static_cast<float>(i / 1000); }

// A track of `segments` one-point segments in a manager with a stage, made
// once per size.
struct DrawnTrack {
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  std::shared_ptr<tracktest::StageRenderer> renderer = std::make_shared<tracktest::StageRenderer>();
  tracktest::TestTrackManager manager{config.service, geo.geo, renderer};
  int id = -1;

  explicit DrawnTrack(int segments) {
    id = manager.createTrack("dots", false);
    for (int i = 0; i < segments; ++i)
      manager.addSample(id, latitudeOf(i), longitudeOf(i), 800.0f, 0.0f, tracktest::at(i), true, false, false, false);
  }
};

// Let go before main returns: the manager's threads and temporary folders
// need what static destruction may already have taken away.
std::map<int, std::unique_ptr<DrawnTrack>>& drawnTracks() {
  static std::map<int, std::unique_ptr<DrawnTrack>> made;
  return made;
}

DrawnTrack& drawnTrack(int segments) {
  auto& track = drawnTracks()[segments];
  if (!track) track = std::make_unique<DrawnTrack>(segments);
  return *track;
}

const std::string& gpxText(int segments) {
  static std::map<int, std::string> made;
  std::string& text = made[segments];
  if (!text.empty()) return text;
  // 57 bytes a segment: a million stay within the import's 64 MB.
  text = "<gpx version=\"1.1\"><trk><name>dots</name>";
  for (int i = 0; i < segments; ++i)
    text += "<trkseg><trkpt lat=\"" + std::to_string(latitudeOf(i)) + "\" lon=\"" + std::to_string(longitudeOf(i)) +
            "\"/></trkseg>";
  text += "</trk></gpx>";
  return text;
}

void BM_AnchorOnePointSegmentsLoop(benchmark::State& state) {
  const int segments = static_cast<int>(state.range(0));
  DrawnTrack& track = drawnTrack(segments);
  const TrackLog& log = *track.manager.getTrack(track.id);
  for (auto _ : state) {
    ResidentLineString3<float> points(kSrs);
    for (unsigned i = 0; i < log.getTrackSegmentCount(); ++i) {
      const TrackSegment& segment = *log.getTrackSegment(i);
      for (unsigned s = 0; s < segment.getSampleCount(); ++s) {
        const TrackSample& sample = segment.getTrackSample(s);
        points.getVertices().emplace_back(sample.longitude, sample.latitude, sample.height);
      }
    }
    benchmark::DoNotOptimize(points.getVertices().data());
  }
  state.SetItemsProcessed(state.iterations() * segments);
}

void BM_TrackOfOnePointSegmentsOnAndOff(benchmark::State& state) {
  const int segments = static_cast<int>(state.range(0));
  DrawnTrack& track = drawnTrack(segments);
  std::size_t pieces = 0;
  for (auto _ : state) {
    track.manager.enableTrackRendering(track.id);
    pieces = track.manager.getTrackRenderableIds(track.id).size();
    if (pieces == 0) state.SkipWithError("no lines");
    track.manager.disableTrackRendering(track.id);
  }
  state.counters["pieces"] = static_cast<double>(pieces);
  state.SetItemsProcessed(state.iterations() * segments);
}

void BM_AnchorParseOnePointSegments(benchmark::State& state) {
  const int segments = static_cast<int>(state.range(0));
  const std::string& text = gpxText(segments);
  for (auto _ : state) {
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size());
    double sum = 0;
    for (pugi::xml_node segment : document.child("gpx").child("trk").children("trkseg"))
      for (pugi::xml_node point : segment.children("trkpt"))
        sum += std::atof(point.attribute("lat").value()) + std::atof(point.attribute("lon").value());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * segments);
}

void BM_OnePointSegmentsImportedAndDrawn(benchmark::State& state) {
  const int segments = static_cast<int>(state.range(0));
  const std::string& text = gpxText(segments);
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  auto renderer = std::make_shared<tracktest::StageRenderer>();
  tracktest::TestTrackManager manager{config.service, geo.geo, renderer};
  std::size_t pieces = 0;
  for (auto _ : state) {
    const std::vector<int> ids = manager.importGPXTrack(text, {});
    if (ids.size() != 1) {
      state.SkipWithError("not imported as one track");
      break;
    }
    manager.enableTrackRendering(ids[0]);
    pieces = manager.getTrackRenderableIds(ids[0]).size();
    manager.disableTrackRendering(ids[0]);
    manager.deleteTrack(ids[0]);
  }
  state.counters["pieces"] = static_cast<double>(pieces);
  state.SetItemsProcessed(state.iterations() * segments);
}

// Each row right after its anchor, size by size.
void registerRows() {
  for (int segments : {100000, 1000000}) {
    benchmark::RegisterBenchmark("BM_AnchorOnePointSegmentsLoop", BM_AnchorOnePointSegmentsLoop)
        ->Arg(segments)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_TrackOfOnePointSegmentsOnAndOff", BM_TrackOfOnePointSegmentsOnAndOff)
        ->Arg(segments)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_AnchorParseOnePointSegments", BM_AnchorParseOnePointSegments)
        ->Arg(segments)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_OnePointSegmentsImportedAndDrawn", BM_OnePointSegmentsImportedAndDrawn)
        ->Arg(segments)->Unit(benchmark::kMillisecond);
  }
}

} // namespace

int main(int argc, char** argv) {
  registerRows();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  AnchorRatioReporter reporter("BM_Anchor", "x_anchor");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  drawnTracks().clear();
  benchmark::Shutdown();
  return 0;
}
