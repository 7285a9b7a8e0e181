#pragma once
// The running figures of each track, by track id. A created track starts
// with empty figures; a loaded one brings its stored figures along and gets
// running ones only when first asked for, made from its samples then.
// Recorded samples are fed in as they go into their track.
//
// The figures run the heights through the statistics' elevation filter (on
// by default), so a single GPS spike neither counts as a climb nor becomes
// the highest point. Where the terrain is loaded its heights replace the
// track's own; the cache counts those samples so the interface can say so.
// Where neither gives one (trackStatistics::SampleHeights) a sample has no
// height, and the elevation figures come from the samples that have one.
//
// Threads: m_mutex guards the map and every figure in it. The track manager
// calls in while it holds its own lock and hands over the track the figures
// are made from; nothing here calls back into the manager, so m_mutex is
// always the inner lock. The figures stay at one address while their track
// is kept: the manager hands that reference on (under its lock) to callers
// that read it at once.

#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/model/TrackStatistics.h"

#include "engine/foundation/math/Vector.h"

#include <map>
#include <memory>
#include <mutex>

class GeoProcessingAPI;

class TrackStatisticsCache {
public:
  explicit TrackStatisticsCache(std::shared_ptr<GeoProcessingAPI> geoprocessing);

  // Empty figures for a track without samples (also after they were cleared).
  void startEmpty(int trackId);
  // The figures go with the track.
  void forget(int trackId);
  // The figures of `track`, made from its samples if there are none yet.
  const IncrementalTrackStatistics& figures(int trackId, const TrackLog& track);
  // The figures made again from every sample of `track`.
  void rebuild(int trackId, const TrackLog& track);
  // Feeds a sample that just went into its track (terrain height where the
  // terrain is loaded). The figures must be made already (figures()) or
  // `track` must not hold the sample yet, else it would count twice.
  void feed(int trackId, const TrackLog& track, const TrackSample& sample, bool startsSegment);
  // The same for `count` samples in a row, the first starting a segment
  // when `firstStartsSegment` is set.
  void feed(int trackId, const TrackLog& track, const TrackSample* samples, std::size_t count,
            bool firstStartsSegment);
  // The figures as the track stores them.
  StaticTrackStatistics copy(int trackId, const TrackLog& track);
  // Centre and radius of the track's extent; false without samples.
  bool flyTo(int trackId, const TrackLog& track, Vector3<float>& centre, float& radius);
  bool has(int trackId) const;
  // Samples of the figures that took the terrain's height instead of their own.
  uint64_t terrainHeights(int trackId, const TrackLog& track);
  // Samples of the figures that have a height (the terrain's or their own).
  uint32_t heightSamples(int trackId, const TrackLog& track);

private:
  struct Figures {
    std::unique_ptr<IncrementalTrackStatistics> statistics;
    uint64_t terrainHeights = 0;
    trackStatistics::SampleHeights heights; // where the fed samples left off
  };
  Figures& madeLocked(int trackId, const TrackLog& track);
  // Feeds every sample of the track into empty figures.
  void fill(Figures& figures, const TrackLog& track);

  std::shared_ptr<GeoProcessingAPI> m_geoprocessing;
  mutable std::mutex m_mutex;
  std::map<int, Figures> m_figures;
};
