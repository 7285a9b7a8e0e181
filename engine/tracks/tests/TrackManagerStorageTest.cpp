/*
 * Checks when TrackManagerAPI calls its storage and with what. The ManagerStorage fixture builds a
 * manager over a RecordingStorage, which logs store and delete calls, the table's size at each
 * store and the current folder. The tests act through the manager and then read those logs through
 * a raw pointer, clearing the store log where only later calls matter. The storage reaches back
 * into the manager's track table through tracks(), and takes the table's mutex before it reads or
 * refills it.
 */
#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include "engine/tracks/model/TrackTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using tracktest::at;

namespace {

// A storage that records what the manager asks of it; its folder switch
// replaces the table's tracks by one new track, as a folder of one would.
class RecordingStorage : public tracktest::MemoryStorage {
public:
  bool store(int trackId) override {
    // The mutex is recursive, so this also works when the calling thread already holds it.
    std::lock_guard<std::recursive_mutex> lock(*tracks().mutex);
    // The call is logged before the base class handles it, so a store that fails is on record too.
    stored.push_back(trackId);
    tableSizes.push_back(tracks().table->size());
    return MemoryStorage::store(trackId);
  }
  // The uuid is kept by value, so the log outlasts the track it came from.
  void onDeleteTrack(const TrackLog& track) override { deleted.push_back(track.getUuid()); }
  std::string getStorageLocation() const override { return location; }
  std::string getBaseStorageLocation() const override { return "base"; }
  bool setStorageLocation(const std::string& path) override {
    // One lock spans the emptying and the refilling, so a thread that takes the mutex sees the old
    // tracks or the new one, but not the empty table between them.
    std::lock_guard<std::recursive_mutex> lock(*tracks().mutex);
    tracks().removeAll();
    location = path;
    auto* track = new TrackLog("loaded", false);
    // Seed 900 keeps this uuid apart from those the storage gives to new tracks, which count up
    // from seed 1.
    track->setUuid(uuidFor(900));
    tracks().add(track);
    return true;
  }

  std::vector<int> stored;
  std::vector<unsigned> tableSizes;
  std::vector<boost::uuids::uuid> deleted;
  std::string location = "first";
};

struct ManagerStorage : ::testing::Test {
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  tracktest::ScopedClock clock{at(1000)};
  // The manager takes ownership through the unique_ptr below; this pointer only gives the tests
  // access to the logs and is valid as long as the manager. It must be declared before the
  // manager, because members are initialised in the order of declaration.
  RecordingStorage* storage = new RecordingStorage();
  TrackManagerAPI manager{config.service, nullptr, geo.geo, nullptr, nullptr, nullptr,
                          std::unique_ptr<TrackStorage>(storage)};
};

// An import writes each track once, when it is complete, with the origin
// it was asked for; without one the document's rule holds.
TEST_F(ManagerStorage, AGpxImportWritesEachTrackOnceWithItsOrigin) {
  // Track a has two points and track b has no segment at all; b still becomes a track with an id
  // and a store of its own.
  const std::string text = "<gpx><trk><name>a</name><trkseg><trkpt lat=\"47\" lon=\"11\"/>"
                           "<trkpt lat=\"47.1\" lon=\"11\"/></trkseg></trk><trk><name>b</name></trk></gpx>";
  const std::vector<int> ids =
      manager.importGPXTrack(text, {}, TrackManagerAPI::ImportProgress(), nullptr, TrackManagerAPI::OriginGPXImport);
  ASSERT_EQ(ids.size(), 2u);
  // Comparing the whole log with the returned ids shows at once that each id was stored, none
  // twice, no other one, and in the order returned.
  EXPECT_EQ(storage->stored, ids);
  for (int id : ids) EXPECT_EQ(manager.getOrigin(id), TrackManagerAPI::OriginGPXImport);
  EXPECT_EQ(manager.calculateSampleCount(ids[0]), 2u);

  storage->stored.clear();
  const std::vector<int> plain = manager.importGPXTrack(text, {});
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(storage->stored, plain);
  // The document names no origin, and its tracks then count as UserTracking.
  EXPECT_EQ(manager.getOrigin(plain[0]), TrackManagerAPI::OriginUserTracking);
}

// The same for a live-tracking session's document and for a cut: each new
// track is written once, complete; a session track made outright is
// written as it is made.
TEST_F(ManagerStorage, ASessionDocumentAndACutWriteEachNewTrackOnce) {
  // The origin in the metadata makes this a session document, and the track's desc carries the
  // session number, 42, under which the track is looked up below.
  const std::string session = "<gpx><metadata><author><name>anna</name></author><extensions>"
                              "<origin>MLTSession</origin></extensions></metadata><trk><name>x</name>"
                              "<desc>42</desc><trkseg><trkpt lat=\"47\" lon=\"11\"/>"
                              "<trkpt lat=\"47.1\" lon=\"11\"/><trkpt lat=\"47.2\" lon=\"11\"/>"
                              "</trkseg></trk></gpx>";
  const std::vector<int> ids = manager.importGPXTrack(session, {});
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(storage->stored, ids);
  EXPECT_EQ(manager.getMultiLiveTrackingSession(42), ids);
  EXPECT_EQ(manager.calculateSampleCount(ids[0]), 3u);

  storage->stored.clear();
  // The source has three points; with 0 and 1 as its bounds the cut holds two of them.
  const int cut = manager.cutTrack(ids[0], {0}, {1}, "the cut", true);
  EXPECT_EQ(storage->stored, std::vector<int>{cut});
  EXPECT_EQ(manager.calculateSampleCount(cut), 2u);

  storage->stored.clear();
  // Session 42 already has the imported track. Adding one for bob stores the new track alone and
  // does not write the older one again.
  const int made = manager.createMultiLiveTrackingSessionTrack(42u, std::string("bob"));
  EXPECT_EQ(storage->stored, std::vector<int>{made});
}

TEST(ManagerWithoutStorage, IsRefused) {
  tracktest::GeoFixture geo;
  EXPECT_THROW(TrackManagerAPI(nullptr, nullptr, geo.geo, nullptr, nullptr, nullptr, nullptr), std::invalid_argument);
}

TEST_F(ManagerStorage, NewTracksTakeTheGivenUuidOrTheStoragesAndAreStoredOnce) {
  const int numbered = manager.createTrack("a", false);
  EXPECT_EQ(manager.getUuid(numbered), tracktest::MemoryStorage::uuidFor(1));
  const boost::uuids::uuid given = tracktest::MemoryStorage::uuidFor(77);
  const int named = manager.createTrack("b", false, given);
  EXPECT_EQ(manager.getUuid(named), given);
  // The storage saw each new track already in the table.
  EXPECT_EQ(storage->stored, (std::vector<int>{numbered, named}));
  // Had the manager stored each track before adding it, the sizes would read 0 and 1.
  EXPECT_EQ(storage->tableSizes, (std::vector<unsigned>{1, 2}));
  // Only the first track used up a seed, moving the counter from 1 to 2; a given uuid leaves it
  // alone.
  EXPECT_EQ(storage->nextSeed, 2u);
}

TEST_F(ManagerStorage, PersistenceCallsReachTheStorage) {
  const int id = manager.createTrack("a", false);
  // Drops the store that createTrack caused, so that the log holds just the explicit calls.
  storage->stored.clear();
  storage->failStores = true;
  EXPECT_FALSE(manager.store(id));
  storage->failStores = false;
  // InvalidTrackId stands for the whole table here: it reaches the storage as AllTracks, as the
  // log shows below.
  EXPECT_TRUE(manager.store(TrackManagerAPI::InvalidTrackId));
  EXPECT_EQ(storage->stored, (std::vector<int>{id, TrackStorage::AllTracks}));
  EXPECT_EQ(manager.getStorageLocation(), "first");
  EXPECT_EQ(manager.getBaseStorageLocation(), "base");
  EXPECT_EQ(&manager.storage(), storage);
}

TEST_F(ManagerStorage, ADeletedTrackLeavesTheStorageButTracksThatOnlyLeaveTheTableStay) {
  const int first = manager.createTrack("a", false);
  const int second = manager.createTrack("b", false);
  manager.deleteTrack(first);
  ASSERT_EQ(storage->deleted.size(), 1u);
  EXPECT_EQ(storage->deleted[0], tracktest::MemoryStorage::uuidFor(1));
  // The second track is still in the table at this point, yet removing it this way does not call
  // onDeleteTrack, so the log stays at one entry.
  manager.removeAllTracks();
  EXPECT_EQ(storage->deleted.size(), 1u);
  EXPECT_FALSE(manager.trackExists(second));
}

TEST_F(ManagerStorage, ASwitchOfFolderRefillsTheTableThroughTheManager) {
  manager.createTrack("a", false);
  manager.createTrack("b", false);
  EXPECT_TRUE(manager.setStorageLocation("second"));
  EXPECT_EQ(manager.getStorageLocation(), "second");
  ASSERT_EQ(manager.getNumberOfTracks(), 1u);
  // The loaded track was added, not created: it is not stored.
  const int loaded = TrackManagerAPI::trackIdFromUuid(tracktest::MemoryStorage::uuidFor(900));
  // The text given to TrackLog's constructor does not become the name, which stays empty.
  EXPECT_EQ(manager.getName(loaded), "");
  // Both stores come from the two createTrack calls before the switch. Those tracks left the table
  // without being reported as deleted.
  EXPECT_EQ(storage->stored.size(), 2u);
  EXPECT_TRUE(storage->deleted.empty());
}

TEST_F(ManagerStorage, MetadataOfAnUnknownTrackThrowsAndLeavesTheLockFree) {
  const int id = manager.createTrack("a", false);
  ASSERT_TRUE(manager.setName(id, "north ridge"));
  EXPECT_EQ(manager.getName(id), "north ridge");
  manager.setSamplingDistance(id, 12.5f);
  EXPECT_FLOAT_EQ(manager.getSamplingDistance(id), 12.5f);
  // The table holds one track, so id + 1 belongs to none.
  EXPECT_THROW(manager.setName(id + 1, "x"), std::invalid_argument);
  EXPECT_THROW(manager.getSamplingDistance(id + 1), std::invalid_argument);
  EXPECT_THROW(manager.setSamplingDistance(id + 1, 1.0f), std::invalid_argument);
  // The lock must be tried from a second thread: a thread that already owns a recursive mutex can
  // always take it again, so this one could not notice a lock left behind by a throwing call. The
  // join comes before the flag is read, so a plain bool is enough.
  bool free = false;
  std::thread([&] {
    free = manager.mutex().try_lock();
    if (free) manager.mutex().unlock();
  }).join();
  EXPECT_TRUE(free);
}

} // namespace
