/*
 * Checks how photos are attached to a track, shrunk, renamed, removed and saved, using real files
 * on disk. Each test opens its own manager with one track, then writes photos either to a camera
 * folder, from which addImage() makes a copy, or straight into the images folder. Results show up
 * in three places that can differ: the manager's list, the record list decoded from the track's
 * file by stored(), and the files themselves. Attaching changes the list without saving, while
 * removing normally saves at once, so several tests compare list and file on purpose.
 */
#include "engine/tracks/MultiFileTrackManager.h"
#include "engine/tracks/storage/TrackFileFormat.h"
#include "engine/tracks/tests/PhotoTestSupport.h"
#include "engine/tracks/tests/TrackStorageTestSupport.h"

#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fs = boost::filesystem;
using namespace tracktest;

namespace {

// An image that cannot be loaded gives 0 x 0, so a missing copy fails the size comparison instead
// of dereferencing a null pointer.
std::pair<unsigned, unsigned> sizeOf(const fs::path& path) {
  std::unique_ptr<ImageBuffer> image(ImageCodec::loadFromFile(path.string()));
  if (!image) return {0, 0};
  return {image->width(), image->height()};
}

// Member order matters: the manager is opened from `f` and the track created through `m`, and
// destruction runs the other way round, so the manager goes before its storage. The fixed id 0x10
// lets stored() find the track's file.
struct ImagesFixture {
  StorageFixture f;
  std::unique_ptr<MultiFileTrackManager> m = f.open();
  int track = m->createTrack("", false, uuidOf(0x10));
  fs::path images = f.imagesFolder();
  fs::path source = f.env().dir() / "camera";

  // What the track's file on disk holds.
  std::vector<TrackImageFile> stored() const {
    // Decodes the file afresh, so the answer is what the last save wrote, whatever the manager
    // holds in memory. The images folder is passed as the base, which lets the records compare
    // equal to ones built with `images`.
    const std::string bytes = fileBytes(f.trackFile(uuidOf(0x10)));
    return TrackFileFormat::decodeTrack(bytes.data(), bytes.size(), uuidOf(0x10), images)->getImages();
  }
};

} // namespace

TEST(TrackImagesTest, ImportsReducedCopiesUnderJpegNames) {
  ImagesFixture x;
  // Sizes are halved until the longer side is at most 2560: 6000 goes to 3000 and then 1500,
  // although a third (2000) would fit; 2561 becomes 1280, rounded down; 2560 stays. A name already
  // ending in ".jpg" is kept, while ".JPG", ".jpeg" and a bare "jpg" get ".jpg" appended.
  struct Case {
    const char* name;
    unsigned width, height;
    const char* stored;
    unsigned storedWidth, storedHeight;
  } cases[] = {
      {"IMG_1.JPG", 6000, 4000, "IMG_1.JPG.jpg", 1500, 1000},
      {"wide.jpg", 2561, 100, "wide.jpg", 1280, 50},
      {"big.jpeg", 2560, 1920, "big.jpeg.jpg", 2560, 1920},
      {"jpg", 64, 48, "jpg.jpg", 64, 48},
  };
  std::vector<TrackImageFile> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writePhoto(x.source / c.name, c.width, c.height);
    ASSERT_TRUE(x.m->addImage(x.track, TrackImageFile(5, x.source, c.name), GeodCoordHT<float>()));
    EXPECT_EQ(sizeOf(x.images / c.stored), std::make_pair(c.storedWidth, c.storedHeight));
    expected.emplace_back(5, x.images, c.stored);
  }
  // Records come back in the order of attaching and point at the copy in the images folder, not at
  // the camera's file.
  EXPECT_EQ(x.m->getImages(x.track), expected);
  // Attaching changes the list only; the track is stored by its next save.
  EXPECT_TRUE(x.stored().empty());
  EXPECT_EQ(x.m->photoIcons().size(), 0u); // no photo has a known position
}

TEST(TrackImagesTest, TheSamePhotoTwiceIsOneRecordAndOtherPhotosOfTheSameNameStay) {
  ImagesFixture x;
  // Name and dimensions are equal; the last argument makes the two pictures differ, so a match by
  // name alone would wrongly merge them.
  writePhoto(x.source / "a" / "IMG_0001.JPG", 80, 60, 10);
  writePhoto(x.source / "b" / "IMG_0001.JPG", 80, 60, 200);
  const int other = x.m->createTrack("", false, uuidOf(0x20));
  // The repeat returns true as well, so the return value does not tell a caller whether a record
  // was added.
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(x.m->addImage(x.track, TrackImageFile(0, x.source / "a", "IMG_0001.JPG"), {}));
  EXPECT_TRUE(x.m->addImage(other, TrackImageFile(0, x.source / "b", "IMG_0001.JPG"), {}));
  ASSERT_EQ(x.m->getImages(x.track).size(), 1u);
  ASSERT_EQ(x.m->getImages(other).size(), 1u);
  const TrackImageFile first = x.m->getImages(x.track)[0], second = x.m->getImages(other)[0];
  EXPECT_EQ(first.relativePath, "IMG_0001.JPG.jpg");
  // The counter goes before the appended extension, after the whole original name.
  EXPECT_EQ(second.relativePath, "IMG_0001.JPG-1.jpg");
  EXPECT_FALSE(x.m->addImage(x.track, TrackImageFile(0, x.source, "missing.jpg"), {}));

  // Removing one photo leaves the other's file alone.
  x.m->removeImage(other, second, false);
  EXPECT_TRUE(fs::exists(x.images / "IMG_0001.JPG.jpg"));
  EXPECT_FALSE(fs::exists(x.images / "IMG_0001.JPG-1.jpg"));
  // A photo two tracks show stays until neither does.
  EXPECT_TRUE(x.m->addImage(other, first, {}));
  // `other` still lists the same file, so this takes just the record; the next removal finds no
  // further user and deletes the file.
  x.m->removeImage(x.track, first, false);
  EXPECT_TRUE(fs::exists(x.images / "IMG_0001.JPG.jpg"));
  x.m->removeImage(other, first, false);
  EXPECT_FALSE(fs::exists(x.images / "IMG_0001.JPG.jpg"));
}

TEST(TrackImagesTest, RemovingMarksOrDropsRecordsDeletesFilesAndStores) {
  ImagesFixture x;
  for (const char* name : {"p.jpg", "q.jpg", "r.jpg"}) {
    writePhoto(x.images / name, 16, 16);
    ASSERT_TRUE(x.m->addImage(x.track, TrackImageFile(0, x.images, name), {}));
  }
  const TrackImageFile p(0, x.images, "p.jpg"), q(0, x.images, "q.jpg"), r(0, x.images, "r.jpg");

  // With true the record stays in its place, marked as deleted; the file goes either way, and the
  // track is saved without a separate call.
  x.m->removeImage(x.track, p, true);
  EXPECT_FALSE(fs::exists(x.images / "p.jpg"));
  EXPECT_EQ(x.stored(), (std::vector<TrackImageFile>{TrackImageFile(0, x.images, "p.jpg", true), q, r}));
  // The unmarked `p` still finds the marked record, so the mark plays no part in the lookup; false
  // then drops the record.
  x.m->removeImage(x.track, p, false);
  EXPECT_EQ(x.stored(), (std::vector<TrackImageFile>{q, r}));

  // A record the track doesn't hold still loses its file, and the track is stored.
  writePhoto(x.images / "loose.jpg", 8, 8);
  // With the track's file gone, its return below proves that the removal saved the track.
  fs::remove(x.f.trackFile(uuidOf(0x10)));
  x.m->removeImage(x.track, TrackImageFile(0, x.images, "loose.jpg"), false);
  EXPECT_FALSE(fs::exists(x.images / "loose.jpg"));
  EXPECT_TRUE(fs::exists(x.f.trackFile(uuidOf(0x10))));

  x.m->removeImages(x.track, true, false);
  EXPECT_EQ(x.stored(), (std::vector<TrackImageFile>{TrackImageFile(0, x.images, "q.jpg", true),
                                                     TrackImageFile(0, x.images, "r.jpg", true)}));
  EXPECT_FALSE(fs::exists(x.images / "q.jpg"));
  // The last argument true leaves the disk alone: the list is emptied, but the file keeps the two
  // marked records saved above.
  x.m->removeImages(x.track, false, true);
  EXPECT_TRUE(x.m->getImages(x.track).empty());
  EXPECT_EQ(x.stored().size(), 2u); // not stored
}

TEST(TrackImagesTest, RemovalNeverDeletesFilesOutsideTheImagesFolder) {
  ImagesFixture x;
  const fs::path outside = x.f.env().dir() / "keep" / "secret.jpg";
  writePhoto(outside, 8, 8);
  const fs::path relative = fs::path("..") / ".." / ".." / ".." / outside.relative_path();
  // Three ways to name a file outside: a different base folder, a relative path climbing with
  // "..", and an absolute path in the relative field. The records need not be attached, since
  // removeImage() also acts on ones the track doesn't hold.
  for (const TrackImageFile& record :
       {TrackImageFile(0, outside.parent_path(), "secret.jpg"), TrackImageFile(0, x.images, relative),
        TrackImageFile(0, x.images, outside)}) {
    x.m->removeImage(x.track, record, false);
    EXPECT_TRUE(fs::exists(outside)) << record.basePath << " " << record.relativePath;
  }
  // Set on the track directly, past addImage(), so that removeImages() meets the record in the
  // list itself.
  x.m->getTrack(x.track)->setImages({TrackImageFile(0, x.images, relative)});
  x.m->removeImages(x.track, false, true);
  EXPECT_TRUE(fs::exists(outside));
}

TEST(TrackImagesTest, SetImagesReconcilesByFullPath) {
  ImagesFixture x;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) writePhoto(x.images / name, 8, 8);
  x.m->getTrack(x.track)->setImages({TrackImageFile(0, x.images, "a.jpg"), TrackImageFile(3, x.images, "b.jpg")});
  // With false the new list replaces the old: a.jpg is named twice and the first entry (7) wins,
  // c.jpg enters without its mark, and b.jpg, no longer named, loses its file.
  x.m->setImages(x.track,
                 {TrackImageFile(7, x.images, "a.jpg"), TrackImageFile(0, x.images, "c.jpg", true),
                  TrackImageFile(9, x.images, "a.jpg")},
                 false);
  EXPECT_EQ(x.m->getImages(x.track),
            (std::vector<TrackImageFile>{TrackImageFile(7, x.images, "a.jpg"), TrackImageFile(0, x.images, "c.jpg")}));
  EXPECT_FALSE(fs::exists(x.images / "b.jpg"));

  // With true a record absent from the new list is kept but marked, as c.jpg is here.
  x.m->setImages(x.track, {TrackImageFile(7, x.images, "a.jpg", true)}, true);
  EXPECT_EQ(x.m->getImages(x.track), (std::vector<TrackImageFile>{TrackImageFile(7, x.images, "a.jpg", true),
                                                                  TrackImageFile(0, x.images, "c.jpg", true)}));
}

TEST(TrackImagesTest, RefusesWhatItCannotReadAndUnknownTracks) {
  ImagesFixture x;
  fs::create_directories(x.source);
  // Plain text under an image name: addImage() answers false and attaches nothing, whereas an
  // unknown track throws.
  writeBytes(x.source / "note.png", "just some text");
  EXPECT_FALSE(x.m->addImage(x.track, TrackImageFile(0, x.source, "note.png"), {}));
  EXPECT_TRUE(x.m->getImages(x.track).empty());

  const int unknown = 424242;
  EXPECT_THROW(x.m->getImages(unknown), std::invalid_argument);
  EXPECT_THROW(x.m->removeImage(unknown, TrackImageFile(), false), std::invalid_argument);
  EXPECT_THROW(x.m->removeImages(unknown, false, false), std::invalid_argument);
  EXPECT_THROW(x.m->setImages(unknown, {}, false), std::invalid_argument);
  // A readable photo, so the exception below is due to the track id and not to the file.
  writePhoto(x.images / "z.jpg", 8, 8);
  EXPECT_THROW(x.m->addImage(unknown, TrackImageFile(0, x.images, "z.jpg"), {}), std::invalid_argument);
  const GeodCoordHT<float> where = x.m->extractExifCoordinates(x.images / "z.jpg");
  // 91 and 181 lie just outside the valid ranges of 90 and 180 degrees, so "no position" cannot be
  // confused with a real place, as 0, 0 could.
  EXPECT_EQ(where.lat, 91.0f);
  EXPECT_EQ(where.lon, 181.0f);
  EXPECT_EQ(where.height, 0.0f);
}

TEST(TrackImagesTest, DeletingATrackDeletesItsPhotos) {
  ImagesFixture x;
  writePhoto(x.images / "mine.jpg", 8, 8);
  ASSERT_TRUE(x.m->addImage(x.track, TrackImageFile(0, x.images, "mine.jpg"), {}));
  x.m->deleteTrack(x.track);
  EXPECT_FALSE(fs::exists(x.images / "mine.jpg"));
}
