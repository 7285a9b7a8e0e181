/*
 * Feeds samples one at a time into a RecordingFilter and checks its answer together with the batch
 * it fills. A false answer leaves the batch empty and adds to the track's held-back count, while a
 * true one fills the batch with what the track should take next. The filter keeps its held-back
 * samples per track id between calls, so the tests follow that state through heldBackCount.
 */
#include "engine/tracks/live/RecordingFilter.h"
#include "engine/tracks/tests/TrackTestSupport.h"

#include <gtest/gtest.h>

using tracktest::at;

namespace {

struct Filter : ::testing::Test {
  tracktest::GeoFixture geo;
  // Built from geo, so it has to stay declared after it.
  RecordingFilter filter{geo.geo};

  // A track of three good fixes heading east, one second apart, accuracy 5,
  // each fed through the filter as recording does.
  void startTrack(int trackId, TrackLog& track) {
    TrackSegment* segment = track.getTrackSegment(track.createTrackSegment());
    for (int i = 0; i < 3; ++i) {
      const TrackSample sample(46.0f, 8.0f + 0.001f * i, 400, 5, at(i));
      // A fresh batch for each sample: the caller adds the batch to the segment, which gives the
      // next call a longer track to judge by.
      std::vector<TrackSample> batch;
      ASSERT_TRUE(filter.filter(trackId, track, sample, false, batch));
      for (const TrackSample& s : batch)
        segment->addSample(s.latitude, s.longitude, s.height, s.accuracy, s.time, false);
    }
  }
};

TEST_F(Filter, AnEmptyTrackTakesEvenASuspectFix) {
  TrackLog track("t", false);
  std::vector<TrackSample> batch;
  // Samples with height 0 or accuracy 0 are held back in the tests below, but here there is no
  // earlier sample to compare with.
  EXPECT_TRUE(filter.filter(1, track, TrackSample(46, 8, 0.0f, 0.0f, at(0)), false, batch));
  ASSERT_EQ(1u, batch.size());
  EXPECT_EQ(0u, filter.heldBackCount(1));
}

TEST_F(Filter, HeldBackFixesComeWithTheNextGoodOneInOrderWithoutSpikes) {
  TrackLog track("t", false);
  startTrack(1, track);
  std::vector<TrackSample> batch;
  // On the line: kept. Far north and back: a spike under 50 degrees.
  const TrackSample onLine(46.0f, 8.003f, 400, 0.0f, at(3));
  // 0.01 degrees north is about 1112 m, against about 77 m east on either side, so the turn here
  // is only about 8 degrees.
  const TrackSample spike(46.01f, 8.004f, 400, 0.0f, at(4));
  const TrackSample good(46.0f, 8.005f, 400, 4, at(5));
  EXPECT_FALSE(filter.filter(1, track, onLine, false, batch));
  EXPECT_FALSE(filter.filter(1, track, spike, false, batch));
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(2u, filter.heldBackCount(1));
  EXPECT_TRUE(filter.filter(1, track, good, false, batch));
  EXPECT_EQ((std::vector<TrackSample>{onLine, good}), batch);
  EXPECT_EQ(0u, filter.heldBackCount(1));
}

TEST_F(Filter, EachTrackHoldsItsOwnFixesUpToTheBoundAndForgettingOneLeavesTheOther) {
  TrackLog first("a", false), second("b", false);
  startTrack(1, first);
  startTrack(2, second);
  std::vector<TrackSample> batch;
  // The times run from 3 to 22 seconds and then start over, so the bound must hold for repeated
  // and backward times too.
  for (int i = 0; i < 100; ++i)
    EXPECT_FALSE(filter.filter(1, first, TrackSample(46, 8.01f, 0.0f, 5, at(3 + i % 20)), false, batch));
  EXPECT_FALSE(filter.filter(2, second, TrackSample(46, 8.01f, 0.0f, 5, at(3)), false, batch));
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(RecordingFilter::MaxHeldBackSamples, filter.heldBackCount(1));
  EXPECT_EQ(1u, filter.heldBackCount(2));
  filter.forget(1);
  EXPECT_EQ(0u, filter.heldBackCount(1));
  EXPECT_EQ(1u, filter.heldBackCount(2));
}

} // namespace
