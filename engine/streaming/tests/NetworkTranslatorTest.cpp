/*
 * Checks how NetworkTranslator moves integers and strings in and out of a ByteBuffer at a movable
 * position. Numbers take four bytes, high byte first, and a string is its length followed by its
 * bytes. Each successful call advances the position, and a read that runs short leaves it where it
 * was.
 */
#include "engine/streaming/NetworkTranslator.h"

#include "engine/streaming/tests/StreamingTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace korvaneNet;
using streamingtest::bytes;
using streamingtest::contents;

TEST(NetworkTranslator, WritesBigEndian) {
  utils::ByteBuffer buffer;
  NetworkTranslator out(buffer);
  EXPECT_TRUE(out.append(std::string("abc")));
  EXPECT_TRUE(out.append(std::uint32_t(0x01020304)));
  EXPECT_TRUE(out.append(std::string()));
  EXPECT_EQ(out.getPosition(), 15u);
  EXPECT_EQ(contents(buffer), std::string("\0\0\0\3abc\1\2\3\4\0\0\0\0", 15));
}

TEST(NetworkTranslator, OverwritesInsideAndGrowsAtTheEnd) {
  utils::ByteBuffer buffer = bytes(std::string(6, 'x'));
  NetworkTranslator out(buffer);
  // The length covers bytes 4 to 7 and z lands at 8, so two x are overwritten and six bytes become
  // nine.
  out.seek(4);
  EXPECT_TRUE(out.append(std::string("z")));
  EXPECT_EQ(contents(buffer), std::string("xxxx\0\0\0\1z", 9));
  // The gap is not filled up: the append fails and the buffer keeps its size.
  out.seek(20);
  EXPECT_FALSE(out.append(std::string("beyond the end")));
  EXPECT_EQ(buffer.size(), 9u);
}

TEST(NetworkTranslator, ReadsValues) {
  utils::ByteBuffer buffer = bytes(std::string("\xff\xff\xff\xfe\0\0\0\2hi\x80\0\0\0", 14));
  NetworkTranslator in(buffer);
  std::int32_t signedValue = 0;
  std::string text;
  std::uint32_t value = 0;
  EXPECT_TRUE(in.read(signedValue));
  EXPECT_EQ(signedValue, -2);
  EXPECT_TRUE(in.read(text));
  EXPECT_EQ(text, "hi");
  EXPECT_TRUE(in.read(value));
  EXPECT_EQ(value, 0x80000000u);
  EXPECT_FALSE(in.read(value));
  EXPECT_EQ(in.getPosition(), 14u);
}

// A length already read must be given back when its bytes are missing. For the huge length, 4 plus
// 0xffffffff wraps to 3 in 32 bits, which a plain sum compared with the size 7 would let through.
TEST(NetworkTranslator, ShortReadsKeepThePosition) {
  const struct {
    const char* name;
    std::string bytes;
    bool ok;
    std::uint32_t position;
  } cases[] = {
      {"length 10, 3 bytes", std::string("\0\0\0\x0a" "abc", 7), false, 0},
      {"length only half", std::string("\0\0", 2), false, 0},
      {"length 0 at the end", std::string("\0\0\0\0", 4), true, 4},
      {"huge length", std::string("\xff\xff\xff\xff" "abc", 7), false, 0},
  };
  for (const auto& c : cases) {
    utils::ByteBuffer buffer = bytes(c.bytes);
    NetworkTranslator in(buffer);
    std::string text = "old";
    EXPECT_EQ(in.read(text), c.ok) << c.name;
    EXPECT_EQ(in.getPosition(), c.position) << c.name;
    EXPECT_EQ(text, c.ok ? "" : "old") << c.name;
    EXPECT_EQ(buffer.size(), c.bytes.size()) << c.name;
  }
}

TEST(NetworkTranslator, ReadBeyondTheEndFails) {
  utils::ByteBuffer buffer = bytes("abcd");
  NetworkTranslator in(buffer);
  in.seek(100);
  std::uint32_t value = 0;
  std::string text;
  EXPECT_FALSE(in.read(value));
  EXPECT_FALSE(in.read(text));
}
