/*
 * Checks, on real files in a temporary folder, which names placeReducedCopy gives to copies of
 * photos and which paths removeInside agrees to delete.
 */
#include "engine/tracks/storage/TrackPhotoFiles.h"
#include "engine/tracks/tests/PhotoTestSupport.h"

#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

namespace fs = boost::filesystem;

namespace {

TEST(TrackPhotoFiles, CopiesGetTheirNameOrTheFirstFreeNumberedOneAndTheSameCopyKeepsIts) {
  testsupport::TempDir dir;
  const fs::path folder = dir / "images";
  fs::create_directories(folder);
  // The two photos share a name but differ in the last argument, so the second needs a copy of its
  // own.
  tracktest::writePhoto(dir / "camera/a/IMG.jpeg", 64, 48, 0);
  tracktest::writePhoto(dir / "camera/b/IMG.jpeg", 64, 48, 90);

  EXPECT_EQ("IMG.jpeg.jpg", trackPhotoFiles::placeReducedCopy(dir / "camera/a/IMG.jpeg", "IMG.jpeg", folder));
  EXPECT_EQ("IMG.jpeg.jpg", trackPhotoFiles::placeReducedCopy(dir / "camera/a/IMG.jpeg", "IMG.jpeg", folder));
  EXPECT_EQ("IMG.jpeg-1.jpg", trackPhotoFiles::placeReducedCopy(dir / "camera/b/IMG.jpeg", "IMG.jpeg", folder));
  // A missing source gives an empty name and leaves no file.
  EXPECT_EQ("", trackPhotoFiles::placeReducedCopy(dir / "camera/none.jpg", "none.jpg", folder));
  // No temporary file stays behind.
  std::size_t files = 0;
  for (fs::directory_iterator it(folder), end; it != end; ++it) ++files;
  EXPECT_EQ(2u, files);
}

TEST(TrackPhotoFiles, RemovesOnlyInsideTheFolderAndALinkRatherThanItsTarget) {
  testsupport::TempDir dir;
  // Resolving the temporary path first leaves link.jpg as the only link in play.
  const fs::path folder = fs::canonical(dir.path()) / "images";
  const fs::path inside = dir.write("images/a.jpg", "a");
  const fs::path outside = dir.write("other/b.jpg", "b");
  fs::create_symlink(outside, folder / "link.jpg");

  // This path begins with the folder's own text but leads out of it, so comparing prefixes would
  // not be enough.
  trackPhotoFiles::removeInside(folder / "../other/b.jpg", folder);
  trackPhotoFiles::removeInside(outside, folder);
  EXPECT_TRUE(fs::exists(outside));
  trackPhotoFiles::removeInside(folder / "link.jpg", folder);
  // Asks about the link itself, since exists would follow it to the target.
  EXPECT_FALSE(fs::is_symlink(folder / "link.jpg"));
  EXPECT_TRUE(fs::exists(outside));
  trackPhotoFiles::removeInside(inside, folder);
  EXPECT_FALSE(fs::exists(inside));
}

} // namespace
