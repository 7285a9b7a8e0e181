#include "engine/tracks/model/TrackClock.h"
#include "engine/tracks/model/TrackKeys.h"
#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/tests/TrackTestSupport.h"

#include <boost/uuid/uuid.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using tracktest::at;

namespace {

TEST(TrackSegmentTest, OrderingRuleTable) {
  struct Case {
    const char* name;
    int seconds;
    float lat;
    bool rejectOlder;
    bool expectedResult;
    unsigned expectedCount;
  };
  // The segment holds samples at 10 s (lat 1), 20 s (lat 2), 30 s (lat 3).
  const Case cases[] = {
      {"same time as last, exact copy: appended", 30, 3.0f, false, true, 4},
      {"later: appended", 40, 4.0f, false, true, 4},
      {"older, new value: sorted in", 15, 1.5f, false, true, 4},
      {"older, exact copy of a neighbour: removed again", 20, 2.0f, false, true, 3},
      {"older with reject flag: refused", 15, 1.5f, true, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackSegment segment(nullptr, 0);
    for (int i = 1; i <= 3; ++i)
      ASSERT_TRUE(segment.addSample(float(i), 0.0f, 0.0f, 5.0f, at(i * 10), false));
    EXPECT_EQ(c.expectedResult,
              segment.addSample(c.lat, 0.0f, 0.0f, 5.0f, at(c.seconds), c.rejectOlder));
    EXPECT_EQ(c.expectedCount, segment.getSampleCount());
    for (unsigned i = 1; i < segment.getSampleCount(); ++i)
      EXPECT_LE(segment.getTimeStamp(i - 1), segment.getTimeStamp(i));
  }
}

TEST(TrackSegmentTest, SortedInSampleLandsAtItsTime) {
  TrackSegment segment(nullptr, 0);
  segment.addSample(1.0f, 0.0f, 0.0f, 5.0f, at(10), false);
  segment.addSample(3.0f, 0.0f, 0.0f, 5.0f, at(30), false);
  segment.addSample(2.0f, 0.0f, 0.0f, 5.0f, at(20), false);
  ASSERT_EQ(3u, segment.getSampleCount());
  EXPECT_EQ(2.0f, segment.getTrackSample(1).latitude);
  EXPECT_FALSE(segment.getTrackSample(1).flag);
}

TEST(TrackSegmentTest, IndexErrorsThrow) {
  TrackSegment segment(nullptr, 0);
  segment.addSample(1.0f, 2.0f, 3.0f, 4.0f, at(0), false);
  float a, b, c;
  EXPECT_THROW(segment.getTrackSample(1), std::out_of_range);
  EXPECT_THROW(segment.getLatLonHeight(1, a, b, c), std::out_of_range);
  EXPECT_THROW(segment.getAccuracy(1), std::out_of_range);
  EXPECT_THROW(segment.getTimeStamp(1), std::out_of_range);
  try {
    segment.getTrackSample(5);
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ("Track index out of range.", e.what());
  }
}

TEST(TrackSegmentTest, GeometryIsLonLatHeight) {
  TrackSegment segment(nullptr, 0);
  segment.addSample(47.0f, 8.0f, 400.0f, 1.0f, at(0), false);
  auto line = segment.getGeometry();
  EXPECT_EQ("+proj=latlong +datum=wgs84 +ellps=wgs84", line->getSRS());
  ASSERT_EQ(1u, line->getVertexCount());
  EXPECT_EQ(Vector3<float>(8.0f, 47.0f, 400.0f), line->getVertex(0));
}

TEST(TrackLogTest, TemporaryTrackKeepsLessThanOneDay) {
  TrackLog track("live", true);
  track.createTrackSegment();
  TrackSegment* segment = track.getTrackSegment(0);
  segment->addSample(1.0f, 0.0f, 0.0f, 1.0f, at(0), false);
  segment->addSample(2.0f, 0.0f, 0.0f, 1.0f, at(3600), false);
  segment->addSample(3.0f, 0.0f, 0.0f, 1.0f, at(86400), false);
  ASSERT_EQ(2u, segment->getSampleCount());
  EXPECT_EQ(2.0f, segment->getTrackSample(0).latitude);

  TrackLog lasting("kept", false);
  lasting.createTrackSegment();
  lasting.getTrackSegment(0)->addSample(1.0f, 0.0f, 0.0f, 1.0f, at(0), false);
  lasting.getTrackSegment(0)->addSample(2.0f, 0.0f, 0.0f, 1.0f, at(10 * 86400), false);
  EXPECT_EQ(2u, lasting.calculateSampleCount());
}

TEST(TrackLogTest, LastSamplesCrossSegments) {
  TrackLog track("t", false);
  track.createTrackSegment();
  track.createTrackSegment();
  for (int i = 0; i < 3; ++i)
    track.getTrackSegment(0)->addSample(float(i), 0.0f, 0.0f, 1.0f, at(i), false);
  for (int i = 3; i < 7; ++i)
    track.getTrackSegment(1)->addSample(float(i), 0.0f, 0.0f, 1.0f, at(i), false);
  std::vector<TrackSample> last = track.getLastSamples(5);
  ASSERT_EQ(5u, last.size());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(float(i + 2), last[i].latitude);
  EXPECT_TRUE(track.getLastSamples(0).empty());
  EXPECT_EQ(7u, track.getLastSamples(100).size());
  EXPECT_EQ(6.0f, track.getLastSample().latitude);

  float lat = -1, lon = -1, h = -1, acc = -1;
  boost::posix_time::ptime t;
  track.calculateLatLonHeight(4, lat, lon, h, acc, t);
  EXPECT_EQ(4.0f, lat);
  lat = -7;
  track.calculateLatLonHeight(7, lat, lon, h, acc, t);
  EXPECT_EQ(-7.0f, lat);
  EXPECT_THROW(track.getTrackSegment(2), std::out_of_range);
}

TEST(TrackLogTest, LastSampleOfEmptyTrackIsZero) {
  TrackLog track("t", false);
  track.createTrackSegment();
  TrackSample s = track.getLastSample();
  EXPECT_EQ(0.0f, s.latitude);
  EXPECT_EQ(0.0f, s.accuracy);
  EXPECT_TRUE(s.time.is_not_a_date_time());
}

TEST(TrackLogTest, ConstructorsAndUuidRules) {
  tracktest::ScopedClock clock(at(100, 250));
  TrackLog track("desc", false);
  EXPECT_EQ("desc", track.getDescription());
  EXPECT_EQ(trackKeys::TypeUndefined, track.getType());
  EXPECT_EQ(trackKeys::OriginUserTracking, track.getOrigin());
  EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, track.getNID());
  EXPECT_EQ(at(100), track.getCreationTime());
  EXPECT_EQ(boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1)),
            track.getModificationTime());
  EXPECT_TRUE(track.getStatistics().empty());

  try {
    track.getUuid();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("Trying to get uuid but it is not yet set!", e.what());
  }
  track.setUuid(boost::uuids::uuid{});
  EXPECT_THROW(track.getUuid(), std::runtime_error);
  boost::uuids::uuid id{{1, 2, 3}};
  track.setUuid(id);
  EXPECT_EQ(id, track.getUuid());
  EXPECT_THROW(track.setUuid(id), std::runtime_error);

  TrackLog live(42u, "anna");
  EXPECT_EQ("42", live.getDescription());
  EXPECT_EQ("anna", live.getAuthor());
  EXPECT_EQ(trackKeys::OriginMLTSession, live.getOrigin());
}

TEST(TrackLogTest, SettersReportChangesAndStampTime) {
  tracktest::ScopedClock clock(at(500, 900));
  const auto epoch = boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1));
  TrackLog track("d", false);
  EXPECT_FALSE(track.setName(""));
  EXPECT_EQ(epoch, track.getModificationTime());
  EXPECT_TRUE(track.setName("Walk"));
  EXPECT_EQ(at(500), track.getModificationTime());
  EXPECT_FALSE(track.setName("Walk"));

  EXPECT_TRUE(track.setAuthor("bob"));
  EXPECT_FALSE(track.setAuthor("eve"));
  EXPECT_EQ("bob", track.getAuthor());
  EXPECT_TRUE(track.setDescription("d"));

  TrackLog live(7u, "anna");
  EXPECT_FALSE(live.setDescription("x"));
  EXPECT_FALSE(live.setOrigin(trackKeys::OriginShared));
  EXPECT_FALSE(live.setAuthor("x"));
  EXPECT_TRUE(live.setName("n"));

  StaticTrackStatistics stats;
  stats.setLength(3.0f);
  clock.advance(boost::posix_time::seconds(10));
  EXPECT_TRUE(track.setStatistics(stats));
  EXPECT_FALSE(track.setStatistics(stats));
  EXPECT_EQ(at(500), track.getModificationTime());
  EXPECT_TRUE(track.setNID(5));
  EXPECT_FALSE(track.setNID(5));
}

TEST(TrackLogTest, ClearKeepsIdentity) {
  TrackLog track("d", false);
  track.setName("n");
  track.createTrackSegment();
  track.getTrackSegment(0)->addSample(1.0f, 1.0f, 1.0f);
  track.clear();
  EXPECT_EQ(0u, track.getTrackSegmentCount());
  EXPECT_EQ("n", track.getName());
}

} // namespace

namespace {

TEST(TrackSegmentTest, SortInRemovesEveryRunOfCopies) {
  // Copies stored on the in-order path go too once a late sample arrives.
  TrackSegment segment(nullptr, 0);
  segment.addSample(1.0f, 0.0f, 0.0f, 5.0f, at(10), false);
  segment.addSample(1.0f, 0.0f, 0.0f, 5.0f, at(10), false);
  segment.addSample(3.0f, 0.0f, 0.0f, 5.0f, at(30), false);
  ASSERT_EQ(3u, segment.getSampleCount());
  segment.addSample(2.0f, 0.0f, 0.0f, 5.0f, at(20), false);
  ASSERT_EQ(3u, segment.getSampleCount());
  EXPECT_EQ(2.0f, segment.getTrackSample(1).latitude);
  // Then a late copy of the first: removed, nothing else changes.
  segment.addSample(1.0f, 0.0f, 0.0f, 5.0f, at(10), false);
  EXPECT_EQ(3u, segment.getSampleCount());
}

} // namespace

namespace {

std::vector<TrackSample> samplesOf(const TrackSegment& segment) {
  std::vector<TrackSample> out;
  for (unsigned i = 0; i < segment.getSampleCount(); ++i) out.push_back(segment.getTrackSample(i));
  return out;
}

// Seconds first, first + 1, ..., last - 1; `late` replaces the one at `at`.
std::vector<int> secondsFrom(int first, int last, std::size_t at = 0, int late = -1) {
  std::vector<int> seconds;
  for (int s = first; s < last; ++s) seconds.push_back(s);
  if (late >= 0) seconds.at(at) = late;
  return seconds;
}

// Appending a batch must leave the segment as adding its samples one by one
// does, whatever the batch holds, and so must what is added after it (the
// copies a later sort-in has to remove).
TEST(TrackSegmentTest, AppendedBatchesEqualSamplesAddedOneByOne) {
  const struct {
    const char* what;
    std::vector<int> existing, batch;
    unsigned span;
  } cases[] = {
      {"in order after the last", {10, 20}, {30, 40, 50}, 0},
      {"into an empty segment", {}, {5, 6, 7}, 0},
      {"an exact copy of the last", {10, 20}, {20, 30}, 0},
      {"copies inside the batch", {}, {10, 10, 20, 20}, 0},
      {"one late sample", {10, 20}, {30, 15, 40}, 0},
      {"starting before the last", {10, 50}, {20, 30}, 0},
      {"a span to keep", {0, 3600}, {7200, 90000, 100000}, 86400},
      // Longer than the store's chunks, so that a batch lands in several.
      {"in order over several chunks", secondsFrom(0, 1000), secondsFrom(1000, 4000), 0},
      {"late in a later chunk", secondsFrom(0, 1000), secondsFrom(1000, 4000, 2100, 500), 0},
      {"a copy of the last across a chunk border", secondsFrom(0, 1024), secondsFrom(1023, 2000), 0},
      {"a span over several chunks", secondsFrom(0, 500), secondsFrom(500, 3000), 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TrackSegment oneByOne(nullptr, c.span), appended(nullptr, c.span);
    for (int s : c.existing) {
      oneByOne.addSample(float(s), 0.0f, 0.0f, 3.0f, at(s), false);
      appended.addSample(float(s), 0.0f, 0.0f, 3.0f, at(s), false);
    }
    std::vector<TrackSample> batch;
    for (int s : c.batch) {
      // A copy must match the sample before it exactly, latitude included.
      batch.emplace_back(float(s), 0.0f, 0.0f, 3.0f, at(s));
      oneByOne.addSample(float(s), 0.0f, 0.0f, 3.0f, at(s), false);
    }
    appended.appendSamples(batch.data(), batch.size());
    EXPECT_EQ(samplesOf(appended), samplesOf(oneByOne));
    // A late copy of the first batch sample: one-by-one removes every run of
    // copies the segment may hold, so both must know alike that they may.
    const int late = c.batch.front();
    oneByOne.addSample(float(late), 0.0f, 0.0f, 3.0f, at(late), false);
    appended.addSample(float(late), 0.0f, 0.0f, 3.0f, at(late), false);
    EXPECT_EQ(samplesOf(appended), samplesOf(oneByOne));
  }
}

// A sample without a time (none, or the epoch an import reads for a point
// without a readable one) stays where it was added: the time order holds
// between the samples that have times, late ones sort in among those, and a
// batch read back as it was written stays as it is.
TEST(TrackSegmentTest, SamplesWithoutATimeKeepTheirPlace) {
  const boost::posix_time::ptime kinds[] = {boost::posix_time::ptime(boost::posix_time::not_a_date_time),
                                            trackClock::epoch()};
  const auto latitudes = [](const TrackSegment& segment) {
    std::vector<float> out;
    for (const TrackSample& s : samplesOf(segment)) out.push_back(s.latitude);
    return out;
  };
  for (const boost::posix_time::ptime& untimed : kinds) {
    SCOPED_TRACE(untimed.is_not_a_date_time() ? "none" : "the epoch");
    TrackSegment segment(nullptr, 0);
    EXPECT_TRUE(segment.addSample(1.0f, 0.0f, 0.0f, 5.0f, at(10), false));
    EXPECT_TRUE(segment.addSample(2.0f, 0.0f, 0.0f, 5.0f, untimed, false));
    EXPECT_TRUE(segment.addSample(3.0f, 0.0f, 0.0f, 5.0f, at(30), false));
    EXPECT_EQ(latitudes(segment), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    // A late fix goes after the last timed sample not later than it.
    EXPECT_TRUE(segment.addSample(1.5f, 0.0f, 0.0f, 5.0f, at(20), false));
    EXPECT_EQ(latitudes(segment), (std::vector<float>{1.0f, 1.5f, 2.0f, 3.0f}));
    // Older is older than the last sample that has a time.
    EXPECT_TRUE(segment.addSample(4.0f, 0.0f, 0.0f, 5.0f, untimed, true));
    EXPECT_FALSE(segment.addSample(9.0f, 0.0f, 0.0f, 5.0f, at(25), true));
    EXPECT_TRUE(segment.addSample(5.0f, 0.0f, 0.0f, 5.0f, at(40), true));
    EXPECT_EQ(latitudes(segment), (std::vector<float>{1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 5.0f}));

    const std::vector<TrackSample> written = samplesOf(segment);
    TrackSegment read(nullptr, 0);
    read.appendSamples(written.data(), written.size());
    EXPECT_EQ(samplesOf(read), written);
    // A batch with a late sample is sorted in, around the untimed ones.
    std::vector<TrackSample> late = written;
    late.emplace_back(3.5f, 0.0f, 0.0f, 5.0f, at(35));
    TrackSegment resorted(nullptr, 0);
    resorted.appendSamples(late.data(), late.size());
    EXPECT_EQ(latitudes(resorted), (std::vector<float>{1.0f, 1.5f, 2.0f, 3.0f, 3.5f, 4.0f, 5.0f}));
  }
}

// A live track drops its oldest samples one at a time for days: the run
// must keep every later sample in place across its compactions, and sort-ins
// must land among the kept samples, not the dropped ones.
TEST(TrackSegmentTest, ASpanKeptOverManyDropsKeepsTheRightSamples) {
  TrackSegment segment(nullptr, 1000);
  for (int s = 0; s < 5000; ++s) segment.addSample(float(s), 0.0f, 0.0f, 3.0f, at(s), false);
  ASSERT_EQ(segment.getSampleCount(), 1000u);
  for (unsigned i = 0; i < segment.getSampleCount(); ++i)
    ASSERT_EQ(segment.getTrackSample(i).latitude, float(4000 + i)) << i;
  segment.addSample(-1.0f, 0.0f, 0.0f, 3.0f, at(4500, 500), false);
  ASSERT_EQ(segment.getSampleCount(), 1001u);
  EXPECT_EQ(segment.getTrackSample(501).latitude, -1.0f);
  EXPECT_EQ(segment.getTrackSample(0).latitude, 4000.0f);
  EXPECT_EQ(segment.getTrackSample(1000).latitude, 4999.0f);
  segment.clear();
  EXPECT_EQ(segment.getSampleCount(), 0u);
  segment.addSample(7.0f, 0.0f, 0.0f, 3.0f, at(9000), false);
  EXPECT_EQ(segment.getTrackSample(0).latitude, 7.0f);
}

} // namespace
