/*
 * Checks a CRC-32 in its forms for memory, streams and files, and the helpers that build on it or
 * sit beside it. The forms must agree with each other and with zlib, and a checksum can be carried
 * on from an earlier part. File verification combines size and checksum, and a colour test accepts
 * components from 0 to 1.
 */
#include "engine/foundation/util/Checksum.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <zlib.h>

TEST(Checksum, KnownAnswerThroughEveryForm) {
  const std::string text = "123456789";
  // The standard check value of CRC-32 for the digits 1 to 9.
  EXPECT_EQ(utils::calculateCrc32(text.data(), text.size()), 0xCBF43926u);
  std::istringstream in(text);
  EXPECT_EQ(utils::calculateCrc32(in), 0xCBF43926u);
  testsupport::TempDir dir;
  EXPECT_EQ(utils::calculateCrc32(dir.write("check.txt", text)), 0xCBF43926u);
}

TEST(Checksum, EmptyInputIsZero) {
  EXPECT_EQ(utils::calculateCrc32("", 0), 0u);
  std::istringstream in("");
  EXPECT_EQ(utils::calculateCrc32(in), 0u);
  testsupport::TempDir dir;
  EXPECT_EQ(utils::calculateCrc32(dir.write("empty", "")), 0u);
}

TEST(Checksum, MatchesZlibAndContinues) {
  std::string data;
  // Mixing in i >> 7 breaks the 256-byte period that i * 131 alone would have.
  for (int i = 0; i < 100000; ++i)
    data.push_back(static_cast<char>((i * 131) ^ (i >> 7)));
  const auto zlibCrc = static_cast<unsigned>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  EXPECT_EQ(utils::calculateCrc32(data.data(), data.size()), zlibCrc);
  // The result for the first 1000 bytes is the starting value for the rest, so data can be
  // processed in pieces. A starting value of 0 equals a fresh calculation.
  const unsigned first = utils::calculateCrc32(data.data(), 1000);
  EXPECT_EQ(utils::updateCrc32(first, data.data() + 1000, data.size() - 1000), zlibCrc);
  EXPECT_EQ(utils::updateCrc32(0, data.data(), data.size()), zlibCrc);
}

TEST(Checksum, StreamFormStartsAtCurrentPosition) {
  std::istringstream in("xx123456789");
  in.seekg(2);
  EXPECT_EQ(utils::calculateCrc32(in), 0xCBF43926u);
}

TEST(Checksum, MissingFileOrFolderThrowsWithPath) {
  testsupport::TempDir dir;
  const auto missing = dir / "nope";
  try {
    utils::calculateCrc32(missing);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "utils::calculateCrc32 (file '" + missing.string() + "'): cannot open file");
  }
  // A folder exists but has no content to read, and must fail like a missing file.
  EXPECT_THROW(utils::calculateCrc32(dir.path()), std::runtime_error);
}

TEST(Checksum, VerifyFileStatsComparesSizeAndGivenChecksum) {
  testsupport::TempDir dir;
  const auto file = dir.write("res.bin", "123456789");
  struct Case { unsigned checksum, size; bool expected; };
  const Case cases[] = {
      {0, 9, true},            // no checksum known: size only
      {0xCBF43926u, 9, true},  // right checksum
      {0xCBF43927u, 9, false}, // right size, wrong content
      {0xCBF43926u, 8, false},
      {0, 10, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utils::verifyFileStats(file, c.checksum, c.size), c.expected) << c.checksum << " " << c.size;
  // Size 0 and checksum 0 would fit an empty file, yet a missing one must not pass as empty.
  EXPECT_FALSE(utils::verifyFileStats(dir / "missing", 0, 0));
  EXPECT_FALSE(utils::verifyFileStats(dir / "missing", 0xCBF43926u, 9));
  EXPECT_TRUE(utils::verifyFileStats(dir.write("empty", ""), 0, 0));
}

TEST(Checksum, IsColorRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(utils::isColor({0, 0, 0, 0}));
  EXPECT_TRUE(utils::isColor({1, 1, 1, 1}));
  // NaN is neither below 0 nor above 1, and it is accepted.
  EXPECT_TRUE(utils::isColor({nan, 0.5f, 0, 1}));
  for (int i = 0; i < 4; ++i) {
    // One component at a time leaves the range, so a check that skipped a component would be
    // noticed.
    Vector4<float> low(0.5f, 0.5f, 0.5f, 0.5f), high = low;
    low[i] = -0.01f;
    high[i] = 1.01f;
    EXPECT_FALSE(utils::isColor(low)) << i;
    EXPECT_FALSE(utils::isColor(high)) << i;
  }
}
