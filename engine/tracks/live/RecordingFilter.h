#pragma once
// The recording filter: for each incoming fix it decides whether the fix
// goes into its track now, waits (held back until a good fix shows whether
// it was a spike), or brings the fixes held back before it along. The
// window figures follow the track filtered last.
//
// Threads: m_mutex guards every field. The track manager calls in while it
// holds its own lock; nothing here calls back into the manager, so m_mutex
// is always the inner lock.

#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/model/TrackStatistics.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class GeoProcessingAPI;

class RecordingFilter {
public:
  // Held-back fixes kept per track while the filter waits for a good fix;
  // the oldest go first beyond this.
  static constexpr std::size_t MaxHeldBackSamples = 64;

  explicit RecordingFilter(std::shared_ptr<GeoProcessingAPI> geoprocessing);

  // Appends to `batch`, oldest first, what goes into `track` now; false when
  // `sample` is held back and nothing goes in.
  bool filter(int trackId, const TrackLog& track, const TrackSample& sample, bool newSegment,
              std::vector<TrackSample>& batch);
  // Drops what is held back for the track and, when it was the track
  // filtered last, its window.
  void forget(int trackId);
  std::size_t heldBackCount(int trackId) const;
  // Negative values count as 0.
  void setParameters(double a, double b, double c);

private:
  std::shared_ptr<GeoProcessingAPI> m_geoprocessing;
  mutable std::mutex m_mutex;
  int m_trackId;
  WindowTrackStatistics m_window;
  std::map<int, std::vector<TrackSample>> m_heldBack;
  double m_parameters[3] = {0.0, 0.0, 0.0};
};
