#pragma once
// The running figures of each track, by track id. A created track starts
// with empty figures; a loaded one brings its stored figures along and gets
// running ones only when first asked for, made from its samples then.
// Recorded samples are fed in as they go into their track.
//
// Threads: m_mutex guards the map and every figure in it. The track manager
// calls in while it holds its own lock and hands over the track the figures
// are made from; nothing here calls back into the manager, so m_mutex is
// always the inner lock. The figures stay at one address while their track
// is kept: the manager hands that reference on (under its lock) to callers
// that read it at once.

#include "engine/tracks/TrackLog.h"
#include "engine/tracks/TrackStatistics.h"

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
  // The figures as the track stores them.
  StaticTrackStatistics copy(int trackId, const TrackLog& track);
  // Centre and radius of the track's extent; false without samples.
  bool flyTo(int trackId, const TrackLog& track, Vector3<float>& centre, float& radius);
  bool has(int trackId) const;

private:
  IncrementalTrackStatistics& madeLocked(int trackId, const TrackLog& track);

  std::shared_ptr<GeoProcessingAPI> m_geoprocessing;
  mutable std::mutex m_mutex;
  std::map<int, std::unique_ptr<IncrementalTrackStatistics>> m_figures;
};
