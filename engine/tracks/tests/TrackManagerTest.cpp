/*
 * Checks the manager from a single thread: how a uuid becomes an id, how tracks are found and
 * listed, what unknown ids answer, which types and origins exist, and how statistics are kept.
 * ManagerFixture supplies a manager with default settings, while tests that need configuration
 * keys build their own. Tracks come from createTrack and fixes from addSample with its filter
 * switched off. Statistics are stored with the track apart from its samples, so several tests
 * change one and check the other.
 */
#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using tracktest::at;
using tracktest::TestTrackManager;

namespace {

// The manager is built from config and geo and so must be declared after them; being last, it is
// also destroyed first.
struct ManagerFixture : ::testing::Test {
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  tracktest::ScopedClock clock{at(1000)};
  TestTrackManager manager{config.service, geo.geo};
};

TEST(TrackIdTest, FoldingTable) {
  struct Case {
    uint32_t words[4];
    int id;
  };
  // The id is the XOR of the uuid's four 32-bit words, except that a result of all ones becomes 0.
  // So 1, 2, 4 and 8 give 15, two equal words cancel to 0, and 0xF0F0F0F0 with 0x0F0F0F0F gives
  // 0xFFFFFFFF and hence 0 instead of -1. Ids may be negative, as the last row shows.
  const Case cases[] = {
      {{0xFFFFFFFFu, 0, 0, 0}, 0},
      {{0x12345678u, 0x12345678u, 0, 0}, 0},
      {{0xF0F0F0F0u, 0x0F0F0F0Fu, 0, 0}, 0},
      {{1, 2, 4, 8}, 15},
      {{0x80000000u, 0, 0, 0}, int(0x80000000u)},
  };
  for (const Case& c : cases) {
    boost::uuids::uuid u{};
    // Each word is laid out lowest byte first: 0x12345678 becomes 78 56 34 12.
    for (int w = 0; w < 4; ++w)
      for (int b = 0; b < 4; ++b) u.data[4 * w + b] = uint8_t(c.words[w] >> (8 * b));
    EXPECT_EQ(c.id, TrackManagerAPI::trackIdFromUuid(u));
  }
}

TEST_F(ManagerFixture, UnknownIdsThrowOrAnswerSentinels) {
  // The table is empty, so none of these ids can exist, not even the plausible 0 and 5.
  for (int id : {0, TrackManagerAPI::InvalidTrackId, 5}) {
    // The try block is there to compare the message as well; FAIL is reached only when nothing was
    // thrown.
    try {
      manager.getTrack(id);
      FAIL();
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ("trackId does not exist.", e.what());
    }
    EXPECT_THROW(manager.getName(id), std::invalid_argument);
    EXPECT_THROW(manager.clearTrackSamples(id), std::invalid_argument);
    EXPECT_THROW(manager.addSample(id, 1, 1, 1, 1, at(0), false, false, false, false),
                 std::invalid_argument);
    // Lookups that return a number do not throw but answer with all bits set, 64 of them for the
    // NID and 32 for the table index.
    EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, manager.getNID(id));
    EXPECT_EQ(0xFFFFFFFFu, manager.findTrackById(id));
    EXPECT_FALSE(manager.trackExists(id));
    // The 7 is a marker: a failing getFlyToInfo must leave lat as the caller set it.
    float lat = 7;
    float lon = 0, h = 0, d = 0;
    EXPECT_FALSE(manager.getFlyToInfo(id, lat, lon, h, d));
    EXPECT_EQ(7.0f, lat);
  }
}

TEST(TrackManagerConfigTest, CreateTrackTakesDefaultTypeAndStoresOnce) {
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config(std::map<std::string, std::string>{{"TRACK_MANAGER/USER_TRACK_DEFAULT_TYPE", "Hike"}});
  TestTrackManager manager(config.service, geo.geo);
  auto* track = new TrackLog("t", false);
  // The track arrives with a type of its own, and createTrack replaces it with the configured
  // default.
  track->setType(TrackManagerAPI::TypeBicycle);
  int id = manager.createTrack(track);
  EXPECT_EQ("Hike", manager.getType(id));
  // Taking over the default type does not cost a second store.
  EXPECT_EQ(1, manager.stores.load());
}

TEST_F(ManagerFixture, ModificationTimeAdvancesByOneMillisecond) {
  int id = manager.createTrack("t", false);
  const auto epoch = boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1));
  EXPECT_EQ(epoch, manager.getModificationTime(id));
  // A default-constructed ptime is not a date, and the manager takes it as a request to step the
  // present value by one millisecond. A new track starts at the epoch, so two such calls give 1 ms
  // and then 2 ms, whatever the fixture's clock says.
  manager.setModificationTime(id, boost::posix_time::ptime());
  EXPECT_EQ(epoch + boost::posix_time::milliseconds(1), manager.getModificationTime(id));
  manager.setModificationTime(id, boost::posix_time::ptime());
  EXPECT_EQ(epoch + boost::posix_time::milliseconds(2), manager.getModificationTime(id));
}

TEST_F(ManagerFixture, LookupCacheFollowsDeletions) {
  int a = manager.createTrack("a", false);
  int b = manager.createTrack("b", false);
  int c = manager.createTrack("c", false);
  // Looking c up before the deletion matters: an index remembered from here would still say 2
  // after a is gone and c has moved to 1.
  EXPECT_EQ(2u, manager.findTrackById(c));
  manager.deleteTrack(a);
  EXPECT_EQ(1u, manager.findTrackById(c));
  EXPECT_EQ("c", manager.getTrack(c)->getDescription());
  EXPECT_EQ(0u, manager.findTrackById(b));
  manager.deleteTrack(b);
  // Index 0 now belongs to c, so an entry left over for b would lead to the wrong track instead of
  // to none.
  EXPECT_EQ(0xFFFFFFFFu, manager.findTrackById(b));
  EXPECT_EQ(0u, manager.findTrackById(c));
}

TEST_F(ManagerFixture, TemporaryAndLiveTracksAreNotListed) {
  int temp = manager.createTrack("t", true);
  // This constructor, with a number and a name, makes a live track; the one with a text and a flag
  // makes an ordinary or a temporary one.
  auto* live = new TrackLog(12u, "anna");
  int liveId = manager.createTrack(live);
  EXPECT_TRUE(manager.getTrackIds(false).empty());
  // Both tracks are in the table, since getUuid answers for them, but the search by uuid passes
  // over them just as the listing does.
  EXPECT_EQ(TrackManagerAPI::InvalidTrackId, manager.findTrackID(manager.getUuid(temp)));
  EXPECT_EQ(TrackManagerAPI::InvalidTrackId, manager.findTrackID(manager.getUuid(liveId)));
  int own = manager.createTrack("o", false);
  manager.setNID(own, 77ull);
  EXPECT_EQ(own, manager.findTrackID(77ull));
  EXPECT_EQ(own, manager.findTrackID(manager.getUuid(own)));
}

TEST_F(ManagerFixture, RemoveAllTracksEmptiesTables) {
  // Going through one, two and three tracks would expose a removal loop that skips entries, and
  // refilling the same manager shows that it stays usable afterwards.
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    for (int i = 0; i < n; ++i) manager.createTrack("t", false);
    manager.removeAllTracks();
    EXPECT_EQ(0u, manager.getNumberOfTracks());
  }
}

TEST_F(ManagerFixture, VocabularyTable) {
  // With no list configured, the manager falls back on its twelve built-in types.
  EXPECT_EQ(12u, manager.getTypeList().size());
  EXPECT_EQ("Other", manager.getTypeList().back());
  EXPECT_EQ((std::vector<std::string>{"UserTracking", "Planned", "GPXImport"}),
            manager.getOriginList());
  EXPECT_EQ("Undefined", manager.getDefaultTrackType());
  EXPECT_EQ("GroupShared", TrackManagerAPI::getOriginGroup("Shared"));
  // An undefined origin counts as the user's own, while Planned falls among the imported ones.
  EXPECT_EQ("GroupOwn", TrackManagerAPI::getOriginGroup("Undefined"));
  EXPECT_EQ("GroupMLT", TrackManagerAPI::getOriginGroup("MLTSession"));
  EXPECT_EQ("GroupImported", TrackManagerAPI::getOriginGroup("Planned"));
}

TEST(TrackManagerConfigTest, TypeListNeedsItsFirstItem) {
  tracktest::GeoFixture geo;
  // The list is read from item 0 on. With item 0 absent, item 1 is not used either, and the twelve
  // built-in types apply.
  tracktest::TempConfiguration gap(std::map<std::string, std::string>{{"TRACK_MANAGER/USER_TRACK_TYPE_LIST_1", "Hike"}});
  TestTrackManager withGap(gap.service, geo.geo);
  EXPECT_EQ(12u, withGap.getTypeList().size());
  tracktest::TempConfiguration list(std::map<std::string, std::string>{{"TRACK_MANAGER/USER_TRACK_TYPE_LIST_0", "Hike"},
                                     {"TRACK_MANAGER/USER_TRACK_TYPE_LIST_1", "MTB"}});
  TestTrackManager withList(list.service, geo.geo);
  EXPECT_EQ((std::vector<std::string>{"Hike", "MTB"}), withList.getTypeList());
}

TEST_F(ManagerFixture, StatisticsStayUntilStoredAgain) {
  int id = manager.createTrack("t", false);
  manager.addSample(id, 46.0f, 8.0f, 400, 5, at(0), false, false, false, false);
  manager.addSample(id, 46.0f, 8.01f, 400, 5, at(60), false, false, false, false);
  float length = manager.getTrackStatisticsCopy(id).getLength(false);
  // At 46 degrees north 0.01 degrees of longitude is about 773 m, so 700 leaves room for rounding.
  EXPECT_GT(length, 700.0f);
  // Clearing takes the samples but not the stored statistics: the length stays, while getFlyToInfo
  // has nothing left to centre on and refuses.
  manager.clearTrackSamples(id);
  EXPECT_EQ(0u, manager.calculateSampleCount(id));
  EXPECT_EQ(length, manager.getTrackStatisticsCopy(id).getLength(false));
  float lat = 7, lon = 0, h = 0, d = 0;
  EXPECT_FALSE(manager.getFlyToInfo(id, lat, lon, h, d));
  EXPECT_EQ(7.0f, lat);
}

TEST_F(ManagerFixture, EmptyStoredStatisticsAreFilledFromRunningOnes) {
  int id = manager.createTrack("t", false);
  const int stores = manager.stores;
  // This getter can write: it finds the stored statistics empty, fills them from the running ones
  // and stores the track, which is why the counter rises by one below.
  const TrackStatistics& stats = manager.getTrackStatistics(id);
  EXPECT_EQ(0u, stats.getNumSamples());
  EXPECT_EQ(1e-7f, stats.getDuration(false));
  EXPECT_EQ(stores + 1, manager.stores.load());
  // Now stored (duration 1e-7 is not empty): the stored copy answers.
  EXPECT_EQ(&manager.getTrack(id)->getStatistics(), &manager.getTrackStatistics(id));
}

TEST_F(ManagerFixture, UpdateTrackStatisticsRebuildsFromSamples) {
  int id = manager.createTrack("t", false);
  manager.addSample(id, 46.0f, 8.0f, 400, 5, at(0), false, false, false, false);
  // The first flag begins a new segment, so the rebuild has to treat the break between segments
  // just as recording did.
  manager.addSample(id, 46.0f, 8.01f, 400, 5, at(60), true, false, false, false);
  // A copy by value, so that the rebuild cannot change the figures it is compared with.
  const StaticTrackStatistics recorded = manager.getTrackStatisticsCopy(id);
  manager.updateTrackStatistics(id);
  // The stored figures are untouched; the rebuilt ones agree with them.
  EXPECT_EQ(recorded, manager.getTrackStatisticsCopy(id));
  manager.storeStaticTrackStatistics(id, manager.getTrackStatistics(id));
  EXPECT_EQ(recorded, manager.getTrackStatisticsCopy(id));
}

TEST_F(ManagerFixture, FlyToInfoCentresTheTrack) {
  int id = manager.createTrack("t", false);
  manager.addSample(id, 46.0f, 8.0f, 400, 5, at(0), false, false, false, false);
  manager.addSample(id, 46.0f, 8.02f, 400, 5, at(60), false, false, false, false);
  float lat = 0, lon = 0, h = 0, d = 0;
  ASSERT_TRUE(manager.getFlyToInfo(id, lat, lon, h, d));
  EXPECT_NEAR(46.0f, lat, 1e-3);
  EXPECT_NEAR(8.01f, lon, 1e-3);
  // The distance is half the track's width: 0.02 degrees of longitude is about 1545 m here, and
  // half of that is 773 m, within 20 of 770.
  EXPECT_NEAR(770.0f, d, 20.0f);
}

} // namespace
