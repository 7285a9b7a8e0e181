/*
 * Judges each fix against a sliding window of its track's fixes. A suspect fix waits in its
 * track's list; the next good one settles that list by the angle each held fix makes with its
 * neighbours, then joins the batch behind the survivors. There is one window, so a change of track
 * rebuilds it from the new track's log.
 */
#include "engine/tracks/live/RecordingFilter.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/interfaces/GeoProcessingAPI.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>

namespace pt = boost::posix_time;

namespace {
constexpr int kNoTrack = -1;
constexpr unsigned kWindow = 20;
constexpr double kAccuracyFactor = 1.5;
constexpr long kLargestGapSeconds = 30;
constexpr double kSpikeAngle = 0.8726646259971648; // 50 degrees

// Height is fixed at 0, so climbs and drops do not affect the spike angles.
Vector3<double> cartesianOf(float lat, float lon) {
  return trDatum::defaultDatum().toCartesian(GeodCoordT<double>(lat, lon), 0.0);
}
} // namespace

RecordingFilter::RecordingFilter(std::shared_ptr<GeoProcessingAPI> geoprocessing)
    : m_geoprocessing(std::move(geoprocessing)), m_trackId(kNoTrack), m_window(kWindow) {}

void RecordingFilter::setParameters(double a, double b, double c) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_parameters[0] = std::max(0.0, a);
  m_parameters[1] = std::max(0.0, b);
  m_parameters[2] = std::max(0.0, c);
}

std::size_t RecordingFilter::heldBackCount(int trackId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_heldBack.find(trackId);
  return it == m_heldBack.end() ? 0 : it->second.size();
}

// Clearing m_trackId as well makes the next fix rebuild the window from the log, even for the same
// id.
void RecordingFilter::forget(int trackId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_heldBack.erase(trackId);
  if (m_trackId == trackId) {
    m_trackId = kNoTrack;
    m_window = WindowTrackStatistics(kWindow);
  }
}

bool RecordingFilter::filter(int trackId, const TrackLog& track, const TrackSample& sample,
                             bool newSegment, std::vector<TrackSample>& batch) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_trackId != trackId) {
    m_trackId = trackId;
    m_window = WindowTrackStatistics(track, *m_geoprocessing, kWindow);
  }
  std::vector<TrackSample>& held = m_heldBack[trackId];
  const TrackSample last = track.getLastSample();
  const bool trackEmpty = track.calculateSampleCount() == 0;

  // With an average accuracy of 10, a fix of 15 or more is suspect.
  bool suspect = sample.accuracy <= 0.0f ||
                 sample.accuracy >= kAccuracyFactor * m_window.getAverageAccuracy();
  const pt::ptime& previous = m_window.getPreviousTime();
  if (!previous.is_not_a_date_time()) {
    // Whole seconds are compared, so a gap of 30.9 s still passes and 31 s does not.
    if (sample.time.is_special() || (sample.time - previous).total_seconds() > kLargestGapSeconds)
      suspect = true;
  }
  if (sample.height == 0.0f) suspect = true;

  float terrain = 0.0f;
  double height = sample.height;
  if (m_geoprocessing->getHeightFieldSample(GeodCoordT<float>(sample.latitude, sample.longitude),
                                            terrain))
    height = terrain;
  // Suspect fixes enter the window too, but only after the tests, so no fix is measured against
  // itself.
  m_window.updateCartesianSample(cartesianOf(sample.latitude, sample.longitude), height,
                                 sample.accuracy, sample.time, newSegment);

  if (suspect) {
    // An empty track has no last sample to measure an angle from, so its first fix goes in even
    // when suspect.
    if (trackEmpty) {
      batch.push_back(sample);
      return true;
    }
    held.push_back(sample);
    // A source that never passes would otherwise grow this without end.
    if (held.size() > MaxHeldBackSamples) held.erase(held.begin());
    return false;
  }

  for (std::size_t i = 0; i < held.size(); ++i) {
    const TrackSample& prev = i == 0 ? last : held[i - 1];
    const TrackSample& next = i + 1 < held.size() ? held[i + 1] : sample;
    Vector3<double> p = cartesianOf(prev.latitude, prev.longitude);
    Vector3<double> s = cartesianOf(held[i].latitude, held[i].longitude);
    Vector3<double> n = cartesianOf(next.latitude, next.longitude);
    Vector3<double> a = p - s, b = n - s;
    // Going straight on gives about 180 degrees, doubling back about 0. A fix coinciding with a
    // neighbour gives NaN, which fails the comparison below and is kept.
    double angle = std::acos(a.dot(b) / (a.length() * b.length()));
    if (angle < kSpikeAngle) continue; // a spike: dropped
    batch.push_back(held[i]);
  }
  held.clear();
  batch.push_back(sample);
  return true;
}
