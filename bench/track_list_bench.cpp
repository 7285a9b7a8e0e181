// A track's entry in the track list, and its statistics texts made anew on
// a language change, for a track without heights of 100,000 and 1,000,000
// one-point segments (what a GPX file of one-point trksegs imports to).
// Each row against the anchor run just before it: a bare loop over the same
// samples that reads each one's position.
//
// The figures look up the terrain under every sample. Every start made
// them for each listed track, twice (for the statistics and for the height
// profile's range), and a language change made the profile's again: a
// million samples held the start up by about two seconds. The entry now
// reads the figures when they are first shown; a language change only
// makes the texts anew.
//
// On the 8-core build machine (shared with other builds), over the tests'
// cheap analytic height field: the entry took 3.3-3.4 times the loop, a
// language change 2.2-2.4 times; now the entry 0.5-1.0 times (the samples
// that place the track in its regions), a language change about 0.001.

#include "bench/AnchorRatioReporter.h"

#include "bridge/tracks/Track.h"
#include "bridge/tracks/TrackKeyObjects.h"
#include "engine/foundation/util/Log.h"
#include "engine/tracks/tests/RegionsFake.h"
#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// Distinct points on a grid of about a metre, a kilometre a side.
float latitudeOf(int i) { return 47.0f + 0.00001f * static_cast<float>(i % 1000); }
float longitudeOf(int i) { return 11.0f + 0.00001f * static_cast<float>(i / 1000); }

// The list's types and origins are not what is measured.
class NoKeys : public qmlbridge::TrackKeyResolver {
public:
  qmlbridge::TrackType* resolveTrackType(const std::string&) const override { return nullptr; }
  qmlbridge::TrackOrigin* resolveTrackOrigin(const std::string&) const override { return nullptr; }
};

// A track of `segments` one-point segments without heights, made once per
// size, with its figures made (as a stored track's are at its first use).
struct ListedTrack {
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  tracktest::TestTrackManager manager{config.service, geo.geo};
  tracktest::RegionsFake regions;
  NoKeys keys;
  int id = -1;

  explicit ListedTrack(int segments) {
    id = manager.createTrack("dots", false);
    for (int i = 0; i < segments; ++i)
      manager.addSample(id, latitudeOf(i), longitudeOf(i), 0.0f, 0.0f, tracktest::at(i), true, false, false, false);
    (void)manager.hasHeights(id);
  }
};

// Let go before main returns: the manager's threads and temporary folders
// need what static destruction may already have taken away.
std::map<int, std::unique_ptr<ListedTrack>>& listedTracks() {
  static std::map<int, std::unique_ptr<ListedTrack>> made;
  return made;
}

ListedTrack& listedTrack(int segments) {
  std::unique_ptr<ListedTrack>& track = listedTracks()[segments];
  if (!track)
    track = std::make_unique<ListedTrack>(segments);
  return *track;
}

void BM_AnchorReadSamplesLoop(benchmark::State& state) {
  const int segments = static_cast<int>(state.range(0));
  ListedTrack& track = listedTrack(segments);
  std::vector<TrackSample> samples;
  for (auto _ : state) {
    double sum = 0;
    track.manager.getSamples(track.id, 0, static_cast<std::size_t>(segments), samples);
    for (const TrackSample& sample : samples)
      sum += sample.latitude + sample.longitude;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * segments);
}

// What the list pays per track at the start.
void BM_TrackListEntry(benchmark::State& state) {
  const int segments = static_cast<int>(state.range(0));
  ListedTrack& track = listedTrack(segments);
  for (auto _ : state) {
    qmlbridge::Track entry(track.manager, track.id, track.regions, &track.keys, nullptr);
    benchmark::DoNotOptimize(&entry);
  }
  state.SetItemsProcessed(state.iterations() * segments);
}

// A shown track's texts after a language change.
void BM_StatisticsTextsOnALanguageChange(benchmark::State& state) {
  const int segments = static_cast<int>(state.range(0));
  ListedTrack& track = listedTrack(segments);
  qmlbridge::Track entry(track.manager, track.id, track.regions, &track.keys, nullptr);
  benchmark::DoNotOptimize(entry.statisticsStrings());
  for (auto _ : state) {
    entry.updateStatisticsTexts();
    benchmark::DoNotOptimize(entry.statisticsStrings());
  }
  state.SetItemsProcessed(state.iterations() * segments);
}

void registerRows() {
  for (int segments : {100000, 1000000}) {
    benchmark::RegisterBenchmark("BM_AnchorReadSamplesLoop", BM_AnchorReadSamplesLoop)
        ->Arg(segments)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_TrackListEntry", BM_TrackListEntry)->Arg(segments)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_AnchorReadSamplesLoop", BM_AnchorReadSamplesLoop)
        ->Arg(segments)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_StatisticsTextsOnALanguageChange", BM_StatisticsTextsOnALanguageChange)
        ->Arg(segments)->Unit(benchmark::kMillisecond);
  }
}

} // namespace

int main(int argc, char** argv) {
  DEBUG_INFO_LEVEL = 0;
  registerRows();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  AnchorRatioReporter reporter("BM_Anchor", "x_anchor");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  listedTracks().clear();
  benchmark::Shutdown();
  return 0;
}
