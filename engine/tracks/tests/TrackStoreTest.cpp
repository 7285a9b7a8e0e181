/*
 * Runs TrackStore on real files: tracks built in memory are saved, files are then damaged, added
 * or removed by hand, and what comes back is compared. Where a test reloads, it does so through a
 * new TrackStore on the same folder, so nothing held by the saving store can help. The index sets
 * the order of the loaded tracks, so names and uuids are compared as ordered lists. The last test
 * leaves the store out and calls trackFiles directly.
 */
#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/storage/TrackFileFormat.h"
#include "engine/tracks/storage/TrackFiles.h"
#include "engine/tracks/storage/TrackStore.h"
#include "engine/tracks/tests/TrackStorageTestSupport.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <map>

namespace fs = boost::filesystem;
using boost::uuids::uuid;
using namespace tracktest;

namespace {

// The track has one segment even when samples is 0. Samples lie 10 seconds apart and climb by 1 in
// height: with 3 of them the last is at 20 seconds and height 502.
std::unique_ptr<TrackLog> storeTrack(const uuid& id, const std::string& name, int samples) {
  auto track = std::make_unique<TrackLog>("a description", false);
  track->setUuid(id);
  track->setName(name);
  track->createTrackSegment();
  for (int i = 0; i < samples; ++i)
    track->getTrackSegment(0)->addSample(46.0f + i * 0.001f, 7.0f, 500.0f + i, 3.0f, at(i * 10), false);
  return track;
}

// The pointers are borrowed, so the owning vector has to keep its tracks for as long as the result
// is used.
std::vector<const TrackLog*> view(const std::vector<std::unique_ptr<TrackLog>>& tracks) {
  std::vector<const TrackLog*> out;
  for (const auto& t : tracks) out.push_back(t.get());
  return out;
}

std::vector<std::string> names(const std::vector<std::unique_ptr<TrackLog>>& tracks) {
  std::vector<std::string> out;
  for (const auto& t : tracks) out.push_back(t->getName());
  return out;
}

class TrackStoreTest : public ::testing::Test {
protected:
  // Must stay ahead of folder: members are initialised in declaration order, and folder takes its
  // path from env.
  testsupport::TestEnvironment env;
  fs::path folder = env.dir() / "tracks";
  // The manager opens (and so makes) its folder before it saves anything.
  TrackStoreTest() { fs::create_directories(folder); }
  fs::path file(const uuid& id, const std::string& ext = ".track") const {
    return folder / (boost::uuids::to_string(id) + ext);
  }
};

} // namespace

TEST_F(TrackStoreTest, LoadsAFolderInIndexOrderThenTheUnlistedOnesAndMakesAMissingFolder) {
  std::vector<std::unique_ptr<TrackLog>> tracks;
  // The saving order 0x30, 0x10, 0x20 differs from the uuid order, so a load that sorted by uuid
  // would fail the check below.
  tracks.push_back(storeTrack(uuidOf(0x30), "third", 3));
  tracks.push_back(storeTrack(uuidOf(0x10), "first", 5));
  tracks.push_back(storeTrack(uuidOf(0x20), "second", 0));
  // The fixture made the folder; with it gone, loadAll has to create it and still succeed with no
  // tracks.
  fs::remove_all(folder);
  {
    TrackStore store(folder, env.dir() / "images");
    std::vector<std::unique_ptr<TrackLog>> none;
    ASSERT_TRUE(store.loadAll(none));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(fs::is_directory(folder));
    ASSERT_TRUE(store.saveAll(view(tracks)));
  }
  // A track file the index does not name is still found.
  TrackLog unlisted("x", false);
  unlisted.setUuid(uuidOf(0x05));
  unlisted.setName("unlisted");
  // Written past the store, so the index does not learn of it. Its uuid sorts before the other
  // three, so its last place shows that unlisted tracks are appended, not sorted in.
  trackFiles::writeFileAtomically(file(uuidOf(0x05)), TrackFileFormat::encodeTrack(unlisted));

  TrackStore store(folder, env.dir() / "images");
  std::vector<std::unique_ptr<TrackLog>> loaded;
  EXPECT_TRUE(store.loadAll(loaded));
  EXPECT_EQ(names(loaded), (std::vector<std::string>{"third", "first", "second", "unlisted"}));
  ASSERT_EQ(loaded[1]->getTrackSegmentCount(), 1u);
  EXPECT_EQ(loaded[1]->getTrackSegment(0)->getSampleCount(), 5u);
}

TEST_F(TrackStoreTest, ADamagedFileBesideGoodOnesIsReportedAndItsBackupTakesItsPlace) {
  std::vector<std::unique_ptr<TrackLog>> tracks;
  // to_string takes the seed as an int, so the names are decimal: 0x10 gives "track 16", 0x30
  // gives "track 48".
  for (std::uint8_t seed : {0x10, 0x20, 0x30, 0x40})
    tracks.push_back(storeTrack(uuidOf(seed), "track " + std::to_string(seed), 4));
  {
    TrackStore store(folder, env.dir() / "images");
    ASSERT_TRUE(store.saveAll(view(tracks)));
  }
  // 0x20 ends early and has no backup; 0x30 is garbage with a good backup.
  const std::string bytes = fileBytes(file(uuidOf(0x20)));
  writeBytes(file(uuidOf(0x20)), bytes.substr(0, bytes.size() / 2));
  fs::rename(file(uuidOf(0x30)), file(uuidOf(0x30), ".trackbak"));
  writeBytes(file(uuidOf(0x30)), "garbage");

  testsupport::LogCapture log;
  TrackStore store(folder, env.dir() / "images");
  std::vector<std::unique_ptr<TrackLog>> loaded;
  // One lost track makes the whole load answer false, yet the other three are handed over, 0x30 at
  // its usual place.
  EXPECT_FALSE(store.loadAll(loaded));
  EXPECT_EQ(names(loaded), (std::vector<std::string>{"track 16", "track 48", "track 64"}));
  EXPECT_EQ(log.count("error loading track with the UUID " + boost::uuids::to_string(uuidOf(0x20))), 1u);
  EXPECT_EQ(log.count("Error reading track file"), 3u);
  EXPECT_FALSE(fs::exists(file(uuidOf(0x30), ".trackbak")));
  EXPECT_NE(fileBytes(file(uuidOf(0x30))), "garbage");

  // The index written next leaves out the track that has no file.
  std::vector<std::unique_ptr<TrackLog>> table;
  // Leaves null pointers in loaded, so only table may be used from here on.
  for (auto& t : loaded) table.push_back(std::move(t));
  // Back at its old place between 0x10 and 0x30; the index must skip it and keep the order of the
  // rest.
  table.insert(table.begin() + 1, storeTrack(uuidOf(0x20), "not on disk", 1));
  store.writeIndex(view(table));
  const std::string index = fileBytes(folder / "index.dat");
  EXPECT_EQ(TrackFileFormat::decodeIndex(index.data(), index.size()),
            (std::vector<uuid>{uuidOf(0x10), uuidOf(0x30), uuidOf(0x40)}));
}

TEST_F(TrackStoreTest, SavedTracksReloadAndSaveAgainByteIdentical) {
  std::vector<std::unique_ptr<TrackLog>> tracks;
  tracks.push_back(storeTrack(uuidOf(0x10), "one", 7));
  tracks.push_back(storeTrack(uuidOf(0x20), "two", 2));
  tracks.push_back(std::make_unique<TrackLog>("temporary", true));
  // A known uuid gives a known file name, whose absence is checked below.
  tracks.back()->setUuid(uuidOf(0x60));
  tracks[1]->createTrackSegment();
  tracks[1]->getTrackSegment(1)->addSample(47.0f, 8.0f, 900.0f, 1.0f, at(500), false);
  {
    TrackStore store(folder, env.dir() / "images");
    // A temporary track gets no file, and that is no failure.
    EXPECT_TRUE(store.saveAll(view(tracks)));
    EXPECT_TRUE(store.save(*tracks[0], view(tracks)));
  }
  EXPECT_FALSE(fs::exists(file(uuidOf(0x60))));
  std::map<std::string, std::string> before;
  for (fs::directory_iterator it(folder), end; it != end; ++it)
    if (it->path().filename() != "index.bak") before[it->path().filename().string()] = fileBytes(it->path());
  // Two track files and index.dat; index.bak is kept out of the comparison.
  ASSERT_EQ(before.size(), 3u);

  TrackStore store(folder, env.dir() / "images");
  std::vector<std::unique_ptr<TrackLog>> loaded;
  ASSERT_TRUE(store.loadAll(loaded));
  ASSERT_EQ(names(loaded), (std::vector<std::string>{"one", "two"}));
  // With the folder emptied, the bytes compared below can only come from the second save. A file
  // it failed to write would read as an empty string and so show up as a difference.
  fs::remove_all(folder);
  fs::create_directories(folder);
  ASSERT_TRUE(store.saveAll(view(loaded)));
  for (const auto& entry : before) EXPECT_EQ(fileBytes(folder / entry.first), entry.second) << entry.first;
}

TEST_F(TrackStoreTest, TracksCopiedIntoAnotherFolderLeaveThisOneUnlessThatFolderHasThem) {
  std::vector<std::unique_ptr<TrackLog>> tracks;
  for (std::uint8_t seed : {0x10, 0x20, 0x30}) tracks.push_back(storeTrack(uuidOf(seed), "t", 2));
  TrackStore store(folder, env.dir() / "images");
  ASSERT_TRUE(store.saveAll(view(tracks)));
  const fs::path other = env.dir() / "other";
  fs::create_directories(other);
  writeBytes(other / file(uuidOf(0x30)).filename(), "its own copy");

  // Of the two tracks asked for, 0x30 already has a file over there, so only 0x10 goes. The answer
  // names the tracks that left, and the index here is rewritten without them.
  const auto went = store.copyInto(other, {tracks[0].get(), tracks[2].get()}, view(tracks));
  EXPECT_EQ(went, (std::vector<uuid>{uuidOf(0x10)}));
  EXPECT_FALSE(fs::exists(file(uuidOf(0x10))));
  EXPECT_TRUE(fs::exists(other / file(uuidOf(0x10)).filename()));
  EXPECT_EQ(fileBytes(other / file(uuidOf(0x30)).filename()), "its own copy");
  const std::string index = fileBytes(folder / "index.dat");
  EXPECT_EQ(TrackFileFormat::decodeIndex(index.data(), index.size()),
            (std::vector<uuid>{uuidOf(0x20), uuidOf(0x30)}));
}

// One buffer serves every file of a load: each read must leave exactly that
// file's bytes, whatever the one before left, and a failed open none.
TEST_F(TrackStoreTest, AReusedReadBufferHoldsOnlyTheLastFile) {
  // The sizes run 70003, 3, 0 and 304 bytes, so the buffer has to shrink, empty and grow again.
  // The 300 zero bytes would expose a read that stops at a NUL.
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"long", std::string(70000, 'a') + "end"},
      {"short", "xyz"},
      {"empty", ""},
      {"middle", std::string(300, '\0') + "tail"},
  };
  std::string buffer;
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    writeBytes(folder / f.name, f.bytes);
    trackFiles::readWholeFile(folder / f.name, buffer);
    EXPECT_EQ(buffer, f.bytes);
  }
  // The buffer still holds the 304 bytes of the last read, so a failed open has to clear it as
  // well as throw.
  EXPECT_THROW(trackFiles::readWholeFile(folder / "missing", buffer), std::runtime_error);
  EXPECT_TRUE(buffer.empty());
}
