/*
 * Checks what addSample does with incoming fixes: which enter the track, which are held back, when
 * the track is stored and when it is queued for redrawing. With the last argument false a fix
 * bypasses the filter; with it true a suspect fix waits in recorder().filter() until a good one
 * releases it or its track is cleared or deleted. The Recording fixture gives each test one track
 * and a clock it can move, and the tests read sample counts, statistics, the store counter and the
 * modification time.
 */
#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include <gtest/gtest.h>

using tracktest::at;
using tracktest::TestTrackManager;

namespace {

struct Recording : ::testing::Test {
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  tracktest::ScopedClock clock{at(1000)};
  TestTrackManager manager{config.service, geo.geo};
  // Uses the manager and so must stay declared after it.
  int id = manager.createTrack("t", false);

  // Three good fixes heading east, one second apart, accuracy 5.
  void recordGoodStart() {
    // These fixes give the filter a mean accuracy of 5 to judge later ones by. An ASSERT leaves
    // only this helper, not the test that called it.
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(manager.addSample(id, 46.0f, 8.0f + 0.001f * i, 400, 5, at(i), false, false,
                                    false, true));
    ASSERT_EQ(3u, manager.calculateSampleCount(id));
  }
};

TEST_F(Recording, UnfilteredCallsAddOneSampleEach) {
  // The four flags at the end are, in order: begin a new segment, refuse a fix older than the
  // last, allow storing, and use the filter.
  EXPECT_TRUE(manager.addSample(id, 46, 8, 400, 5, at(0), false, false, false, false));
  EXPECT_EQ(1u, manager.getTrack(id)->getTrackSegmentCount());
  EXPECT_TRUE(manager.addSample(id, 46, 8.001f, 400, 5, at(1), false, false, false, false));
  EXPECT_TRUE(manager.addSample(id, 46, 8.002f, 400, 5, at(2), true, false, false, false));
  EXPECT_EQ(2u, manager.getTrack(id)->getTrackSegmentCount());
  EXPECT_EQ(1u, manager.getTrack(id)->getTrackSegment(1)->getSampleCount());
  EXPECT_EQ(3u, manager.getTrackStatisticsCopy(id).getNumSamples());
  // Each fix taken moves the modification time on by 1 ms from the epoch.
  EXPECT_EQ(boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1)) +
                boost::posix_time::milliseconds(3),
            manager.getModificationTime(id));
}

TEST_F(Recording, RefusedSampleStaysOutOfStatistics) {
  manager.addSample(id, 46, 8, 400, 5, at(10), false, true, false, false);
  manager.addSample(id, 46, 8.001f, 400, 5, at(20), false, true, false, false);
  const auto before = manager.getModificationTime(id);
  const StaticTrackStatistics stats = manager.getTrackStatisticsCopy(id);
  // At 15 s this fix is older than the last one at 20 s, and the second flag asks for such fixes
  // to be refused.
  EXPECT_FALSE(manager.addSample(id, 46, 8.5f, 400, 5, at(15), false, true, false, false));
  EXPECT_EQ(2u, manager.calculateSampleCount(id));
  EXPECT_EQ(stats, manager.getTrackStatisticsCopy(id));
  EXPECT_EQ(2u, manager.getTrackStatisticsCopy(id).getNumSamples());
  // Even a refused fix moves the modification time, unlike one that the filter holds back.
  EXPECT_EQ(before + boost::posix_time::milliseconds(1), manager.getModificationTime(id));
}

TEST_F(Recording, FirstSampleOfEmptyTrackIsAlwaysTaken) {
  // Height 0 and accuracy 0 would each hold back a later fix, but an empty track has nothing to
  // compare with.
  EXPECT_TRUE(manager.addSample(id, 46, 8, 0.0f, 0.0f, at(0), false, false, false, true));
  EXPECT_EQ(1u, manager.calculateSampleCount(id));
}

TEST_F(Recording, SuspectSamplesAreHeldBackTable) {
  struct Case {
    const char* name;
    float height, accuracy;
    int seconds;
    bool heldBack;
  };
  // The three fixes before each case end at 2 s with a mean accuracy of 5. A fix at 33 s therefore
  // leaves a gap of 31 s and is held back, while one at 32 s leaves 30 s and passes. The accuracy
  // limit is 1.5 times 5, so 7.5 is held back and 7.49 passes. NaN passes because every ordering
  // comparison with it is false, and -0.0 equals 0.0.
  const Case cases[] = {
      {"accuracy 0", 400, 0.0f, 3, true},
      {"accuracy below 0", 400, -1.0f, 3, true},
      {"height 0.0", 0.0f, 5, 3, true},
      {"height -0.0", -0.0f, 5, 3, true},
      {"gap of 31 s", 400, 5, 33, true},
      {"gap of exactly 30 s", 400, 5, 32, false},
      {"accuracy exactly 1.5 times the mean", 400, 7.5f, 3, true},
      {"accuracy just below", 400, 7.49f, 3, false},
      {"accuracy NaN", 400, std::nanf(""), 3, false},
  };
  for (const Case& c : cases) {
    for (bool rejectOlder : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (rejectOlder ? ", reject older" : ""));
      // A new manager for each case, so that no fix held back earlier affects the next.
      TestTrackManager m(config.service, geo.geo);
      int t = m.createTrack("t", false);
      for (int i = 0; i < 3; ++i)
        m.addSample(t, 46.0f, 8.0f + 0.001f * i, 400, 5, at(i), false, false, true, true);
      const auto modified = m.getModificationTime(t);
      const StaticTrackStatistics stats = m.getTrackStatisticsCopy(t);
      const int stores = m.stores;
      bool result = m.addSample(t, 46.0f, 8.003f, c.height, c.accuracy, at(c.seconds), false,
                                rejectOlder, true, true);
      if (c.heldBack) {
        // The answer for a held-back fix depends on the flag: true without it, false with it. The
        // fix waits in the filter either way.
        EXPECT_EQ(!rejectOlder, result);
        EXPECT_EQ(3u, m.calculateSampleCount(t));
        EXPECT_EQ(stats, m.getTrackStatisticsCopy(t));
        EXPECT_EQ(modified, m.getModificationTime(t));
        EXPECT_EQ(stores, m.stores.load());
        EXPECT_EQ(1u, m.recorder().filter().heldBackCount(t));
      } else {
        EXPECT_TRUE(result);
        EXPECT_EQ(4u, m.calculateSampleCount(t));
      }
    }
  }
}

TEST_F(Recording, GoodSampleReleasesHeldBackWithoutSpikes) {
  recordGoodStart();
  // On the line: kept. Far north and back: a spike under 50 degrees.
  EXPECT_TRUE(manager.addSample(id, 46.0f, 8.003f, 400, 0.0f, at(3), false, false, false, true));
  // The spike is sharp: about 1112 m north for 77 m east on each side makes an angle of roughly 8
  // degrees.
  EXPECT_TRUE(manager.addSample(id, 46.01f, 8.004f, 400, 0.0f, at(4), false, false, false, true));
  EXPECT_EQ(3u, manager.calculateSampleCount(id));
  EXPECT_EQ(2u, manager.recorder().filter().heldBackCount(id));
  // The held-back fixes entered the window: its mean accuracy is now 3.
  EXPECT_TRUE(manager.addSample(id, 46.0f, 8.005f, 400, 4, at(5), true, false, false, true));
  EXPECT_EQ(0u, manager.recorder().filter().heldBackCount(id));
  const TrackLog* track = manager.getTrack(id);
  // The released sample continues the last segment; the good one begins the new one.
  ASSERT_EQ(2u, track->getTrackSegmentCount());
  // Three fixes from the start and the released one; the spike was dropped.
  ASSERT_EQ(4u, track->getTrackSegment(0)->getSampleCount());
  EXPECT_FLOAT_EQ(8.003f, track->getTrackSegment(0)->getTrackSample(3).longitude);
  ASSERT_EQ(1u, track->getTrackSegment(1)->getSampleCount());
  EXPECT_FLOAT_EQ(8.005f, track->getTrackSegment(1)->getTrackSample(0).longitude);
}

TEST_F(Recording, HeldBackSamplesAreBoundedAndGoWithTheirTrack) {
  recordGoodStart();
  // The times run from 3 s to 22 s, at most 20 s after the last good fix, so it is height 0 and
  // not the gap that holds these back.
  for (int i = 0; i < 100; ++i)
    manager.addSample(id, 46.0f, 8.01f, 0.0f, 5, at(3 + i % 20), false, false, false, true);
  EXPECT_EQ(TrackManagerAPI::MaxHeldBackSamples, manager.recorder().filter().heldBackCount(id));
  manager.clearTrackSamples(id);
  EXPECT_EQ(0u, manager.recorder().filter().heldBackCount(id));

  recordGoodStart();
  manager.addSample(id, 46.0f, 8.01f, 0.0f, 5, at(4), false, false, false, true);
  EXPECT_EQ(1u, manager.recorder().filter().heldBackCount(id));
  // Deleting the track must clear its waiting fixes too, or they would stay behind under an id
  // that no longer exists.
  manager.deleteTrack(id);
  EXPECT_EQ(0u, manager.recorder().filter().heldBackCount(id));
}

TEST_F(Recording, StorePolicy) {
  ASSERT_EQ(1, manager.stores.load()); // createTrack
  // Fixes are stored in batches: four cause no store, and the fifth since the last store does.
  for (int i = 1; i <= 4; ++i)
    manager.addSample(id, 46, 8, 400, 5, at(i), false, false, true, false);
  EXPECT_EQ(1, manager.stores.load());
  manager.addSample(id, 46, 8, 400, 5, at(5), false, false, true, false);
  EXPECT_EQ(2, manager.stores.load());
  // Time is the other trigger, measured by the clock and not by the fixes. At 59 s after the last
  // store nothing happens; at 60 s the next fix stores, although only two have come in since.
  clock.advance(boost::posix_time::seconds(59));
  manager.addSample(id, 46, 8, 400, 5, at(6), false, false, true, false);
  EXPECT_EQ(2, manager.stores.load());
  clock.advance(boost::posix_time::seconds(1));
  manager.addSample(id, 46, 8, 400, 5, at(7), false, false, true, false);
  EXPECT_EQ(3, manager.stores.load());

  // Without permission, or while stores fail, the counter keeps growing.
  for (int i = 0; i < 10; ++i)
    manager.addSample(id, 46, 8, 400, 5, at(8 + i), false, false, false, false);
  EXPECT_EQ(3, manager.stores.load());
  // The counter includes failed attempts. A failure does not reset the count of waiting fixes, so
  // each of the next two fixes tries again, taking it from 3 to 5.
  manager.failStores = true;
  manager.addSample(id, 46, 8, 400, 5, at(30), false, false, true, false);
  manager.addSample(id, 46, 8, 400, 5, at(31), false, false, true, false);
  EXPECT_EQ(5, manager.stores.load());
}

TEST_F(Recording, RenderedTracksAreQueuedOnce) {
  // While the track is not being drawn, a new fix queues nothing.
  manager.addSample(id, 46, 8, 400, 5, at(0), false, false, false, false);
  EXPECT_TRUE(manager.getTrackUpdateList().empty());
  manager.enableTrackRendering(id);
  manager.addSample(id, 46, 8, 400, 5, at(1), false, false, false, false);
  manager.addSample(id, 46, 8, 400, 5, at(2), false, false, false, false);
  // An id already waiting in the list is not added again by the second fix.
  EXPECT_EQ(std::vector<int>{id}, manager.getTrackUpdateList());
}

} // namespace
