/*
 * Checks memory_io, which reads and writes a caller's ByteBuffer through a file-like position. The
 * tests watch the buffer, the position and the error flag together, since a refused call must
 * leave the first two as they were. Running past the end on a read is an ordinary false result,
 * while a position beyond 32 bits also raises the error flag.
 */
#include "engine/foundation/util/SeekableIO.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using utils::ByteBuffer;

TEST(MemoryIO, GrowsOnWriteAndFailsPastEnd) {
  ByteBuffer buffer;
  memory_io io(buffer);
  EXPECT_TRUE(io.is_open());
  char byte = 0;
  EXPECT_FALSE(io.read(&byte, 1));
  EXPECT_EQ(io.tell_pos(), 0u);
  EXPECT_TRUE(io.write("abcd", 4));
  EXPECT_EQ(buffer.size(), 4u);
  io.seek_end();
  EXPECT_EQ(io.tell_pos(), 4u);
  // Seeking past the end is allowed; the write at 10 then grows the buffer to 10 + 2 = 12.
  io.seek(10);
  EXPECT_TRUE(io.write("xy", 2));
  EXPECT_EQ(buffer.size(), 12u);
  EXPECT_EQ(io.tell_pos(), 12u);
  EXPECT_FALSE(io.error());
}

TEST(MemoryIO, GapAfterSeekPastEndIsZeroed) {
  ByteBuffer buffer;
  memory_io io(buffer);
  io.write("abcd", 4);
  io.seek(8);
  io.write("z", 1);
  ASSERT_EQ(buffer.size(), 9u);
  EXPECT_EQ(std::memcmp(buffer.data(), "abcd\0\0\0\0z", 9), 0);
}

TEST(MemoryIO, ReadCopiesAndAdvances) {
  ByteBuffer buffer = ByteBuffer::copyOf("hello", 5);
  memory_io io(buffer);
  char text[4] = {};
  io.seek(1);
  ASSERT_TRUE(io.read(text, 3));
  EXPECT_EQ(std::string(text, 3), "ell");
  EXPECT_EQ(io.tell_pos(), 4u);
  EXPECT_FALSE(io.read(text, 2)); // one byte left
  EXPECT_EQ(io.tell_pos(), 4u);
  EXPECT_TRUE(io.read(text, 1));
  EXPECT_TRUE(io.read(text, 0));
  EXPECT_FALSE(io.error());
}

TEST(MemoryIO, OverwriteInsideKeepsSize) {
  ByteBuffer buffer = ByteBuffer::copyOf("hello", 5);
  memory_io io(buffer);
  io.seek(1);
  EXPECT_TRUE(io.write("EL", 2));
  EXPECT_EQ(buffer.size(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 5), "hELlo");
}

TEST(MemoryIO, PositionsBeyondFourGigabytesAreRefused) {
  ByteBuffer buffer = ByteBuffer::copyOf("abc", 3);
  memory_io io(buffer);
  // Cut to 32 bits, the first two would become the harmless-looking positions 0 and 5.
  const unsigned long long huge[] = {1ull << 32, (1ull << 32) + 5, ~0ull, ~0ull - 1};
  for (unsigned long long position : huge) {
    io.seek(position);
    char byte = 0;
    EXPECT_FALSE(io.read(&byte, 1)) << position;
    EXPECT_FALSE(io.write("x", 1)) << position;
    EXPECT_TRUE(io.error());
    // A flag left set would let the next round's error check pass without proof.
    io.clear_error();
    EXPECT_EQ(buffer.size(), 3u);
  }
  // A write whose end would pass 2^32 - 1 is refused too.
  io.seek(UINT32_MAX);
  EXPECT_FALSE(io.write("xy", 2));
  EXPECT_EQ(buffer.size(), 3u);
  // Read counts that would wrap the position.
  io.seek(1);
  char target[4];
  // 1 + ~0ul wraps to 0, which a plain end check would accept.
  EXPECT_FALSE(io.read(target, ~0ul));
  EXPECT_EQ(io.tell_pos(), 1u);
}

TEST(MemoryIO, WorksThroughTheInterface) {
  ByteBuffer buffer;
  std::unique_ptr<seekable_io> io = std::make_unique<memory_io>(buffer);
  EXPECT_TRUE(io->write("12345678", 8));
  io->seek(4);
  char out[4];
  EXPECT_TRUE(io->read(out, 4));
  EXPECT_EQ(std::string(out, 4), "5678");
  io->close();
  // Closing does not end the use of a memory_io; it still reports itself open.
  EXPECT_TRUE(io->is_open());
}
