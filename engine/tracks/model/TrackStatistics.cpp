/*
 * Turns a track's samples into lengths, durations, speeds, climbs and extents. feedTrack walks the
 * segments in order, chooses a height for each sample and hands position, height and time to an
 * accumulator. The incremental accumulator sums from its last reset on and keeps two sets of
 * figures, one with and one without the steps between segments; the window accumulator takes old
 * steps out again as new ones arrive. Each update measures from the sample before, so samples must
 * come in track order. StaticTrackStatistics is a plain copy of the results that can be written
 * and read back.
 */
#include "engine/tracks/model/TrackStatistics.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/tracks/model/TrackClock.h"
#include "engine/tracks/model/TrackLog.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>

namespace pt = boost::posix_time;

namespace {
// Incremental durations start from this value, and a divisor must exceed it, so a track with no
// elapsed time reports speed 0 instead of dividing by almost nothing.
constexpr double kTinyDuration = 1e-7;
constexpr double kMotionSpeed = 0.5;
constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr float kVectorEpsilon = 1.1920929e-07f;

// A vector too short to have a direction becomes zero. This happens to the east axis of a track
// that starts at a pole, where x and y vanish.
Vector3<float> normalisedOrZero(const Vector3<float>& v) {
  float l = v.length();
  return l <= kVectorEpsilon ? Vector3<float>() : v / l;
}

double speedOver(double distance, double duration) {
  return duration > kTinyDuration ? distance / duration : 0.0;
}
} // namespace

// The limit is 365 days in seconds. A step without times lasts about 9.22e12 seconds in
// stepDuration, so a duration made of such steps lies far above it. Freshly reset incremental
// statistics, at 1e-7, pass as having time.
bool TrackStatistics::hasTime() const { return getDuration(false) < 31536000.0f; }

namespace trackStatistics {

// Seconds between two samples, in whole milliseconds: 1.9996 s becomes 1.999. The result is
// negative when to is earlier than from. A missing time gives a huge but finite number, which can
// still be summed and compared.
double stepDuration(const pt::ptime& from, const pt::ptime& to) {
  int64_t micros;
  // A sample without a time (also the epoch an import reads for a point
  // without a readable one) counts as not-a-date-time.
  if (trackClock::isUntimed(from) || trackClock::isUntimed(to)) {
    micros = 9223372036854775806LL;
  } else {
    pt::time_duration d = to - from;
    micros = d.is_special() ? 9223372036854775806LL : d.total_microseconds();
  }
  int64_t millis = micros / 1000; // truncates toward zero
  return static_cast<double>(millis) / 1000.0;
}

// Chooses the height of one sample: the terrain's if it has a finite one, else the sample's own,
// else NaN for none. A height of 0 may only mean that none was recorded, so it is believed only
// once a finite non-zero height has been seen. Off the terrain, 0, 0, 120, 0 gives NaN, NaN, 120,
// 0. The sample is looked at before the terrain is asked, so this memory also grows over terrain.
double SampleHeights::next(const TrackSample& sample, const GeoProcessingAPI& geoprocessing, bool& fromTerrain) {
  if (sample.height != 0.0f && std::isfinite(sample.height)) m_ownHeights = true;
  float terrain = 0.0f;
  fromTerrain = geoprocessing.getHeightFieldSample(GeodCoordT<float>(sample.latitude, sample.longitude), terrain) &&
                std::isfinite(terrain);
  if (fromTerrain) return terrain;
  return m_ownHeights ? sample.height : std::numeric_limits<double>::quiet_NaN();
}

uint64_t feedTrack(UpdateableTrackStatistics& stats, const TrackLog& track,
                   const GeoProcessingAPI& geoprocessing, uint64_t skip) {
  SampleHeights heights;
  return feedTrack(stats, track, geoprocessing, skip, heights);
}

// Feeds the samples from index skip on, counted over all segments, and returns how many of those
// took their height from the terrain. The caller's heights object carries what it has learnt into
// and out of the walk.
uint64_t feedTrack(UpdateableTrackStatistics& stats, const TrackLog& track,
                   const GeoProcessingAPI& geoprocessing, uint64_t skip, SampleHeights& heights) {
  const trDatum& datum = trDatum::defaultDatum();
  uint64_t index = 0;
  uint64_t terrainHeights = 0;
  for (uint32_t s = 0; s < track.getTrackSegmentCount(); ++s) {
    const TrackSegment* segment = track.getTrackSegment(s);
    for (uint32_t i = 0; i < segment->getSampleCount(); ++i, ++index) {
      const TrackSample& sample = segment->getTrackSample(i);
      // Skipped samples still tell whether the track has heights.
      bool fromTerrain = false;
      const double height = heights.next(sample, geoprocessing, fromTerrain);
      if (index < skip) continue;
      if (fromTerrain) ++terrainHeights;
      // Positions are taken at height 0, so climbing adds nothing to the length; height travels
      // separately.
      Vector3<double> position(datum.toCartesian(GeodCoordT<double>(sample.latitude, sample.longitude), 0.0));
      stats.updateCartesianSample(position, height, sample.accuracy, sample.time, i == 0);
    }
  }
  return terrainHeights;
}

} // namespace trackStatistics

// ---- IncrementalTrackStatistics ----

IncrementalTrackStatistics::IncrementalTrackStatistics() { reset(); }

IncrementalTrackStatistics::IncrementalTrackStatistics(const TrackLog& track,
                                                       const GeoProcessingAPI& geoprocessing) {
  reset();
  createFromTrack(track, geoprocessing);
}

// The extremes start inverted, minimum above maximum, so the first value replaces both.
// getFlyToCoordDist also relies on this to recognise an axis that never got a value.
void IncrementalTrackStatistics::reset() {
  m_filtering = true;
  m_lengthWhole = m_lengthInside = 0.0;
  m_durationWhole = m_durationInside = kTinyDuration;
  m_motionWhole = m_motionInside = kTinyDuration;
  m_ascent = m_descent = 0.0;
  m_elevation = 0.0f;
  m_elevationMin = std::numeric_limits<float>::infinity();
  m_elevationMax = -std::numeric_limits<float>::infinity();
  m_speedInside = m_speedWhole = 0.0f;
  m_maxSpeedInside = m_maxSpeedWhole = 0.0f;
  m_origin = m_east = m_north = Vector3<float>();
  for (int i = 0; i < 3; ++i) {
    m_boxMin[i] = kFloatMax;
    m_boxMax[i] = -kFloatMax;
  }
  m_sampleCount = 0;
  m_heightCount = 0;
  m_heightStart = true;
  m_previousPosition = Vector3<double>();
  m_previousStepDistance = m_previousStepDuration = 0.0;
  m_previousTime = pt::ptime();
  m_startMark = true;
  std::fill(std::begin(m_ring), std::end(m_ring), 0.0f);
  m_ringIndex = 0;
  m_lastTimedTime = pt::ptime();
  m_pendingDistance = 0.0;
  m_pendingStart = false;
  m_timedStepsWhole = m_timedStepsInside = 0;
  m_untimedStepsWhole = m_untimedStepsInside = 0;
}

// Adds to what is already summed; call reset first to measure a track from scratch.
uint64_t IncrementalTrackStatistics::createFromTrack(const TrackLog& track,
                                                     const GeoProcessingAPI& geoprocessing) {
  return trackStatistics::feedTrack(*this, track, geoprocessing, 0);
}

// Height, distance and time are handled apart, since a sample may lack a height or a time and
// still count for the rest. The very first sample only sets the origin and the starting values.
void IncrementalTrackStatistics::updateCartesianSample(Vector3<double> position, double height,
                                                       double, const pt::ptime& time,
                                                       bool startsSegment) {
  const bool first = m_sampleCount == 0;
  const bool start = startsSegment || first;
  const bool hasHeight = !std::isnan(height);
  // Stays set until a height arrives, so a segment whose first samples have none still starts its
  // climb afresh at the first one that does.
  if (start) m_heightStart = true;
  ++m_sampleCount;

  if (hasHeight) {
    // Mean of the last eight heights without the highest: damps GPS spikes.
    // A height after a segment's start (or after none yet) starts afresh.
    const bool heightStart = m_heightStart;
    double h;
    if (heightStart) {
      // Filling all slots lets the mean start at the true height instead of being pulled towards
      // old or zero values. The ring index may stay where it is, as the slots are all equal.
      std::fill(std::begin(m_ring), std::end(m_ring), static_cast<float>(height));
      h = height;
    } else if (m_filtering) {
      m_ring[m_ringIndex] = static_cast<float>(height);
      m_ringIndex = (m_ringIndex + 1) % 8;
      double sum = 0.0;
      float highest = m_ring[0];
      for (float slot : m_ring) {
        sum += slot;
        highest = std::max(highest, slot);
      }
      // The factor is 1/7, for the seven slots left. With seven slots at 100 a spike of 180 gives
      // (880 - 180) / 7 = 100. A real rise to 110 shows only from its second sample on: (820 -
      // 110) / 7 = 101.4.
      h = (sum - highest) * 0.14285714285714285;
    } else {
      h = height;
    }
    if (m_heightCount == 0) {
      m_elevation = m_elevationMin = m_elevationMax = static_cast<float>(height);
    } else {
      const float f = static_cast<float>(h);
      m_elevationMin = std::min(m_elevationMin, f);
      m_elevationMax = std::max(m_elevationMax, f);
      const double dh = h - m_elevation;
      // The height difference across a segment's start is no climb, though it still widens the
      // minimum and maximum.
      if (!heightStart) {
        if (dh > 0) m_ascent += dh;
        else m_descent -= dh;
      }
    }
    ++m_heightCount;
    m_heightStart = false;
    m_elevation = static_cast<float>(h);
  }

  if (first) {
    // The track's extent is measured along east, north and up at the first sample. East is the
    // polar axis crossed with up, and north is up crossed with east.
    m_origin = Vector3<float>(position);
    Vector3<float> up = normalisedOrZero(m_origin);
    m_east = normalisedOrZero(Vector3<float>(-up.y, up.x, 0.0f));
    m_north = normalisedOrZero(up.cross(m_east));
  } else {
    double d = (position - m_previousPosition).length();
    m_lengthWhole += d;
    if (!start) m_lengthInside += d;
    // A timed step runs from the last sample that had a time, over any untimed ones between. With
    // A at 0 s, B untimed 10 m on and C at 10 s another 20 m on, the step is 30 m in 10 s. If a
    // segment began on the way, the whole step counts as one between segments.
    if (!trackClock::isUntimed(time) && !m_lastTimedTime.is_not_a_date_time()) {
      timedStep(m_pendingDistance + d, trackStatistics::stepDuration(m_lastTimedTime, time),
                start || m_pendingStart);
      m_pendingDistance = 0.0;
      m_pendingStart = false;
    } else {
      // These counts matter only while no step has had a time; durationOf then reports the track
      // as untimed.
      ++m_untimedStepsWhole;
      if (!start) ++m_untimedStepsInside;
      if (start) {
        m_speedInside = 0.0f;
        m_startMark = true;
      }
      // The way to a sample without a time joins the next timed step; from
      // the first timed sample on, that way starts afresh.
      m_pendingDistance = trackClock::isUntimed(time) ? m_pendingDistance + d : 0.0;
      m_pendingStart = trackClock::isUntimed(time) && (m_pendingStart || start);
    }
  }

  Vector3<float> offset = Vector3<float>(position) - m_origin;
  float e = m_east.dot(offset);
  float n = m_north.dot(offset);
  float values[3] = {e, n, static_cast<float>(height)};
  // Without a height the third value is NaN and must stay out of the box.
  for (int i = 0; i < (hasHeight ? 3 : 2); ++i) {
    m_boxMin[i] = std::min(m_boxMin[i], values[i]);
    m_boxMax[i] = std::max(m_boxMax[i], values[i]);
  }

  m_previousPosition = position;
  m_previousTime = time;
  if (!trackClock::isUntimed(time)) m_lastTimedTime = time;
}

// Books one step between two timed samples. start means that the step crosses into a new segment:
// it then counts for the whole track but not for the inside figures.
void IncrementalTrackStatistics::timedStep(double d, double dt, bool start) {
  ++m_timedStepsWhole;
  if (!start) ++m_timedStepsInside;
  double summed = m_previousStepDuration + dt;
  // Speed over the last two steps, which evens out jitter: 10 m in 2 s and then 20 m in 3 s give
  // 30 / 5 = 6.
  m_speedWhole =
      summed > kTinyDuration ? static_cast<float>((m_previousStepDistance + d) / summed) : 0.0f;
  // The whole-track maximum lags one step behind the inside speeds.
  if (m_speedInside > m_maxSpeedWhole) m_maxSpeedWhole = m_speedInside;
  // Only steps at 0.5 or faster count as motion: 3 m in 10 s is a rest, 6 m in 10 s is not.
  if (speedOver(d, dt) >= kMotionSpeed) {
    m_motionWhole += dt;
    if (!start) m_motionInside += dt;
  }
  m_durationWhole += dt;
  if (start) {
    m_speedInside = 0.0f;
    m_startMark = true;
  } else {
    m_durationInside += dt;
    // The first step inside a segment uses its own speed alone, because the two-step mean would
    // mix in the step that led across the gap.
    m_speedInside = m_startMark ? static_cast<float>(speedOver(d, dt)) : m_speedWhole;
    m_startMark = false;
  }
  m_maxSpeedInside = std::max(m_maxSpeedInside, m_speedInside);
  m_previousStepDistance = d;
  m_previousStepDuration = dt;
}

// With untimed steps and not one timed step, the duration is made huge so that hasTime fails. A
// single timed step is enough to report the summed time instead. The whole track and the inside of
// its segments are judged separately.
double IncrementalTrackStatistics::durationOf(bool whole) const {
  const uint64_t timed = whole ? m_timedStepsWhole : m_timedStepsInside;
  const uint64_t untimed = whole ? m_untimedStepsWhole : m_untimedStepsInside;
  if (timed == 0 && untimed > 0)
    return kTinyDuration + double(untimed) * trackStatistics::stepDuration(pt::ptime(), pt::ptime());
  return whole ? m_durationWhole : m_durationInside;
}

float IncrementalTrackStatistics::getLength(bool whole) const {
  return static_cast<float>(whole ? m_lengthWhole : m_lengthInside);
}
float IncrementalTrackStatistics::getDuration(bool whole) const {
  return static_cast<float>(durationOf(whole));
}
float IncrementalTrackStatistics::getDurationInMotion(bool whole) const {
  return static_cast<float>(whole ? m_motionWhole : m_motionInside);
}
float IncrementalTrackStatistics::getSpeed(bool whole) const {
  return whole ? m_speedWhole : m_speedInside;
}
float IncrementalTrackStatistics::getAverageSpeed(bool whole) const {
  return whole ? static_cast<float>(speedOver(m_lengthWhole, durationOf(true)))
               : static_cast<float>(speedOver(m_lengthInside, durationOf(false)));
}
float IncrementalTrackStatistics::getMaxSpeed(bool whole) const {
  return whole ? m_maxSpeedWhole : m_maxSpeedInside;
}

// Gives a sphere around the track's box: the centre is the box's middle, the radius half its
// diagonal. Ranges of 300, 400 and 0 give 250. Without samples both come out as zero.
void IncrementalTrackStatistics::getFlyToCoordDist(Vector3<float>& centre, float& radius) const {
  float range[3] = {0.0f, 0.0f, 0.0f}, mid[3] = {0.0f, 0.0f, 0.0f};
  // Without heights the extent is flat at height 0.
  for (int i = 0; i < 3; ++i) {
    if (m_boxMin[i] > m_boxMax[i]) continue;
    range[i] = m_boxMax[i] - m_boxMin[i];
    mid[i] = (m_boxMin[i] + m_boxMax[i]) * 0.5f;
  }
  // The box's third axis holds heights themselves, not offsets from the first sample. Adding its
  // middle to the origin therefore fits positions taken at height 0, as feedTrack makes them.
  Vector3<float> up = normalisedOrZero(m_origin);
  centre = m_origin + m_east * mid[0] + m_north * mid[1] + up * mid[2];
  radius = Vector3<float>(range[0], range[1], range[2]).length() * 0.5f;
}

// ---- WindowTrackStatistics ----

WindowTrackStatistics::WindowTrackStatistics(unsigned int size) : m_size(size) {}

WindowTrackStatistics::WindowTrackStatistics(const TrackLog& track,
                                             const GeoProcessingAPI& geoprocessing,
                                             unsigned int size)
    : m_size(size) {
  createFromTrack(track, geoprocessing);
}

void WindowTrackStatistics::createFromTrack(const TrackLog& track,
                                            const GeoProcessingAPI& geoprocessing) {
  // Only the last m_size samples are fed: of 1,000 with a window of 50, the first 950 are skipped.
  // A size of 0 skips none.
  uint64_t total = track.calculateSampleCount();
  uint64_t skip = (m_size != 0 && total > m_size) ? total - m_size : 0;
  trackStatistics::feedTrack(*this, track, geoprocessing, skip);
}

float WindowTrackStatistics::getAverageAccuracy() const {
  // The largest float ranks an empty window as less accurate than any real one.
  if (m_entries.empty()) return kFloatMax;
  double sum = 0.0;
  for (const Entry& e : m_entries) sum += e.accuracy;
  return static_cast<float>(sum / static_cast<double>(m_entries.size()));
}

// The argument has no effect: the window does not tell steps between segments from those inside
// them.
float WindowTrackStatistics::getAverageSpeed(bool) const {
  return static_cast<float>(speedOver(m_length, m_duration));
}

void WindowTrackStatistics::updateCartesianSample(Vector3<double> position, double height,
                                                  double accuracy, const pt::ptime& time, bool) {
  // A sample without a height keeps the one before: no step up or down.
  if (std::isnan(height)) height = m_entries.empty() ? 0.0 : m_previousHeight;
  if (m_entries.empty()) {
    m_elevation = m_elevationMin = m_elevationMax = static_cast<float>(height);
  } else {
    double d = (position - m_previousPosition).length();
    double dt = trackStatistics::stepDuration(m_previousTime, time);
    double summed = m_previousStepDuration + dt;
    m_speed =
        summed > kTinyDuration ? static_cast<float>((m_previousStepDistance + d) / summed) : 0.0f;
    // This maximum and the elevation extremes below cover all steps fed so far; eviction does not
    // take them back.
    m_maxSpeed = std::max(m_maxSpeed, m_speed);
    m_length += d;
    m_duration += dt;
    m_previousStepDistance = d;
    m_previousStepDuration = dt;
    // Heights enter as raw steps between entries, so the eviction below
    // takes out exactly what was added.
    double dh = height - m_previousHeight;
    if (dh > 0) m_ascent += dh;
    else m_descent -= dh;
    m_elevation = static_cast<float>(height);
    m_elevationMin = std::min(m_elevationMin, m_elevation);
    m_elevationMax = std::max(m_elevationMax, m_elevation);
  }
  m_previousPosition = position;
  m_previousTime = time;
  m_previousAccuracy = accuracy;
  m_previousHeight = height;

  if (m_size < 2) {
    // Nothing is kept: every sample is treated as the first.
    return;
  }
  // The newest step has been added already, so the oldest goes out. With a size of 3 and A, B, C
  // held, D adds C-D and removes A-B, which leaves B-C and C-D. This needs two entries, hence the
  // early return for sizes below 2. The references e0 and e1 must not be used after the pop.
  if (m_entries.size() >= m_size) {
    const Entry& e0 = m_entries[0];
    const Entry& e1 = m_entries[1];
    m_length -= (e1.position - e0.position).length();
    m_duration -= trackStatistics::stepDuration(e0.time, e1.time);
    double dh = e1.height - e0.height;
    if (dh > 0) m_ascent -= dh;
    else m_descent += dh;
    m_entries.pop_front();
  }
  m_entries.push_back(Entry{position, height, accuracy, time});
}

// ---- StaticTrackStatistics ----

StaticTrackStatistics::StaticTrackStatistics(const TrackStatistics& o)
    : m_length(o.getLength(false)), m_duration(o.getDuration(false)),
      m_durationInMotion(o.getDurationInMotion(false)), m_elevationUp(o.getElevationUp(false)),
      m_elevationDown(o.getElevationDown(false)), m_elevation(o.getElevation(false)),
      m_elevationMin(o.getElevationMin(false)), m_elevationMax(o.getElevationMax(false)),
      m_speed(o.getSpeed(false)), m_averageSpeed(o.getAverageSpeed(false)),
      m_maxSpeed(o.getMaxSpeed(false)), m_numSamples(o.getNumSamples()) {}

// True only when each field is exactly zero. A copy of freshly reset incremental statistics is not
// empty, as its durations are 1e-7.
bool StaticTrackStatistics::empty() const {
  return m_length == 0.0f && m_duration == 0.0f && m_durationInMotion == 0.0f &&
         m_elevationUp == 0.0f && m_elevationDown == 0.0f && m_elevation == 0.0f &&
         m_elevationMin == 0.0f && m_elevationMax == 0.0f && m_speed == 0.0f &&
         m_averageSpeed == 0.0f && m_maxSpeed == 0.0f && m_numSamples == 0;
}

// Exact comparison: values written by toBinary and read back compare equal, but a NaN in a field
// makes even a copy differ.
bool StaticTrackStatistics::operator==(const StaticTrackStatistics& o) const {
  return m_length == o.m_length && m_duration == o.m_duration &&
         m_durationInMotion == o.m_durationInMotion && m_elevationUp == o.m_elevationUp &&
         m_elevationDown == o.m_elevationDown && m_elevation == o.m_elevation &&
         m_elevationMin == o.m_elevationMin && m_elevationMax == o.m_elevationMax &&
         m_speed == o.m_speed && m_averageSpeed == o.m_averageSpeed &&
         m_maxSpeed == o.m_maxSpeed && m_numSamples == o.m_numSamples;
}

namespace {
// Shifting the bits out makes the byte order the same on every machine: the number 2 is written as
// 02 00 00 00.
template <typename T> void writeLE(std::ostream& out, T value) {
  uint32_t bits;
  static_assert(sizeof(T) == 4, "four-byte fields");
  std::memcpy(&bits, &value, 4);
  unsigned char b[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                        static_cast<unsigned char>(bits >> 16),
                        static_cast<unsigned char>(bits >> 24)};
  out.write(reinterpret_cast<const char*>(b), 4);
}

// A short read leaves the field as it was.
template <typename T> void readLE(std::istream& in, T& value) {
  unsigned char b[4];
  if (!in.read(reinterpret_cast<char*>(b), 4)) return;
  uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                  uint32_t(b[3]) << 24;
  std::memcpy(&value, &bits, 4);
}
} // namespace

// Writes 56 bytes: the marker -1, the version 2, eleven floats and the sample count. fromBinary
// reads the fields in this same order, so a change here needs a new version and a matching branch
// there.
void StaticTrackStatistics::toBinary(std::ostream& out) const {
  writeLE<int32_t>(out, -1);
  writeLE<uint32_t>(out, 2);
  for (float v : {m_length, m_duration, m_durationInMotion, m_elevationUp, m_elevationDown,
                  m_elevation, m_elevationMin, m_elevationMax, m_speed, m_averageSpeed,
                  m_maxSpeed})
    writeLE<float>(out, v);
  writeLE<uint32_t>(out, m_numSamples);
}

// Reads the layout of toBinary and also an older one without marker or version, which starts
// straight with the length. If not even the first four bytes are there, nothing changes.
void StaticTrackStatistics::fromBinary(std::istream& in) {
  uint32_t first = 0;
  bool haveFirst = false;
  {
    unsigned char b[4];
    if (in.read(reinterpret_cast<char*>(b), 4)) {
      first = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
      haveFirst = true;
    }
  }
  if (!haveFirst) return;
  uint32_t version = 1;
  // As a float these bits are a NaN, so no ordinary length can be taken for the marker.
  if (first == 0xFFFFFFFFu) {
    version = 0;
    readLE(in, version);
    if (version >= 2) readLE(in, m_length);
  } else {
    std::memcpy(&m_length, &first, 4);
  }
  readLE(in, m_duration);
  // The older layout has no time in motion, so the full duration serves for it.
  if (version >= 2) readLE(in, m_durationInMotion);
  else m_durationInMotion = m_duration;
  // Once a read falls short the stream stays failed, so the remaining fields keep the values they
  // had.
  for (float* f : {&m_elevationUp, &m_elevationDown, &m_elevation, &m_elevationMin,
                   &m_elevationMax, &m_speed, &m_averageSpeed, &m_maxSpeed})
    readLE(in, *f);
  readLE(in, m_numSamples);
}
