// The running figures kept per track: made from a track's samples only when
// first needed, fed sample by sample afterwards, and gone with the track.

#include "engine/tracks/model/TrackStatisticsCache.h"
#include "engine/tracks/tests/TrackTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using tracktest::at;

namespace {

// A track of `count` samples 0.001 degrees (about 111 m) apart going north,
// 10 s apart, climbing 5 m a sample; the terrain stays out of the way.
std::unique_ptr<TrackLog> northbound(int count, int from = 0) {
  auto track = std::make_unique<TrackLog>("", false);
  TrackSegment* segment = track->getTrackSegment(track->createTrackSegment());
  for (int i = from; i < from + count; ++i)
    segment->addSample(46.0f + 0.001f * i, 7.0f, 500.0f + 5.0f * i, 3.0f, at(10 * i), false);
  return track;
}

// The figures of the whole track at once, with the elevation filter on as
// the cache keeps them.
StaticTrackStatistics madeAtOnce(const TrackLog& track, const GeoProcessingAPI& geo) {
  return StaticTrackStatistics(IncrementalTrackStatistics(track, geo));
}

// Seven samples at 100 m, then one at 200 m, 10 s apart going north.
std::unique_ptr<TrackLog> oneSpike() {
  auto track = std::make_unique<TrackLog>("", false);
  TrackSegment* segment = track->getTrackSegment(track->createTrackSegment());
  for (int i = 0; i < 8; ++i)
    segment->addSample(46.0f + 0.001f * i, 7.0f, i < 7 ? 100.0f : 200.0f, 3.0f, at(10 * i), false);
  return track;
}

class StatisticsCache : public ::testing::Test {
protected:
  StatisticsCache() {
    // Outside the height field: the samples' own heights count.
    geo.collision->field->latMin = 80.0f;
  }
  tracktest::GeoFixture geo;
  TrackStatisticsCache cache{geo.geo};
};

TEST_F(StatisticsCache, FiguresAreMadeOnceFromTheTrackAndFedAfterwards) {
  auto track = northbound(11);
  EXPECT_FALSE(cache.has(7));
  const IncrementalTrackStatistics& made = cache.figures(7, *track);
  ASSERT_TRUE(cache.has(7));
  EXPECT_EQ(made.getNumSamples(), 11u);
  EXPECT_NEAR(made.getLength(true), 1112.0f, 5.0f);
  EXPECT_EQ(StaticTrackStatistics(made), madeAtOnce(*track, *geo.geo));
  // Filtered: the mean of the last eight heights without the highest lags
  // a steady climb (515..545 m at the last sample).
  EXPECT_FLOAT_EQ(made.getElevation(false), 530.0f);
  EXPECT_FLOAT_EQ(made.getElevationMax(false), 530.0f);
  EXPECT_EQ(made.getElevationMin(false), 500.0f);
  EXPECT_FLOAT_EQ(made.getElevationUp(false), 30.0f);

  // Fed samples add to the figures made; asking again does not make them anew.
  TrackSegment* segment = track->getTrackSegment(0);
  for (int i = 11; i < 21; ++i) {
    const TrackSample sample(46.0f + 0.001f * i, 7.0f, 500.0f + 5.0f * i, 3.0f, at(10 * i));
    segment->addSample(sample.latitude, sample.longitude, sample.height, sample.accuracy, sample.time, false);
    cache.feed(7, *track, sample, false);
  }
  EXPECT_EQ(&cache.figures(7, *track), &made);
  const StaticTrackStatistics copy = cache.copy(7, *track);
  EXPECT_EQ(copy.getNumSamples(), 21u);
  // The same figures as made from the whole track at once.
  const StaticTrackStatistics whole = madeAtOnce(*track, *geo.geo);
  EXPECT_EQ(copy, whole);
  cache.rebuild(7, *track);
  EXPECT_EQ(cache.copy(7, *track), whole);
}

// The elevation filter holds however the figures come about: made from the
// track, fed sample by sample, made again, and after empty figures.
TEST_F(StatisticsCache, ASingleHighSampleLeavesTheElevationWhereItWas) {
  auto track = oneSpike();
  const auto expectFiltered = [](const StaticTrackStatistics& figures) {
    EXPECT_EQ(figures.getNumSamples(), 8u);
    EXPECT_FLOAT_EQ(figures.getElevation(false), 100.0f);
    EXPECT_FLOAT_EQ(figures.getElevationMax(false), 100.0f);
    EXPECT_FLOAT_EQ(figures.getElevationUp(false), 0.0f);
    EXPECT_FLOAT_EQ(figures.getElevationDown(false), 0.0f);
  };
  {
    SCOPED_TRACE("made");
    expectFiltered(cache.copy(1, *track));
  }
  {
    SCOPED_TRACE("rebuilt");
    cache.rebuild(1, *track);
    expectFiltered(cache.copy(1, *track));
  }
  {
    SCOPED_TRACE("fed");
    cache.startEmpty(2);
    const TrackSegment* segment = track->getTrackSegment(0);
    for (uint32_t i = 0; i < segment->getSampleCount(); ++i)
      cache.feed(2, *track, segment->getTrackSample(i), i == 0);
    expectFiltered(cache.copy(2, *track));
  }
}

TEST_F(StatisticsCache, EmptyFiguresIgnoreTheTrackAndForgettingMakesThemAnew) {
  auto track = northbound(5);
  cache.startEmpty(3);
  EXPECT_EQ(cache.figures(3, *track).getNumSamples(), 0u);
  Vector3<float> centre;
  float radius = 0.0f;
  EXPECT_FALSE(cache.flyTo(3, *track, centre, radius));
  // Cleared samples start the figures again from nothing.
  cache.feed(3, *track, track->getTrackSegment(0)->getTrackSample(0), true);
  EXPECT_EQ(cache.copy(3, *track).getNumSamples(), 1u);
  cache.startEmpty(3);
  EXPECT_EQ(cache.copy(3, *track).getNumSamples(), 0u);

  cache.forget(3);
  EXPECT_FALSE(cache.has(3));
  EXPECT_EQ(cache.figures(3, *track).getNumSamples(), 5u);
  ASSERT_TRUE(cache.flyTo(3, *track, centre, radius));
  EXPECT_GT(radius, 200.0f);
  // Other tracks' figures are their own.
  auto other = northbound(2, 100);
  EXPECT_EQ(cache.copy(4, *other).getNumSamples(), 2u);
  EXPECT_EQ(cache.copy(3, *track).getNumSamples(), 5u);
}

// Tracks recorded on several threads at once each keep their own figures,
// and whole (the race detector build checks the lock).
TEST_F(StatisticsCache, TracksFedFromSeveralThreadsKeepTheirOwnFigures) {
  constexpr int kThreads = 4, kSamples = 300;
  std::vector<std::unique_ptr<TrackLog>> tracks;
  for (int t = 0; t < kThreads; ++t) {
    tracks.push_back(northbound(0));
    cache.startEmpty(t);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSamples; ++i) {
        cache.feed(t, *tracks[t], TrackSample(46.0f + 0.001f * i, 7.0f + t, 500.0f, 3.0f, at(10 * i)), i == 0);
        if (i % 50 == 0) cache.forget(100 + t); // the map changes meanwhile
        if (i % 50 == 25) cache.startEmpty(100 + t);
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    const StaticTrackStatistics copy = cache.copy(t, *tracks[t]);
    EXPECT_EQ(copy.getNumSamples(), static_cast<uint32_t>(kSamples));
    EXPECT_NEAR(copy.getLength(true), 0.001f * (kSamples - 1) * 111200.0f, 300.0f);
  }
}

} // namespace
