#pragma once
// Recording: each fix a caller hands in goes through the recording filter
// into its track, feeds the track's running figures, marks the track as
// modified and, every few samples or seconds, has the track stored.
//
// Threads: any thread. Every call runs under the tracks' lock (the track
// manager's recursive lock), which also guards the store counter and time;
// the filter's and the figures' own locks are only taken inside it. The
// host's calls are made with the tracks' lock held.

#include "engine/tracks/live/RecordingFilter.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class GeoProcessingAPI;
class INIFile;
class TrackStatisticsCache;
class TrackTable;

class SampleRecorder {
public:
  // What recording asks of the track manager.
  struct Host {
    // Stores the track; true on success.
    std::function<bool(int id)> store;
    // Advances the track's modification time.
    std::function<void(int id)> touch;
    // The track received samples: its drawn lines follow when shown.
    std::function<void(int id)> samplesAdded;
  };

  SampleRecorder(std::recursive_mutex& tracksMutex, TrackTable& tracks, TrackStatisticsCache& statistics,
                 std::shared_ptr<GeoProcessingAPI> geoprocessing, const INIFile& settings, Host host);
  SampleRecorder(const SampleRecorder&) = delete;
  SampleRecorder& operator=(const SampleRecorder&) = delete;

  // The result is that of the last sample put into the track; !rejectOlder
  // when the filter held the fix back. Throws for an unknown track.
  bool addSample(int trackId, float lat, float lon, float height, float accuracy,
                 const boost::posix_time::ptime& time, bool newSegment, bool rejectOlder,
                 bool mayStore, bool filter);
  // What adding each of `count` samples in turn does (no filter, older
  // ones sorted in, no store), in one step: the first starts a segment when
  // `newSegment` is set or the track has none. Throws for an unknown track.
  void addSamples(int trackId, const TrackSample* samples, std::size_t count, bool newSegment);
  void setFilterParms(double a, double b, double c);

  // A track was made: the store policy starts over, and again once the new
  // track's first store succeeded (`stored`).
  void restartStorePolicy();

  // The track's samples went (cleared or removed): what the filter held
  // back for them goes too.
  void forget(int trackId);

  // The track being recorded into, InvalidTrackId (-1) when none is. The
  // recording names it as it starts and -1 as it ends; read and written
  // under the tracks' lock.
  int recordingTrackId() const { return m_recordingTrackId; }
  void setRecordingTrackId(int trackId) { m_recordingTrackId = trackId; }
  // The filter with the samples it holds back per track (heldBackCount,
  // for tests and diagnostics).
  const RecordingFilter& filter() const { return m_filter; }

private:
  // Whether the settings' sample count or seconds since the last store are
  // reached; the caller holds the tracks' lock.
  bool storeDue() const;

  std::recursive_mutex& m_tracksMutex;
  TrackTable& m_tracks;
  TrackStatisticsCache& m_statistics;
  const INIFile& m_settings;
  Host m_host;
  RecordingFilter m_filter;
  uint32_t m_storeCounter = 0;
  boost::posix_time::ptime m_lastStoreTime;
  int m_recordingTrackId = -1;
};
