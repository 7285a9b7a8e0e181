// Link files: the lists and their padding, the required keys, and the
// registries that own what was read.

#include "engine/geodata/datasets/LinkFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using korvane::LinkFile;
using testsupport::LogCapture;
using testsupport::TempDir;

TEST(LinkFile, ExtensionIsTlk) { EXPECT_EQ(LinkFile::LINKFILE_EXTENSION, ".tlk"); }

// Priorities are matched to destinations by position. With three destinations and only priority_0
// given, the list {7} is padded to {7, 0, 0}.
TEST(LinkFile, MissingPrioritiesCountAsZero) {
  TempDir dir;
  const auto path = dir.write("a.tlk", "src_dataset = alps\n"
                                       "src_trunklevels = 9\n"
                                       "destination_dataset_0 = one\n"
                                       "destination_dataset_1 = two\n"
                                       "destination_dataset_2 = three\n"
                                       "priority_0 = 7\n");
  LinkFile file(path.string());
  ASSERT_TRUE(file.load());
  EXPECT_EQ(file.sourceDataset(), "alps");
  EXPECT_EQ(file.sourceTrunkLevels(), 9u);
  EXPECT_EQ(file.destinationDatasets(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(file.priorities(), (std::vector<int>{7, 0, 0}));
}

// The opposite case: one destination with two priorities keeps both, so the priority list may be
// the longer one. The key without a number counts as a list of one.
TEST(LinkFile, SurplusPrioritiesStayAndSingleKeysCount) {
  TempDir dir;
  const auto path = dir.write("a.tlk", "src_dataset = alps\nsrc_trunklevels = 9\n"
                                       "destination_dataset = only\n"
                                       "priority_0 = 3\npriority_1 = 4\n");
  LinkFile file(path.string());
  ASSERT_TRUE(file.load());
  EXPECT_EQ(file.destinationDatasets(), std::vector<std::string>{"only"});
  EXPECT_EQ(file.priorities(), (std::vector<int>{3, 4}));
}

// Only the source data set and its trunk levels are required, as the last row has no destination
// and still loads. The source is checked first: the first row lacks both keys and gets only the
// message about the source.
TEST(LinkFile, RequiredKeys) {
  TempDir dir;
  struct Case {
    const char* content;
    const char* message; // empty: accepted
  };
  const Case cases[] = {
      {"destination_dataset = x\n", "source data set missing in linkfile..."},
      {"src_trunklevels = 3\n", "source data set missing in linkfile..."},
      {"src_dataset = a\n", "number of source data set trunk levels missing in linkfile..."},
      {"src_dataset = a\nsrc_trunklevels = 3\n", ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Each row gets a file name of its own, so the path expected in the message belongs to this
    // row alone.
    const auto path = dir.write("f" + std::to_string(i++) + ".tlk", c.content);
    LinkFile file(path.string());
    // The capture has to exist before load runs, or the error line would be missed.
    LogCapture log;
    const bool ok = file.load();
    EXPECT_EQ(ok, std::string(c.message).empty()) << c.content;
    if (!ok) {
      const auto errors = log.errLines();
      ASSERT_EQ(errors.size(), 1u) << c.content;
      // The path follows the message directly, with no space between them.
      EXPECT_NE(errors[0].find(std::string(" [e] ") + c.message + path.string()),
                std::string::npos)
          << errors[0];
    }
  }
}

TEST(LinkFile, UnreadableFileFails) {
  TempDir dir;
  LinkFile file((dir / "missing.tlk").string());
  LogCapture log;
  EXPECT_FALSE(file.load());
}

// The registry is static and shared by the whole process, so the test measures against a starting
// count and clears everything at the end.
TEST(LinkFile, RegistryOwnsAndMergesAndClearsOnce) {
  TempDir dir;
  const auto a = dir.write("a.tlk", "src_dataset = alps\nsrc_trunklevels = 9\n"
                                    "destination_dataset_0 = one\ndestination_dataset_1 = two\n"
                                    "priority_0 = 5\n");
  const auto b = dir.write("b.tlk", "src_dataset = alps\nsrc_trunklevels = 9\n"
                                    "destination_dataset = three\npriority_0 = 8\npriority_1 = 9\n");
  const auto c = dir.write("c.tlk", "src_dataset = andes\nsrc_trunklevels = 4\n");
  const auto bad = dir.write("bad.tlk", "src_dataset = andes\n");
  const int before = LinkFile::liveInstances();
  {
    LogCapture log;
    ASSERT_NE(LinkFile::readLinkFile(a.string()), nullptr);
    ASSERT_NE(LinkFile::readLinkFile(b.string()), nullptr);
    ASSERT_NE(LinkFile::readLinkFile(c.string()), nullptr);
    // The same path a second time gives null, not the object from the first read, so callers
    // cannot use readLinkFile as a lookup.
    EXPECT_EQ(LinkFile::readLinkFile(a.string()), nullptr); // read once
    EXPECT_EQ(LinkFile::readLinkFile(bad.string()), nullptr);
  }
  // Three for a, b and c. The repeated read and the file without trunk levels leave no object
  // behind.
  EXPECT_EQ(LinkFile::liveInstances(), before + 3);
  EXPECT_EQ(LinkFile::getLinkFiles("alps").size(), 2u);
  EXPECT_TRUE(LinkFile::getLinkFiles("nowhere").empty());

  LinkFile* merged = LinkFile::getMergedLinkFile("alps");
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged, LinkFile::getMergedLinkFile("alps"));
  EXPECT_EQ(merged->sourceDataset(), "alps");
  EXPECT_EQ(merged->destinationDatasets(), (std::vector<std::string>{"one", "two", "three"}));
  // Each file's priorities are fitted to its own destinations before they are joined. File a pads
  // {5} to {5, 0}, and b cuts {8, 9} to {8}. Joined as they stand they would give {5, 8, 9}, and
  // "two" would get the priority of "three".
  EXPECT_EQ(merged->priorities(), (std::vector<int>{5, 0, 8}));
  EXPECT_EQ(LinkFile::getMergedLinkFile("nowhere"), nullptr);
  // The merged file is one more object owned by the registry. It is built once, as the second call
  // returned the same pointer, and the failed lookup added nothing.
  EXPECT_EQ(LinkFile::liveInstances(), before + 4);

  // This frees the merged file as well, so merged must not be used from here on. The second clear
  // below has nothing left to free.
  LinkFile::clearLinkFiles();
  EXPECT_EQ(LinkFile::liveInstances(), before);
  EXPECT_TRUE(LinkFile::getLinkFiles("alps").empty());
  LinkFile::clearLinkFiles();
  EXPECT_EQ(LinkFile::liveInstances(), before);
}

} // namespace
