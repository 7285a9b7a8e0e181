// The age-based cleanup of the temporary folder: what goes, what stays, and
// that it never reaches through a link out of the folder or loops.

#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/tests/FoundationTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <ctime>

namespace fs = boost::filesystem;

namespace {

const boost::posix_time::time_duration kFourteenDays = boost::posix_time::hours(14 * 24);

// Sets the modification time of the entry itself (a link is not followed).
using foundationtest::setAge;

class FoldersCleanup : public ::testing::Test {
protected:
  void SetUp() override {
    tmp = env.dir() / "tmp";
    outside = env.dir() / "outside";
    fs::create_directories(tmp);
    fs::create_directories(outside);
    store.setString("PACKAGENAME", "p");
  }

  fs::path file(const std::string& relative, int days) {
    const fs::path path = env.dir().write(relative, "data");
    setAge(path, days);
    return path;
  }

  void cleanup() { PathConfig(env.dir().path(), &store).cleanupDirectory(tmp, kFourteenDays); }

  testsupport::TestEnvironment env;
  fs::path tmp, outside;
  INIFile store;
};

} // namespace

TEST_F(FoldersCleanup, OldFilesGoAndEmptiedFoldersWithThem) {
  const fs::path old = file("tmp/a/b/old.bin", 20);
  const fs::path recent = file("tmp/c/recent.bin", 3);
  fs::create_directories(tmp / "empty");
  cleanup();
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(tmp / "a"));
  EXPECT_FALSE(fs::exists(tmp / "empty"));
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_TRUE(fs::is_directory(tmp));
}

TEST_F(FoldersCleanup, AFolderLeftEmptyIsRemovedItself) {
  file("tmp/sub/old.bin", 20);
  cleanup();
  EXPECT_FALSE(fs::exists(tmp));
}

TEST_F(FoldersCleanup, BrokenLinksAndSpecialFilesGoAtAnyAge) {
  fs::create_symlink(env.dir() / "nowhere", tmp / "dangling");
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  file("tmp/keep.bin", 1);
  cleanup();
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "dangling")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "pipe")));
  EXPECT_TRUE(fs::exists(tmp / "keep.bin"));
}

TEST_F(FoldersCleanup, NeverReachesThroughALinkToAFolder) {
  const fs::path outsideOld = file("outside/old.bin", 20);
  fs::create_symlink(outside, tmp / "link-out");
  // A link back into the tree would make a followed walk loop.
  fs::create_directories(tmp / "sub");
  fs::create_symlink(tmp, tmp / "sub" / "loop");
  const fs::path insideOld = file("tmp/sub/old.bin", 20);
  cleanup();
  EXPECT_TRUE(fs::exists(outsideOld));
  EXPECT_FALSE(fs::exists(insideOld));
  // Recent links stay; the folder holding one is not empty.
  EXPECT_TRUE(fs::is_symlink(tmp / "link-out"));
  EXPECT_TRUE(fs::is_symlink(tmp / "sub" / "loop"));
}

TEST_F(FoldersCleanup, OldLinksGoButNotWhatTheyPointTo) {
  const fs::path outsideOld = file("outside/old.bin", 20);
  fs::create_symlink(outside, tmp / "link-out");
  fs::create_symlink(outsideOld, tmp / "link-file");
  setAge(tmp / "link-out", 20);
  cleanup();
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "link-out")));
  // A link to an old file is judged by the file's age; only the link goes.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "link-file")));
  EXPECT_TRUE(fs::exists(outsideOld));
  EXPECT_TRUE(fs::is_directory(outside));
}

TEST_F(FoldersCleanup, SomethingThatIsNotAFolderIsLeftAlone) {
  const fs::path plain = file("plain.bin", 20);
  testsupport::LogCapture capture;
  PathConfig paths(env.dir().path(), &store);
  paths.cleanupDirectory(plain, kFourteenDays);
  paths.cleanupDirectory(env.dir() / "missing", kFourteenDays);
  EXPECT_TRUE(fs::exists(plain));
  EXPECT_EQ(capture.count(" [e] Given path does not point to a directory"), 2u);
}
