/*
 * Checks a byte buffer whose copies share one block and its use count. The cases follow a block
 * through growing, trimming and reuse, then through copies, where a size change must give the
 * changed copy a block of its own and leave the other holder's bytes alone. Further cases cover
 * ownership of bytes passed in from outside, counting under threads, and how compressed data is
 * recognised or refused.
 */
#include "engine/foundation/util/ByteBuffer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <cstring>
#include <thread>
#include <vector>

using utils::ByteBuffer;

namespace {

// The bytes run 1, 2, 3 and so on, so a test can tell from a value where it belongs; past 255 the
// cast wraps to 0.
ByteBuffer filled(unsigned size) {
  ByteBuffer b(size);
  for (unsigned i = 0; i < size; ++i)
    b.data()[i] = static_cast<unsigned char>(i + 1);
  return b;
}

} // namespace

TEST(ByteBuffer, NewBufferHasExactSizeAndCapacity) {
  ByteBuffer empty;
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.capacity(), 0u);
  EXPECT_EQ(empty.data(), nullptr);
  ByteBuffer b(100);
  EXPECT_EQ(b.size(), 100u);
  EXPECT_EQ(b.capacity(), 100u);
  EXPECT_NE(b.data(), nullptr);
  EXPECT_EQ(b.useCount(), 1u);
}

TEST(ByteBuffer, ResizeCapacityTable) {
  struct Case { unsigned size, capacity, to, expectedCapacity; bool sameBlock; };
  const Case cases[] = {
      {100, 100, 101, 125, false}, // grows by a quarter
      {100, 100, 200, 200, false}, // or to the request when that is more
      {100, 125, 110, 125, true},  // within the capacity: no new block
      {100, 100, 50, 50, false},   // shrinking trims
      {100, 125, 100, 100, false}, // same size below capacity trims too
      {100, 100, 100, 100, true},  // exactly full: nothing
      {0, 0, 3, 3, false},
      {100, 100, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "/" << c.capacity << " -> " << c.to);
    // All of the capacity is filled first, since the smaller allocate below leaves the block in
    // place. For 100/125 this gives 125 written bytes with size 100.
    ByteBuffer b = filled(c.capacity);
    b.allocate(c.size); // keeps the block: size s, capacity c
    ASSERT_EQ(b.capacity(), c.capacity);
    const unsigned char* block = b.data();
    b.resize(c.to);
    EXPECT_EQ(b.size(), c.to);
    EXPECT_EQ(b.capacity(), c.expectedCapacity);
    if (c.sameBlock) {
      EXPECT_EQ(b.data(), block);
    }
    // Only bytes that were inside both sizes must survive: 100 to 50 checks 50 of them, 100 to 200
    // checks the first 100.
    const unsigned kept = std::min(c.size, c.to);
    for (unsigned i = 0; i < kept; ++i)
      ASSERT_EQ(b.data()[i], static_cast<unsigned char>(i + 1));
  }
}

TEST(ByteBuffer, ResizeWithinCapacityKeepsBlock) {
  ByteBuffer b = filled(80);
  // A quarter more than 80 is exactly 100, so the buffer is full here and the next byte forces
  // growth to 100 + 25.
  b.resize(100); // capacity 100
  b.resize(101); // capacity 125, size 101
  b.resize(105);
  EXPECT_EQ(b.capacity(), 125u);
  b.resize(110);
  EXPECT_EQ(b.capacity(), 125u);
  EXPECT_EQ(b.size(), 110u);
}

TEST(ByteBuffer, AllocateKeepsBlockWithinCapacity) {
  ByteBuffer b(64);
  const unsigned char* block = b.data();
  b.allocate(10);
  EXPECT_EQ(b.data(), block);
  EXPECT_EQ(b.size(), 10u);
  EXPECT_EQ(b.capacity(), 64u);
  b.allocate(64);
  EXPECT_EQ(b.data(), block);
  // Unlike resize, allocate takes just the requested size when it outgrows the block, with no
  // extra quarter.
  b.allocate(65);
  EXPECT_EQ(b.size(), 65u);
  EXPECT_EQ(b.capacity(), 65u);
}

TEST(ByteBuffer, CopiesShareBytes) {
  ByteBuffer a = filled(10);
  ByteBuffer b = a;
  EXPECT_TRUE(a.sharesWith(b));
  EXPECT_EQ(a.useCount(), 2u);
  b.data()[0] = 99;
  EXPECT_EQ(a.data()[0], 99);
}

TEST(ByteBuffer, ResizeOfSharedCopyDetachesWithWarning) {
  ByteBuffer a = filled(10);
  std::vector<unsigned char> before(a.data(), a.data() + 10);
  testsupport::LogCapture capture;
  ByteBuffer copy = a;
  // A quarter more than 10 is less than 20, so the request decides the new capacity.
  copy.resize(20);
  EXPECT_EQ(capture.count(" [w 1] resize with multiple users!"), 1u);
  EXPECT_FALSE(a.sharesWith(copy));
  EXPECT_EQ(a.size(), 10u);
  EXPECT_EQ(std::vector<unsigned char>(a.data(), a.data() + 10), before);
  EXPECT_EQ(copy.size(), 20u);
  EXPECT_EQ(copy.capacity(), 20u);
  EXPECT_EQ(std::memcmp(copy.data(), before.data(), 10), 0);
  EXPECT_EQ(a.useCount(), 1u);
  EXPECT_EQ(copy.useCount(), 1u);
  {
    ByteBuffer gone = copy; // dropping either side leaves the other intact
  }
  // Gives up the original block; the detached copy must not depend on it.
  a = ByteBuffer();
  EXPECT_EQ(std::memcmp(copy.data(), before.data(), 10), 0);
}

TEST(ByteBuffer, AllocateOfSharedCopyDetachesWithWarning) {
  ByteBuffer a = filled(10);
  testsupport::LogCapture capture;
  ByteBuffer copy = a;
  // Four bytes would fit the block of ten, but because it is shared the copy still moves to a new
  // one.
  copy.allocate(4);
  EXPECT_EQ(capture.count(" [w 1] allocate with multiple users!"), 1u);
  EXPECT_FALSE(a.sharesWith(copy));
  EXPECT_EQ(a.size(), 10u);
  EXPECT_EQ(a.data()[9], 10);
  EXPECT_EQ(copy.size(), 4u);
}

TEST(ByteBuffer, TakesOverGivenBytes) {
  // Ownership passes to the buffer with the flag true, so the test does not delete the block.
  auto* block = new unsigned char[3]{7, 8, 9};
  ByteBuffer owned(block, 3, true);
  EXPECT_EQ(owned.data(), block);
  EXPECT_EQ(owned.size(), 3u);
  unsigned char outside[2] = {1, 2};
  // With false the array stays the caller's; it lives on the stack and must not be deleted by the
  // buffer.
  ByteBuffer view(outside, 2, false);
  view.resize(4); // moves to an owned block; the caller's array stays alive
  EXPECT_EQ(view.data()[1], 2);
  EXPECT_NE(view.data(), outside);
  ByteBuffer copy = ByteBuffer::copyOf("abc", 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.data()), 3), "abc");
}

TEST(ByteBuffer, CopiesAcrossThreadsKeepCount) {
  ByteBuffer a = filled(16);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([a] {
      for (int i = 0; i < 10000; ++i) {
        ByteBuffer c = a;
        (void)c;
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(a.useCount(), 1u);
}

TEST(ByteBuffer, DecompressZLibAnswersItselfUnlessZipFramed) {
  // The explicit lengths matter, because the zero bytes would otherwise end the strings early.
  const std::string cases[] = {
      std::string("plain text"),
      std::string("\x70\x69\x5A\xFF\x01\x00\x00\x00", 8), // header only: never inflated
      std::string("\x70\x69\x5A\xFE\x01\x00\x00\x00xx", 10),
      std::string(),
  };
  for (const auto& bytes : cases) {
    const ByteBuffer b = ByteBuffer::copyOf(bytes.data(), static_cast<unsigned>(bytes.size()));
    EXPECT_TRUE(b.decompressZLib().sharesWith(b)) << bytes.size();
  }
}

TEST(ByteBuffer, DecompressZLibRefusesASizeTheStreamCannotReach) {
  // Nine bytes claiming 4 GiB: refused before anything is allocated.
  const std::string claim("\x70\x69\x5A\xFF\xFF\xFF\xFF\xFF\x78", 9);
  const ByteBuffer b = ByteBuffer::copyOf(claim.data(), 9);
  EXPECT_THROW(b.decompressZLib(), std::runtime_error);
}
