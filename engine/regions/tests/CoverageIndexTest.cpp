// The coverage index and status file as bytes: defaults, lists, refusal of
// names that are not plain, directives, and our writers.

#include "engine/regions/CoverageIndex.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using coverage::IndexEntry;
using coverage::readCoverageIndex;

// The sections come in as b, a, c, d and are read as a, b, c, d. A missing name falls back to the
// identifier and a missing region to the name, so "a" gets the region "X" and "b" gets "b". A
// section without files is still an entry.
TEST(CoverageIndex, SectionsAreReadInIdentifierOrderWithTheirDefaults) {
  const auto contents = readCoverageIndex("[b]\nFile_0 = x.wb\n"
                                          "[a]\nName = X\nFile_0 = y.wb\n"
                                          "[c]\nVersion = 7\n"
                                          "[d]\nName = N\nAssociatedRegion = R\n");
  ASSERT_EQ(contents.entries.size(), 4u);
  EXPECT_TRUE(contents.refused.empty());
  const IndexEntry& a = contents.entries[0];
  EXPECT_EQ(a.id, "a");
  EXPECT_EQ(a.name, "X");
  EXPECT_EQ(a.associatedRegion, "X");
  const IndexEntry& b = contents.entries[1];
  EXPECT_EQ(b.id, "b");
  EXPECT_EQ(b.name, "b");
  EXPECT_EQ(b.associatedRegion, "b");
  EXPECT_EQ(b.version, 0);
  const IndexEntry& c = contents.entries[2];
  EXPECT_TRUE(c.files.empty());
  EXPECT_EQ(c.version, 7);
  EXPECT_EQ(contents.entries[3].associatedRegion, "R");
}

// Numbering ends at the first gap: without File_3, File_4 is lost. The other lists are fitted to
// the three files, so missing sizes become 0 and CRC32_3 is dropped. 4294967295 is the largest
// 32-bit checksum.
TEST(CoverageIndex, SizeAndChecksumListsFollowTheFileList) {
  const auto contents = readCoverageIndex("[a]\nFile_0 = f0\nFile_1 = f1\nFile_2 = f2\nFile_4 = lost\n"
                                          "Size_0 = 300\n"
                                          "CRC32_0 = 1\nCRC32_1 = 4294967295\nCRC32_2 = 3\nCRC32_3 = 4\n");
  ASSERT_EQ(contents.entries.size(), 1u);
  const IndexEntry& a = contents.entries[0];
  EXPECT_EQ(a.files, (std::vector<std::string>{"f0", "f1", "f2"}));
  EXPECT_EQ(a.sizes, (std::vector<std::uint64_t>{300, 0, 0}));
  EXPECT_EQ(a.crc32s, (std::vector<std::uint32_t>{1, 4294967295u, 3}));
}

// "File" reads as "File_0" would, and so does "Size".
TEST(CoverageIndex, AKeyWithoutANumberIsAOneItemList) {
  const auto contents = readCoverageIndex("[a]\nFile = only.wb\nSize = 12\n");
  ASSERT_EQ(contents.entries.size(), 1u);
  EXPECT_EQ(contents.entries[0].files, std::vector<std::string>{"only.wb"});
  EXPECT_EQ(contents.entries[0].sizes, std::vector<std::uint64_t>{12});
}

// Identifiers and file names become path parts on disk, so separators and dot names are refused.
// ".status" and ".download" would also collide with the service's own status file and staging
// folder, and a name listed twice would have two transfers writing to one file.
TEST(CoverageIndex, EntriesWhoseNamesCouldLeaveTheirFolderAreRefused) {
  struct Case {
    const char* text;
    const char* refused;
  };
  const Case cases[] = {
      {"[..]\nFile_0 = a\n", ".."},
      {"[.]\nFile_0 = a\n", "."},
      {"/x = 1\n", ""},
      {"[a]\nFile_0 = ../../x\n", "a"},
      {"[a]\nFile_0 = /etc/passwd\n", "a"},
      {"[a]\nFile_0 = sub\\x\n", "a"},
      {"[a]\nFile_0 = .status\n", "a"},
      {"[a]\nFile_0 = ..\n", "a"},
      {"[a]\nFile_0 = x\nFile_1 = x\n", "a"},
      {"[.download]\nFile_0 = x\n", ".download"},
      {"[a\tb]\nFile_0 = x\n", "a\tb"},
  };
  for (const Case& c : cases) {
    // The good section after the bad one must survive: one refusal does not cost the rest of the
    // index. A key before the first section is reported under an empty name.
    const auto contents = readCoverageIndex(std::string(c.text) + "[ok]\nFile_0 = fine.wb\n");
    ASSERT_EQ(contents.entries.size(), 1u) << c.text;
    EXPECT_EQ(contents.entries[0].id, "ok") << c.text;
    EXPECT_EQ(contents.refused, std::vector<std::string>{c.refused}) << c.text;
  }
}

// A name has 1 to 255 bytes. Trailing dots pass, as in "x..".
TEST(CoverageIndex, PlainNames) {
  EXPECT_TRUE(coverage::isPlainName("tirol_2024"));
  EXPECT_TRUE(coverage::isPlainName("a b.wb"));
  EXPECT_TRUE(coverage::isPlainName("x.."));
  EXPECT_FALSE(coverage::isPlainName(""));
  EXPECT_FALSE(coverage::isPlainName(std::string(256, 'a')));
  EXPECT_TRUE(coverage::isPlainName(std::string(255, 'a')));
  // The length is given because the constructor would otherwise stop at the zero byte and test
  // just "a".
  EXPECT_FALSE(coverage::isPlainName(std::string("a\0b", 3)));
}

TEST(CoverageIndex, DirectivesOfADownloadedIndexAreNotFollowed) {
  // An include would read a local file into the index; it is dropped, not
  // followed, and the rest of the index stands.
  const auto contents = readCoverageIndex("#!include /etc/passwd\n  #!include content.index\n"
                                          "[a]\nFile_0 = x.wb\n");
  ASSERT_EQ(contents.entries.size(), 1u);
  EXPECT_EQ(contents.entries[0].files, std::vector<std::string>{"x.wb"});
  // A byte order mark in front must not hide the directive from the reader.
  const auto bom = readCoverageIndex("\xEF\xBB\xBF#!include x\n[a]\nFile_0 = y\n");
  ASSERT_EQ(bom.entries.size(), 1u);
}

// Uses the ends of the ranges: the largest size, checksums 0 and 4294967295, a negative version
// and an entry without files.
TEST(CoverageIndex, WrittenIndexReadsBack) {
  IndexEntry a;
  a.id = "alps";
  a.name = "Alps";
  a.associatedRegion = "tirol";
  a.files = {"t.wb", "t.dat"};
  a.sizes = {std::numeric_limits<std::uint64_t>::max(), 5};
  a.crc32s = {0, 4294967295u};
  a.version = -3;
  IndexEntry b;
  b.id = "b";
  b.name = "b";
  b.associatedRegion = "b";
  const auto contents = readCoverageIndex(coverage::writeCoverageIndex({a, b}));
  ASSERT_EQ(contents.entries.size(), 2u);
  EXPECT_EQ(contents.entries[0], a);
  EXPECT_EQ(contents.entries[1], b);
}

TEST(CoverageIndex, StatusFileLinesEndWithTheVersionWithoutALineEnd) {
  EXPECT_EQ(coverage::formatStatusFile({"a.wb", "b"}, {10, 20}, {1, 0}, 7),
            "File_0 = a.wb\nSize_0 = 10\nCRC32_0 = 1\n"
            "File_1 = b\nSize_1 = 20\nCRC32_1 = 0\nVersion = 7");
  // The version is written as unsigned 32-bit, so -1 becomes 4294967295.
  EXPECT_EQ(coverage::formatStatusFile({}, {}, {}, -1), "Version = 4294967295");
}

// The sum stops at the largest value. Wrapping would turn the maximum plus 5 into 4, and a wrapped
// sum could even reach the 0 at which downloadCoverage starts nothing.
TEST(CoverageIndex, TotalSizeHoldsAtTheLargestValue) {
  EXPECT_EQ(coverage::totalSize({300, 100, 200, 100}), 700u);
  EXPECT_EQ(coverage::totalSize({std::numeric_limits<std::uint64_t>::max(), 5}),
            std::numeric_limits<std::uint64_t>::max());
}
