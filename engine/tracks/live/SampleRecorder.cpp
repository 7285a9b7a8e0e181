/*
 * Puts fixes into tracks, one at a time with optional filtering or in bulk without it. Both ways
 * make the track's figures first, append, feed the figures what went in, copy them onto the track
 * and then tell the host. Both advance the store counter, but only a single add can trigger the
 * store itself.
 */
#include "engine/tracks/live/SampleRecorder.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/tracks/model/TrackClock.h"
#include "engine/tracks/model/TrackStatisticsCache.h"
#include "engine/tracks/model/TrackTable.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <utility>
#include <vector>

namespace pt = boost::posix_time;

// The mutex, table, figures and settings are held by reference and must outlive the recorder.
SampleRecorder::SampleRecorder(std::recursive_mutex& tracksMutex, TrackTable& tracks,
                               TrackStatisticsCache& statistics,
                               std::shared_ptr<GeoProcessingAPI> geoprocessing, const INIFile& settings,
                               Host host)
    : m_tracksMutex(tracksMutex), m_tracks(tracks), m_statistics(statistics), m_settings(settings),
      m_host(std::move(host)), m_filter(std::move(geoprocessing)) {}

void SampleRecorder::addSamples(int trackId, const TrackSample* samples, std::size_t count, bool newSegment) {
  if (count == 0) return;
  std::lock_guard<std::recursive_mutex> lock(m_tracksMutex);
  TrackLog& track = *m_tracks.at(m_tracks.requireIndex(trackId));
  // Has to come before the append: figures first made from the grown track would already hold
  // these samples, and the feed below would count them twice.
  m_statistics.figures(trackId, track);
  const bool starts = newSegment || track.getTrackSegmentCount() == 0;
  if (starts) track.createTrackSegment();
  track.getTrackSegment(track.getTrackSegmentCount() - 1)->appendSamples(samples, count);
  m_statistics.feed(trackId, track, samples, count, starts);
  track.setStatistics(m_statistics.copy(trackId, track));
  m_host.touch(trackId);
  // Nothing is stored here, but a bulk add of 200 makes a store due at the next addSample that may
  // store.
  m_storeCounter += static_cast<uint32_t>(count);
  m_host.samplesAdded(trackId);
}

void SampleRecorder::setFilterParms(double a, double b, double c) { m_filter.setParameters(a, b, c); }

// Until this first runs, the last store time is not-a-date-time and only the sample count can make
// a store due.
void SampleRecorder::restartStorePolicy() {
  std::lock_guard<std::recursive_mutex> lock(m_tracksMutex);
  m_storeCounter = 0;
  m_lastStoreTime = trackClock::now();
}

void SampleRecorder::forget(int trackId) { m_filter.forget(trackId); }

bool SampleRecorder::storeDue() const {
  const unsigned maxSamples = m_settings.get<unsigned>("TRACK_MANAGER/USER_TRACK_MAX_SAMPLES_BEFORE_STORE", 5u);
  const unsigned maxSeconds = m_settings.get<unsigned>("TRACK_MANAGER/USER_TRACK_MAX_SECONDS_BEFORE_STORE", 60u);
  const pt::ptime now = trackClock::now();
  // With the defaults, the fifth counted call or 60 seconds since the last store is enough,
  // whichever comes first.
  return m_storeCounter >= maxSamples ||
         (!m_lastStoreTime.is_special() && now >= m_lastStoreTime + pt::seconds(maxSeconds));
}

bool SampleRecorder::addSample(int trackId, float lat, float lon, float height, float accuracy,
                               const pt::ptime& time, bool newSegment, bool rejectOlder, bool mayStore,
                               bool filter) {
  std::lock_guard<std::recursive_mutex> lock(m_tracksMutex);
  TrackLog& track = *m_tracks.at(m_tracks.requireIndex(trackId));
  // Made from the samples the track holds before this one, if not yet made.
  m_statistics.figures(trackId, track);
  TrackSample sample(lat, lon, height, accuracy, time);
  std::vector<TrackSample> batch;
  if (!filter) {
    batch.push_back(sample);
  } else if (!m_filter.filter(trackId, track, sample, newSegment, batch)) {
    // A held-back fix leaves the track, its modification time and the store counter untouched.
    return !rejectOlder;
  }

  bool result = !rejectOlder;
  const bool startSegment = newSegment || track.getTrackSegmentCount() == 0;
  for (std::size_t k = 0; k < batch.size(); ++k) {
    const TrackSample& s = batch[k];
    // The new segment opens at the current fix, last in the batch. With two released fixes before
    // it, those two still end the old segment.
    const bool starts = startSegment && k + 1 == batch.size();
    if (starts || track.getTrackSegmentCount() == 0) track.createTrackSegment();
    TrackSegment* segment = track.getTrackSegment(track.getTrackSegmentCount() - 1);
    result = segment->addSample(s.latitude, s.longitude, s.height, s.accuracy, s.time, rejectOlder);
    // A refused sample is not in the track, so it stays out of its figures.
    if (!result) continue;
    m_statistics.feed(trackId, track, s, starts);
  }

  track.setStatistics(m_statistics.copy(trackId, track));
  m_host.touch(trackId);
  // Counts one per call, however many held-back fixes came along.
  ++m_storeCounter;

  // Only a sample that may store asks whether a store is due: an import adds
  // many thousands that may not, and the settings and the clock cost more
  // than the sample itself.
  if (mayStore && storeDue() && m_host.store(trackId)) {
    // Reached only after a successful store; a failed one leaves counter and time alone, so the
    // next sample that may store tries again.
    m_storeCounter = 0;
    m_lastStoreTime = trackClock::now();
  }

  m_host.samplesAdded(trackId);
  return result;
}
