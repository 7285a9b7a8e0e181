#pragma once
// Figures of a track: length, durations, elevations, speeds, sample count.
// Positions are earth-centred Cartesian points of the default datum at
// height 0, so distances are chords that ignore the height.

#include "engine/foundation/math/Vector.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <deque>
#include <iosfwd>

class TrackLog;
class GeoProcessingAPI;

class TrackStatistics {
public:
  virtual ~TrackStatistics() = default;
  // The flag asks for the whole track (true) or the steps inside segments.
  virtual float getLength(bool wholeTrack) const = 0;
  virtual float getDuration(bool wholeTrack) const = 0;
  virtual float getDurationInMotion(bool wholeTrack) const = 0;
  virtual float getElevation(bool wholeTrack) const = 0;
  virtual float getElevationUp(bool wholeTrack) const = 0;
  virtual float getElevationDown(bool wholeTrack) const = 0;
  virtual float getElevationMin(bool wholeTrack) const = 0;
  virtual float getElevationMax(bool wholeTrack) const = 0;
  virtual float getSpeed(bool wholeTrack) const = 0;
  virtual float getAverageSpeed(bool wholeTrack) const = 0;
  virtual float getMaxSpeed(bool wholeTrack) const = 0;
  // Figures without times (a planned route) report a duration past one year.
  virtual bool hasTime() const;
  virtual uint32_t getNumSamples() const = 0;
};

class UpdateableTrackStatistics : public TrackStatistics {
public:
  // A height that is NaN is none: the sample counts for way and time only.
  virtual void updateCartesianSample(Vector3<double> position, double height, double accuracy,
                                     const boost::posix_time::ptime& time,
                                     bool startsSegment) = 0;
};

struct TrackSample;

namespace trackStatistics {
// Seconds between two sample times from whole milliseconds; a missing time
// gives the not-a-date-time count as seconds.
double stepDuration(const boost::posix_time::ptime& from, const boost::posix_time::ptime& to);

// The height a track's figures take for each of its samples, in order: the
// terrain's where the terrain gives one, else the sample's own once the
// track has shown a height of its own (one other than 0: a track without
// heights reads 0 everywhere); else none (NaN). A track without heights
// that leaves the terrain model has no height there, not 0 m.
class SampleHeights {
public:
  double next(const TrackSample& sample, const GeoProcessingAPI& geoprocessing, bool& fromTerrain);

private:
  bool m_ownHeights = false;
};

// Feeds every sample of the track (heights as SampleHeights gives them),
// skipping the first skip samples. Returns how many of the fed samples
// took the terrain's height instead of their own.
uint64_t feedTrack(UpdateableTrackStatistics& stats, const TrackLog& track,
                   const GeoProcessingAPI& geoprocessing, uint64_t skip);
// The same, leaving `heights` where the track ends, for samples that follow.
uint64_t feedTrack(UpdateableTrackStatistics& stats, const TrackLog& track,
                   const GeoProcessingAPI& geoprocessing, uint64_t skip, SampleHeights& heights);
} // namespace trackStatistics

class IncrementalTrackStatistics : public UpdateableTrackStatistics {
public:
  IncrementalTrackStatistics();
  IncrementalTrackStatistics(const TrackLog& track, const GeoProcessingAPI& geoprocessing);

  // Returns how many samples took the terrain's height (see feedTrack).
  uint64_t createFromTrack(const TrackLog& track, const GeoProcessingAPI& geoprocessing);
  void setFiltering(bool filtering) { m_filtering = filtering; }
  void reset();
  void getFlyToCoordDist(Vector3<float>& centre, float& radius) const;

  void updateCartesianSample(Vector3<double> position, double height, double accuracy,
                             const boost::posix_time::ptime& time, bool startsSegment) override;

  float getLength(bool wholeTrack) const override;
  float getDuration(bool wholeTrack) const override;
  float getDurationInMotion(bool wholeTrack) const override;
  float getElevation(bool) const override { return m_elevation; }
  float getElevationUp(bool) const override { return static_cast<float>(m_ascent); }
  float getElevationDown(bool) const override { return static_cast<float>(m_descent); }
  float getElevationMin(bool) const override { return m_elevationMin; }
  float getElevationMax(bool) const override { return m_elevationMax; }
  float getSpeed(bool wholeTrack) const override;
  float getAverageSpeed(bool wholeTrack) const override;
  float getMaxSpeed(bool wholeTrack) const override;
  uint32_t getNumSamples() const override { return m_sampleCount; }
  // Samples fed with a height; without any, the elevation figures are none
  // (the extremes infinite, ascent and descent 0).
  uint32_t getNumHeights() const { return m_heightCount; }

private:
  // Times are measured between the samples that have one: a sample without
  // a time adds its way to the next timed step. Without any timed step the
  // untimed steps count as the enormous duration that marks "no time".
  void timedStep(double distance, double dt, bool start);
  double durationOf(bool wholeTrack) const;

  bool m_filtering;
  double m_lengthWhole, m_lengthInside;
  double m_durationWhole, m_durationInside;
  double m_motionWhole, m_motionInside;
  double m_ascent, m_descent;
  float m_elevation;
  float m_elevationMin, m_elevationMax;
  float m_speedInside, m_speedWhole;
  float m_maxSpeedInside, m_maxSpeedWhole;
  Vector3<float> m_origin, m_east, m_north;
  float m_boxMin[3], m_boxMax[3];
  uint32_t m_sampleCount;
  uint32_t m_heightCount;
  // A segment began since the last sample with a height: the next height
  // starts afresh, with no step from the one before.
  bool m_heightStart;
  Vector3<double> m_previousPosition;
  double m_previousStepDistance, m_previousStepDuration;
  boost::posix_time::ptime m_previousTime;
  bool m_startMark;
  float m_ring[8];
  unsigned m_ringIndex;
  boost::posix_time::ptime m_lastTimedTime; // not-a-date-time: none yet
  double m_pendingDistance;                 // since the last timed sample
  bool m_pendingStart;                      // a segment began since then
  uint64_t m_timedStepsWhole, m_timedStepsInside;
  uint64_t m_untimedStepsWhole, m_untimedStepsInside;
};

class WindowTrackStatistics : public UpdateableTrackStatistics {
public:
  explicit WindowTrackStatistics(unsigned int size);
  WindowTrackStatistics(const TrackLog& track, const GeoProcessingAPI& geoprocessing,
                        unsigned int size);

  void createFromTrack(const TrackLog& track, const GeoProcessingAPI& geoprocessing);
  float getAverageAccuracy() const;
  // Time of the last sample fed; not-a-date-time before the first.
  const boost::posix_time::ptime& getPreviousTime() const { return m_previousTime; }

  void updateCartesianSample(Vector3<double> position, double height, double accuracy,
                             const boost::posix_time::ptime& time, bool startsSegment) override;

  float getLength(bool) const override { return static_cast<float>(m_length); }
  float getDuration(bool) const override { return static_cast<float>(m_duration); }
  float getDurationInMotion(bool) const override { return 0.0f; }
  float getElevation(bool) const override { return m_elevation; }
  float getElevationUp(bool) const override { return static_cast<float>(m_ascent); }
  float getElevationDown(bool) const override { return static_cast<float>(m_descent); }
  float getElevationMin(bool) const override { return m_elevationMin; }
  float getElevationMax(bool) const override { return m_elevationMax; }
  float getSpeed(bool) const override { return m_speed; }
  float getAverageSpeed(bool) const override;
  float getMaxSpeed(bool) const override { return m_maxSpeed; }
  uint32_t getNumSamples() const override { return static_cast<uint32_t>(m_entries.size()); }

private:
  struct Entry {
    Vector3<double> position;
    double height;
    double accuracy;
    boost::posix_time::ptime time;
  };

  unsigned int m_size;
  std::deque<Entry> m_entries;
  double m_accuracySum = 0.0;
  double m_length = 0.0;
  double m_duration = 1e-7;
  double m_ascent = 0.0, m_descent = 0.0;
  float m_elevation = 0.0f, m_elevationMin = 0.0f, m_elevationMax = 0.0f;
  float m_speed = 0.0f, m_maxSpeed = 0.0f;
  Vector3<double> m_previousPosition;
  double m_previousHeight = 0.0, m_previousAccuracy = 0.0;
  double m_previousStepDistance = 0.0, m_previousStepDuration = 0.0;
  boost::posix_time::ptime m_previousTime;
};

class StaticTrackStatistics : public TrackStatistics {
public:
  StaticTrackStatistics() = default;
  explicit StaticTrackStatistics(const TrackStatistics& other);

  float getLength(bool) const override { return m_length; }
  float getDuration(bool) const override { return m_duration; }
  float getDurationInMotion(bool) const override { return m_durationInMotion; }
  float getElevation(bool) const override { return m_elevation; }
  float getElevationUp(bool) const override { return m_elevationUp; }
  float getElevationDown(bool) const override { return m_elevationDown; }
  float getElevationMin(bool) const override { return m_elevationMin; }
  float getElevationMax(bool) const override { return m_elevationMax; }
  float getSpeed(bool) const override { return m_speed; }
  float getAverageSpeed(bool) const override { return m_averageSpeed; }
  float getMaxSpeed(bool) const override { return m_maxSpeed; }
  uint32_t getNumSamples() const override { return m_numSamples; }

  void setLength(float v) { m_length = v; }
  void setDuration(float v) { m_duration = v; }
  void setElevationUp(float v) { m_elevationUp = v; }
  void setElevationDown(float v) { m_elevationDown = v; }
  void setElevationMin(float v) { m_elevationMin = v; }
  void setElevationMax(float v) { m_elevationMax = v; }
  void setAverageSpeed(float v) { m_averageSpeed = v; }
  void setMaxSpeed(float v) { m_maxSpeed = v; }

  bool empty() const;
  bool operator==(const StaticTrackStatistics& o) const;
  bool operator!=(const StaticTrackStatistics& o) const { return !(*this == o); }

  // 56 bytes, version 2; older records (version 1, and version 0 without a
  // marker) are read as well. The caller checks the stream.
  void toBinary(std::ostream& out) const;
  void fromBinary(std::istream& in);

private:
  float m_length = 0.0f;
  float m_duration = 0.0f;
  float m_durationInMotion = 0.0f;
  float m_elevationUp = 0.0f;
  float m_elevationDown = 0.0f;
  float m_elevation = 0.0f;
  float m_elevationMin = 0.0f;
  float m_elevationMax = 0.0f;
  float m_speed = 0.0f;
  float m_averageSpeed = 0.0f;
  float m_maxSpeed = 0.0f;
  uint32_t m_numSamples = 0;
};
