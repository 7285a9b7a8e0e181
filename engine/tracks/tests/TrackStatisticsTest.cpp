#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/model/TrackStatistics.h"
#include "engine/tracks/tests/TrackTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

using tracktest::at;

namespace {

// Points on the x axis: distances are exact differences of x.
Vector3<double> px(double x) { return Vector3<double>(x, 0.0, 0.0); }

TEST(IncrementalStatisticsTest, FreshObject) {
  IncrementalTrackStatistics stats;
  EXPECT_EQ(1e-7f, stats.getDuration(false));
  EXPECT_EQ(1e-7f, stats.getDuration(true));
  EXPECT_EQ(0.0f, stats.getAverageSpeed(false));
  EXPECT_EQ(std::numeric_limits<float>::infinity(), stats.getElevationMin(false));
  EXPECT_EQ(-std::numeric_limits<float>::infinity(), stats.getElevationMax(false));
  EXPECT_TRUE(stats.hasTime());
  EXPECT_EQ(0u, stats.getNumSamples());
  EXPECT_FALSE(StaticTrackStatistics(stats).empty());
}

TEST(IncrementalStatisticsTest, SamplesWithoutTimeHaveNoTime) {
  IncrementalTrackStatistics stats;
  for (int i = 0; i < 3; ++i)
    stats.updateCartesianSample(px(i), 0.0, 1.0, boost::posix_time::ptime(), false);
  EXPECT_GT(stats.getDuration(false), 31536000.0f);
  EXPECT_FALSE(stats.hasTime());
}

TEST(IncrementalStatisticsTest, SamplesWithoutTimeAreSkippedOneByOne) {
  const boost::posix_time::ptime none;
  // Time runs between the timed samples; the way through an untimed one
  // joins the next timed step. The same track without the untimed samples
  // gives the same times.
  struct Case {
    const char* name;
    std::vector<int> seconds; // -1: no time
  };
  for (const Case& c : {Case{"middle", {0, -1, 10, 20}}, Case{"first", {-1, 0, 10, 20}},
                        Case{"last", {0, 10, 20, -1}}, Case{"two", {0, -1, -1, 20}}}) {
    SCOPED_TRACE(c.name);
    IncrementalTrackStatistics stats;
    stats.setFiltering(false);
    for (int i = 0; i < 4; ++i)
      stats.updateCartesianSample(px(10.0 * i), 100.0 + i, 1, c.seconds[i] < 0 ? none : at(c.seconds[i]),
                                  false);
    EXPECT_TRUE(stats.hasTime());
    EXPECT_FLOAT_EQ(30.0f, stats.getLength(false));
    EXPECT_NEAR(20.0, stats.getDuration(false), 1e-5);
    EXPECT_NEAR(20.0, stats.getDuration(true), 1e-5);
    EXPECT_NEAR(20.0, stats.getDurationInMotion(false), 1e-5);
    EXPECT_EQ(4u, stats.getNumSamples());
    EXPECT_FLOAT_EQ(3.0f, stats.getElevationUp(false));
  }

  // Steady speed: 10 m every 10 s; the untimed sample in the middle of the
  // 20 s step does not make the speed jump.
  IncrementalTrackStatistics steady;
  const int seconds[] = {0, 10, -1, 30, 40};
  for (int i = 0; i < 5; ++i)
    steady.updateCartesianSample(px(10.0 * i), 0, 1, seconds[i] < 0 ? none : at(seconds[i]), false);
  EXPECT_NEAR(1.0, steady.getAverageSpeed(false), 1e-5);
  EXPECT_NEAR(1.0, steady.getMaxSpeed(false), 1e-5);
  EXPECT_NEAR(1.0, steady.getSpeed(false), 1e-5);

  // A segment that begins among untimed samples keeps the step out of the
  // inside figures.
  IncrementalTrackStatistics split;
  split.updateCartesianSample(px(0), 0, 1, at(0), true);
  split.updateCartesianSample(px(10), 0, 1, at(10), false);
  split.updateCartesianSample(px(20), 0, 1, none, true);
  split.updateCartesianSample(px(30), 0, 1, at(40), false);
  EXPECT_NEAR(40.0, split.getDuration(true), 1e-5);
  EXPECT_NEAR(10.0, split.getDuration(false), 1e-5);
  EXPECT_FLOAT_EQ(20.0f, split.getLength(false));

  // One timed sample among untimed ones measures no time at all.
  IncrementalTrackStatistics single;
  single.updateCartesianSample(px(0), 0, 1, at(0), false);
  single.updateCartesianSample(px(10), 0, 1, none, false);
  EXPECT_FALSE(single.hasTime());
}

TEST(IncrementalStatisticsTest, FilterDropsHighestOfEight) {
  IncrementalTrackStatistics stats;
  const double heights[] = {100, 100, 100, 100, 100, 100, 100, 200};
  for (int i = 0; i < 8; ++i) stats.updateCartesianSample(px(i), heights[i], 1, at(i), false);
  EXPECT_FLOAT_EQ(100.0f, stats.getElevation(false));
  EXPECT_FLOAT_EQ(100.0f, stats.getElevationMax(false));

  // The first sample of a segment is taken as it is.
  stats.updateCartesianSample(px(9), 300.0, 1, at(9), true);
  EXPECT_FLOAT_EQ(300.0f, stats.getElevation(false));

  IncrementalTrackStatistics raw;
  raw.setFiltering(false);
  for (int i = 0; i < 8; ++i) raw.updateCartesianSample(px(i), heights[i], 1, at(i), false);
  EXPECT_FLOAT_EQ(200.0f, raw.getElevation(false));
  EXPECT_FLOAT_EQ(100.0f, raw.getElevationUp(false));
}

TEST(IncrementalStatisticsTest, MotionThresholdTable) {
  struct Case {
    double metres;
    bool inMotion;
  };
  for (Case c : {Case{1.0, true}, Case{0.99, false}, Case{5.0, true}, Case{0.0, false}}) {
    SCOPED_TRACE(c.metres);
    IncrementalTrackStatistics stats;
    stats.updateCartesianSample(px(0), 0, 1, at(0), false);
    stats.updateCartesianSample(px(c.metres), 0, 1, at(2), false);
    EXPECT_NEAR(c.inMotion ? 2.0 : 0.0, stats.getDurationInMotion(false), 1e-6);
    EXPECT_NEAR(c.inMotion ? 2.0 : 0.0, stats.getDurationInMotion(true), 1e-6);
  }
}

TEST(IncrementalStatisticsTest, SegmentBoundaryCountsOnlyForWholeTrack) {
  IncrementalTrackStatistics stats;
  stats.updateCartesianSample(px(0), 100, 1, at(0), true);
  stats.updateCartesianSample(px(10), 110, 1, at(10), false);
  stats.updateCartesianSample(px(30), 200, 1, at(20), true);
  stats.updateCartesianSample(px(40), 190, 1, at(30), false);
  EXPECT_FLOAT_EQ(40.0f, stats.getLength(true));
  EXPECT_FLOAT_EQ(20.0f, stats.getLength(false));
  EXPECT_NEAR(30.0, stats.getDuration(true), 1e-5);
  EXPECT_NEAR(20.0, stats.getDuration(false), 1e-5);
  EXPECT_EQ(4u, stats.getNumSamples());

  // Unfiltered: the 90 m jump between the segments is neither ascent nor descent.
  IncrementalTrackStatistics raw;
  raw.setFiltering(false);
  raw.updateCartesianSample(px(0), 100, 1, at(0), true);
  raw.updateCartesianSample(px(10), 110, 1, at(10), false);
  raw.updateCartesianSample(px(30), 200, 1, at(20), true);
  raw.updateCartesianSample(px(40), 190, 1, at(30), false);
  EXPECT_FLOAT_EQ(10.0f, raw.getElevationUp(false));
  EXPECT_FLOAT_EQ(10.0f, raw.getElevationDown(true));
  EXPECT_FLOAT_EQ(100.0f, raw.getElevationMin(false));
  EXPECT_FLOAT_EQ(200.0f, raw.getElevationMax(false));
}

TEST(IncrementalStatisticsTest, WholeMaximumLagsOneSample) {
  IncrementalTrackStatistics stats;
  stats.updateCartesianSample(px(0), 0, 1, at(0), false);
  stats.updateCartesianSample(px(10), 0, 1, at(1), false); // 10 m/s
  EXPECT_FLOAT_EQ(10.0f, stats.getMaxSpeed(false));
  EXPECT_FLOAT_EQ(0.0f, stats.getMaxSpeed(true));
  stats.updateCartesianSample(px(11), 0, 1, at(2), false);
  EXPECT_FLOAT_EQ(10.0f, stats.getMaxSpeed(true));
}

TEST(IncrementalStatisticsTest, StepDurationTruncatesToMilliseconds) {
  EXPECT_DOUBLE_EQ(1.234, trackStatistics::stepDuration(at(0), at(1, 234) +
                                                                   boost::posix_time::microseconds(999)));
  EXPECT_DOUBLE_EQ(9223372036854.775,
                   trackStatistics::stepDuration(at(0), boost::posix_time::ptime()));
}

TEST(IncrementalStatisticsTest, FlyToEnclosesTrack) {
  tracktest::GeoFixture fixture;
  TrackLog track("t", false);
  track.createTrackSegment();
  track.getTrackSegment(0)->addSample(46.0f, 7.0f, 0.0f, 1.0f, at(0), false);
  track.getTrackSegment(0)->addSample(46.0f, 7.1f, 0.0f, 1.0f, at(60), false);
  IncrementalTrackStatistics stats(track, *fixture.geo);
  Vector3<float> centre;
  float radius = 0;
  stats.getFlyToCoordDist(centre, radius);
  const trDatum& datum = trDatum::defaultDatum();
  Vector3<float> a = datum.toCartesian(GeodCoordT<float>(46.0f, 7.0f), 0.0f);
  Vector3<float> b = datum.toCartesian(GeodCoordT<float>(46.0f, 7.1f), 0.0f);
  float chord = (b - a).length();
  EXPECT_NEAR(chord, stats.getLength(false), 0.5);
  // Terrain of the fake is 500 m: the height range is zero.
  EXPECT_NEAR(chord / 2, radius, 1.0);
  // The centre sits at the middle of the terrain heights above the origin.
  Vector3<float> expected = (a + b) * 0.5f + a.normalized() * 500.0f;
  EXPECT_NEAR(0.0f, (centre - expected).length(), 5.0f);
  EXPECT_FLOAT_EQ(500.0f, stats.getElevation(false));
}

TEST(WindowStatisticsTest, KeepsLastEntries) {
  WindowTrackStatistics window(20);
  EXPECT_EQ(std::numeric_limits<float>::max(), window.getAverageAccuracy());
  double sumLast19 = 0;
  double x = 0;
  for (int i = 0; i < 25; ++i) {
    double step = i + 1;
    if (i > 0) {
      x += step;
      if (i >= 6) sumLast19 += step;
    }
    window.updateCartesianSample(px(x), 100 + (i % 3), double(i), at(i), false);
  }
  EXPECT_EQ(20u, window.getNumSamples());
  EXPECT_NEAR(sumLast19, window.getLength(false), 1e-6);
  EXPECT_NEAR(19.0, window.getDuration(false), 1e-5);
  EXPECT_FLOAT_EQ(14.5f, window.getAverageAccuracy()); // mean of 5..24
  EXPECT_EQ(at(24), window.getPreviousTime());
}

TEST(WindowStatisticsTest, SmallWindowsStoreNothing) {
  for (unsigned n : {0u, 1u}) {
    WindowTrackStatistics window(n);
    window.updateCartesianSample(px(0), 0, 1, at(0), false);
    window.updateCartesianSample(px(5), 0, 1, at(1), false);
    EXPECT_EQ(0u, window.getNumSamples());
  }
}

TEST(WindowStatisticsTest, BuiltFromShortTrackHoldsAll) {
  tracktest::GeoFixture fixture;
  TrackLog track("t", false);
  track.createTrackSegment();
  for (int i = 0; i < 5; ++i)
    track.getTrackSegment(0)->addSample(46.0f, 7.0f + 0.001f * i, 0.0f, 2.0f, at(i), false);
  WindowTrackStatistics window(track, *fixture.geo, 20);
  EXPECT_EQ(5u, window.getNumSamples());
  WindowTrackStatistics three(track, *fixture.geo, 3);
  EXPECT_EQ(3u, three.getNumSamples());
  EXPECT_EQ(at(4), three.getPreviousTime());
}

// A 29 km loop logged once a second (about 0.15 m a step) and once in ten
// seconds. Samples hold their degrees as 32-bit floats, whose latitude
// steps by 2^-18 degree (0.42 m) between 32 and 64 degrees: at one point a
// second most steps are a whole such step or none, and the chords between
// the stored places add up to far more than the way itself. The statistics
// are the chords between the stored places, as computed here on their own;
// the longer length and higher top speed of the dense file are those
// chords', not a fault of the sums.
TEST(IncrementalStatisticsTest, LengthIsTheSumOfChordsBetweenTheStoredPlaces) {
  tracktest::GeoFixture fixture;
  const double pi = 3.14159265358979323846, radius = 6378137.0;
  const auto chordPosition = [&](float lat, float lon) {
    const double la = double(lat) * pi / 180.0, lo = double(lon) * pi / 180.0;
    return Vector3<double>(radius * std::cos(la) * std::cos(lo), radius * std::cos(la) * std::sin(lo),
                           radius * std::sin(la));
  };
  double lengths[2] = {0, 0};
  const int counts[2] = {200000, 20000};
  for (int k = 0; k < 2; ++k) {
    const int n = counts[k];
    TrackLog track("loop", false);
    track.createTrackSegment();
    double exact = 0, chords = 0;
    Vector3<double> previousExact, previousStored;
    for (int i = 0; i <= n; ++i) {
      const double a = 2 * pi * i / n, r = 29000.0 / (2 * pi);
      const double lat = 46.5 + r * std::sin(a) / 111320.0, lon = 11.3 + r * std::cos(a) / (111320.0 * std::cos(46.5 * pi / 180));
      track.getTrackSegment(0)->addSample(float(lat), float(lon), 0.0f, 5.0f, at(0) + boost::posix_time::seconds(i * (k == 0 ? 1 : 10)), false);
      const double la = lat * pi / 180.0, lo = lon * pi / 180.0;
      const Vector3<double> e(radius * std::cos(la) * std::cos(lo), radius * std::cos(la) * std::sin(lo), radius * std::sin(la));
      const Vector3<double> stored = chordPosition(float(lat), float(lon));
      if (i > 0) {
        exact += (e - previousExact).length();
        chords += (stored - previousStored).length();
      }
      previousExact = e;
      previousStored = stored;
    }
    const IncrementalTrackStatistics statistics(track, *fixture.geo);
    EXPECT_NEAR(statistics.getLength(false), chords, chords * 1e-6) << n;
    EXPECT_NEAR(exact, 29000.0, 30.0);
    lengths[k] = statistics.getLength(false);
  }
  // The same loop: about 29 km logged sparsely, far more logged densely.
  EXPECT_NEAR(lengths[1], 29000.0, 300.0);
  EXPECT_GT(lengths[0], 32000.0);
}

std::string bytesOf(const StaticTrackStatistics& s) {
  std::ostringstream out;
  s.toBinary(out);
  return out.str();
}

void putFloat(std::string& s, float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  for (int i = 0; i < 4; ++i) s.push_back(char((b >> (8 * i)) & 0xFF));
}

TEST(StaticStatisticsTest, BinaryRecordTable) {
  StaticTrackStatistics written;
  written.setLength(12.5f);
  written.setDuration(60.0f);
  written.setElevationUp(3.0f);
  written.setMaxSpeed(4.0f);
  const std::string v2 = bytesOf(written);
  ASSERT_EQ(56u, v2.size());
  EXPECT_EQ(std::string("\xFF\xFF\xFF\xFF\x02\x00\x00\x00", 8), v2.substr(0, 8));

  // Version 0: no marker, the fields from length on without durationInMotion.
  std::string v0;
  for (float f : {12.5f, 60.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f}) putFloat(v0, f);
  v0.append(4, '\0');
  ASSERT_EQ(44u, v0.size());
  // Version 1: marker, version 1, the fields from duration on.
  std::string v1("\xFF\xFF\xFF\xFF\x01\x00\x00\x00", 8);
  for (float f : {60.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f}) putFloat(v1, f);
  v1.append(4, '\0');
  ASSERT_EQ(48u, v1.size());

  struct Case {
    const char* name;
    std::string bytes;
    float length, durationInMotion;
  };
  const Case cases[] = {
      {"version 2", v2, 12.5f, 0.0f},
      {"version 0", v0, 12.5f, 60.0f},
      {"version 1 leaves the length", v1, 7.0f, 60.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StaticTrackStatistics read;
    read.setLength(7.0f);
    std::istringstream in(c.bytes);
    read.fromBinary(in);
    EXPECT_TRUE(static_cast<bool>(in));
    EXPECT_EQ(c.length, read.getLength(false));
    EXPECT_EQ(60.0f, read.getDuration(false));
    EXPECT_EQ(c.durationInMotion, read.getDurationInMotion(false));
    EXPECT_EQ(3.0f, read.getElevationUp(false));
    EXPECT_EQ(4.0f, read.getMaxSpeed(false));
  }
}

TEST(StaticStatisticsTest, TruncatedRecordLeavesRemainingFields) {
  StaticTrackStatistics written;
  written.setLength(1.0f);
  written.setDuration(2.0f);
  written.setMaxSpeed(9.0f);
  std::string bytes = bytesOf(written).substr(0, 14);
  StaticTrackStatistics read;
  read.setMaxSpeed(5.0f);
  read.setElevationMin(-3.0f);
  std::istringstream in(bytes);
  read.fromBinary(in);
  EXPECT_FALSE(static_cast<bool>(in));
  EXPECT_EQ(1.0f, read.getLength(false));
  EXPECT_EQ(0.0f, read.getDuration(false)); // cut inside: left as it was
  EXPECT_EQ(5.0f, read.getMaxSpeed(false));
  EXPECT_EQ(-3.0f, read.getElevationMin(false));
}

TEST(StaticStatisticsTest, EqualityAndEmptiness) {
  StaticTrackStatistics a, b;
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a, b);
  b.setElevationMax(std::nanf(""));
  EXPECT_FALSE(b.empty());
  EXPECT_NE(b, b);
}

} // namespace
