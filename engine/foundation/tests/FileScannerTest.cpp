/*
 * Runs BoostFileScanner over throwaway folders and compares the paths it puts into the caller's
 * vector. The last argument of scan decides whether entries already there are dropped (false) or
 * kept (true), so each vector starts with a marker entry that shows which happened.
 */
#include "engine/foundation/util/FileScanner.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>

namespace fs = boost::filesystem;

namespace {
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}
} // namespace

TEST(FileScanner, ListsMatchingRegularFilesIgnoringCase) {
  testsupport::TempDir dir;
  dir.write("A.OTF", "");
  dir.write("b.ttf", "");
  dir.write("c.txt", "");
  fs::create_directory(dir / "d.ttf");
  fs::create_symlink(dir / "b.ttf", dir / "link.ttf");
  // The target is never created, so this name matches the mask but leads to no regular file and
  // must be left out, while link.ttf leads to b.ttf and is listed.
  fs::create_symlink(dir / "gone", dir / "dangling.ttf");
  BoostFileScanner scanner;
  std::vector<std::string> files{"stale"};
  scanner.scan(dir.path().string(), "*.otf;*.ttf", files, false);
  EXPECT_EQ(sorted(files), sorted({(dir / "A.OTF").string(), (dir / "b.ttf").string(),
                                   (dir / "link.ttf").string()}));
}

TEST(FileScanner, AppendKeepsEarlierEntries) {
  testsupport::TempDir dir;
  dir.write("x.ttf", "");
  BoostFileScanner scanner;
  std::vector<std::string> files{"earlier"};
  scanner.scan(dir.path().string(), "*.TTF", files, true);
  EXPECT_EQ(files, (std::vector<std::string>{"earlier", (dir / "x.ttf").string()}));
}

TEST(FileScanner, MissingFolderLogsOneErrorLine) {
  testsupport::TempDir dir;
  BoostFileScanner scanner;
  std::vector<std::string> files{"stale"};
  testsupport::LogCapture capture;
  scanner.scan((dir / "missing").string(), "*.ttf", files, false);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(capture.errLines().size(), 1u);
  EXPECT_EQ(capture.count(" [e] "), 1u);
  std::vector<std::string> kept{"earlier"};
  // In append mode a failed scan leaves earlier entries in place.
  scanner.scan((dir / "missing").string(), "*.ttf", kept, true);
  EXPECT_EQ(kept, std::vector<std::string>{"earlier"});
}
