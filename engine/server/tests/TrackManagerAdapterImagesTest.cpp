// A synchronised track's photos as the track's own records: what the
// community client hands the adapter is stored with the track and is there
// again after the track manager reopens its folder.

#include "engine/server/TrackImageRecords.h"
#include "engine/server/TrackManagerAdapter.h"
#include "engine/tracks/MultiFileTrackManager.h"
#include "engine/tracks/tests/TrackStorageTestSupport.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = boost::filesystem;
using namespace server_communication;
using tracktest::StorageFixture;

void writeFile(const fs::path& path, const std::string& bytes) {
  // An ofstream does not create missing folders, so they are made first. The stream is a temporary
  // and closes at the end of its statement, which leaves the file complete on return.
  fs::create_directories(path.parent_path());
  std::ofstream(path.string(), std::ios::binary) << bytes;
}

TEST(TrackImageRecords, ConvertBothWaysWithTheSameBinaryForm) {
  // The rows cover a downloaded file, one with no id yet whose name has a subfolder, a space, a
  // quote and an ampersand, and one marked as removed.
  const XLContentFile cases[] = {
      XLContentFile(12, "/data/track_images", "12", false),
      XLContentFile(InvalidFID, "/home/u/Pictures", "sub dir/a\"b&c.jpg", false),
      XLContentFile(7, "/x", "y.jpg", true),
  };
  for (const XLContentFile& file : cases) {
    SCOPED_TRACE(file.relativePath.string());
    const TrackImageFile image = toTrackImageFile(file);
    EXPECT_EQ(file.fid, image.fid);
    EXPECT_EQ(file.basePath, image.basePath);
    EXPECT_EQ(file.relativePath, image.relativePath);
    EXPECT_EQ(file.removed, image.removed);
    const XLContentFile back = toContentFile(image);
    EXPECT_EQ(file, back);
    // The flag is checked on its own because comparing two XLContentFile objects ignores removed,
    // so the line above would pass with the flag lost.
    EXPECT_EQ(file.removed, back.removed);
    // Track files and the client's records stay interchangeable.
    std::ostringstream a, b;
    file.toBinary(a);
    image.toBinary(b);
    EXPECT_EQ(a.str(), b.str());
  }
}

// One photo comes with an id and the other gets its id later, as after an upload. Both ids and the
// copied files have to be there when the folder is opened a second time.
TEST(TrackManagerAdapterImages, PhotosOfASyncedTrackSurviveARestart) {
  StorageFixture f;
  const fs::path downloads = f.env().dir() / "downloads";
  writeFile(downloads / "41", "jpeg-bytes-41");
  writeFile(downloads / "42", "jpeg-bytes-42");
  // Declared outside the block because the id has to outlast the first manager: the reopened one
  // must know the track by the same number.
  int id = 0;
  {
    auto manager = f.open();
    id = manager->createTrack("synced", false, tracktest::uuidOf(3));
    ASSERT_TRUE(manager->store(id));
    TrackManagerAdapter tracks(*manager);
    ASSERT_TRUE(tracks.addImage(id, XLContentFile(41, downloads, "41"), 91, 181, 0));
    ASSERT_TRUE(tracks.addImage(id, XLContentFile(InvalidFID, downloads, "42"), 91, 181, 0));
    // The upload gave the second one its id.
    std::vector<XLContentFile> list = tracks.getImages(id);
    ASSERT_EQ(2u, list.size());
    // The list is a local copy, so the new id reaches the track only when setImages hands the list
    // back. The store that follows has to come before the block ends, or the reopened folder could
    // lack the id.
    list[1].fid = 42;
    tracks.setImages(id, list, true);
    ASSERT_TRUE(tracks.store(id));
    // The manager itself knows them as its own records.
    ASSERT_EQ(2u, manager->getImages(id).size());
  }
  auto reopened = f.open();
  ASSERT_TRUE(reopened->trackExists(id));
  TrackManagerAdapter tracks(*reopened);
  const std::vector<XLContentFile> list = tracks.getImages(id);
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(41u, list[0].fid);
  EXPECT_EQ(42u, list[1].fid);
  // The folders are compared with equivalent, which asks the file system whether both paths name
  // the same place, so a different spelling of the path does not matter.
  for (const XLContentFile& record : list) {
    // Copied into the track images folder, so the track does not depend on
    // the download folder.
    EXPECT_TRUE(fs::equivalent(f.imagesFolder(), record.basePath));
    EXPECT_TRUE(record.isValid());
  }
  // Reading through the record's own paths shows that the content was copied, not just the name.
  EXPECT_EQ("jpeg-bytes-41", tracktest::fileBytes(list[0].basePath / list[0].relativePath));
}

// Both photos are called photo.jpg but come from different folders and hold different bytes.
// Copied under one name, the second would overwrite the first track's photo.
TEST(TrackManagerAdapterImages, APhotoOfTheSameNameButOtherBytesKeepsTheOneAlreadyThere) {
  StorageFixture f;
  auto manager = f.open();
  const int first = manager->createTrack("a", false, tracktest::uuidOf(1));
  const int second = manager->createTrack("b", false, tracktest::uuidOf(2));
  writeFile(f.env().dir() / "one" / "photo.jpg", "first");
  writeFile(f.env().dir() / "two" / "photo.jpg", "second");
  TrackManagerAdapter tracks(*manager);
  ASSERT_TRUE(tracks.addImage(first, XLContentFile(InvalidFID, f.env().dir() / "one", "photo.jpg"), 91, 181, 0));
  ASSERT_TRUE(tracks.addImage(second, XLContentFile(InvalidFID, f.env().dir() / "two", "photo.jpg"), 91, 181, 0));
  const XLContentFile a = tracks.getImages(first).at(0);
  const XLContentFile b = tracks.getImages(second).at(0);
  // The second copy has to get another name, so callers must take the name from the record and not
  // assume that the source name was kept.
  EXPECT_NE(a.relativePath, b.relativePath);
  EXPECT_EQ("first", tracktest::fileBytes(a.basePath / a.relativePath));
  EXPECT_EQ("second", tracktest::fileBytes(b.basePath / b.relativePath));
}

// Replacing the list changes records only. This lets a caller take a list, empty it and put it
// back later with the photos intact.
TEST(TrackManagerAdapterImages, ARestoredListTouchesNoFileAndAnUnknownTrackHasNoPhotos) {
  StorageFixture f;
  auto manager = f.open();
  const int id = manager->createTrack("t", false, tracktest::uuidOf(5));
  writeFile(f.env().dir() / "in" / "p", "bytes");
  TrackManagerAdapter tracks(*manager);
  ASSERT_TRUE(tracks.addImage(id, XLContentFile(InvalidFID, f.env().dir() / "in", "p"), 91, 181, 0));
  const std::vector<XLContentFile> before = tracks.getImages(id);
  tracks.replaceImageList(id, {});
  EXPECT_TRUE(tracks.getImages(id).empty());
  // A record is valid only while its file exists, so this shows that emptying the list did not
  // delete the photo.
  EXPECT_TRUE(before[0].isValid());
  tracks.replaceImageList(id, before);
  EXPECT_EQ(before, tracks.getImages(id));
  // An id that was never created gives an empty list, not an exception.
  EXPECT_TRUE(tracks.getImages(id + 1000).empty());
  // The source file does not exist, so there is nothing to copy and addImage has to report
  // failure.
  EXPECT_FALSE(tracks.addImage(id, XLContentFile(InvalidFID, f.env().dir() / "in", "missing"), 91, 181, 0));
}

} // namespace
