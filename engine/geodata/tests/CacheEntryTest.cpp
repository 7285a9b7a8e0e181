// Cache entries and the compressed cache (keeper): construction, taking
// bytes, the printed form, counting, listing and eviction.

#include "engine/geodata/pipeline/CacheEntry.h"
#include "engine/geodata/pipeline/CacheKeeper.h"
#include "engine/geodata/tests/PipelineTestFakes.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <sstream>

using pipelinetest::CountingInstantiator;
using pipelinetest::DecoderStats;
using pipelinetest::FakeOwner;
using quadcache::CacheKeeper;
using quadcache::ManagedBuffer;

namespace {

// Only the size matters to these tests, which never look at the content.
utils::ByteBuffer bytesOf(unsigned size) {
  utils::ByteBuffer bytes(size);
  return bytes;
}

} // namespace

TEST(CacheEntryTest, ConstructionClonesThePrototypeAndLeavesTheGateOpen) {
  auto stats = std::make_shared<DecoderStats>();
  CountingInstantiator prototype(stats);
  FakeOwner owner;
  CacheEntryT entry(3, 4, 5, &prototype, &owner);
  // The entry works on its own clone, so the prototype stays with the test and is not handed over.
  EXPECT_EQ(stats->clones.load(), 1);
  ASSERT_NE(entry.instantiator(), nullptr);
  EXPECT_NE(entry.instantiator(), &prototype);
  EXPECT_EQ(entry.stageIndex(), kNoStage);
  EXPECT_EQ(entry.buffer(), nullptr);
  EXPECT_FALSE(entry.gateClosed());
  EXPECT_EQ(entry.state(), CacheEntryState::New);
  EXPECT_EQ(entry.current_stage(), nullptr);
}

TEST(CacheEntryTest, PrintedForm) {
  FakeOwner owner;
  CacheEntryT entry(3, 4, 5, nullptr, &owner);
  entry.setPriority(1.5f);
  entry.setStageIndex(1);
  // The text holds two addresses, and how a pointer prints is up to the standard library, so the
  // expected string is built through a stream as well.
  std::ostringstream expected, printed;
  expected << "Node " << static_cast<const void*>(&entry) << ": (3,4@5), cache == "
           << static_cast<const void*>(&owner) << ", prio == 1.5 at stage 1";
  printed << entry;
  EXPECT_EQ(printed.str(), expected.str());
}

TEST(CacheEntryTest, BufferCostCountsTheOffset) {
  ManagedBuffer buffer(nullptr, nullptr, bytesOf(1000), 16);
  // The 16 offset bytes lie inside the 1000: the cost is neither 984 nor 1016.
  EXPECT_EQ(buffer.cost(), 1000u);
  EXPECT_EQ(buffer.offset(), 16u);
  EXPECT_FLOAT_EQ(buffer.value(), 1.0f);
}

TEST(CacheEntryTest, ConsumingCountsBytesWithTheKeeperAndReplacesOldBytes) {
  CacheKeeper keeper(10, 1u << 20);
  FakeOwner owner(&keeper);
  CacheEntryT entry(0, 0, 0, nullptr, &owner);
  entry.cache_consume(bytesOf(300), 4);
  EXPECT_EQ(keeper.nodes(), 1u);
  EXPECT_EQ(keeper.cost(), 300u);
  EXPECT_EQ(keeper.listedCount(), 0u); // counted, not evictable
  testsupport::LogCapture capture;
  entry.cache_consume(bytesOf(500), 0);
  EXPECT_EQ(capture.count("associating buffer with cacheEntry which already has a buffer!"), 1u);
  // The old buffer's 300 bytes leave the count when it is replaced; otherwise the keeper would
  // stand at two nodes and 800 bytes.
  EXPECT_EQ(keeper.nodes(), 1u);
  EXPECT_EQ(keeper.cost(), 500u);
  ASSERT_NE(entry.buffer(), nullptr);
  EXPECT_EQ(entry.buffer()->bytes().size(), 500u);
  // The keeper is itself the mutex: list, swap and forget are called with it locked, cache_consume
  // and setNodeLimit without.
  std::lock_guard<Mutex> lock(keeper);
  keeper.forget(entry.buffer());
}

TEST(CacheEntryTest, KeeperEvictsTheBufferListedLongestAgo) {
  CacheKeeper keeper(2, 1u << 20);
  FakeOwner owner(&keeper);
  CacheEntryT older(1, 0, 0, nullptr, &owner), newer(2, 0, 0, nullptr, &owner);
  older.cache_consume(bytesOf(10), 0);
  newer.cache_consume(bytesOf(10), 0);
  {
    std::lock_guard<Mutex> lock(keeper);
    keeper.list(older.buffer());
    keeper.list(newer.buffer());
  }
  // Two nodes against a limit of 1 force one eviction, and older was listed first. The fake owner
  // only records it, so older.buffer() can still be read below, no longer listed or counted.
  keeper.setNodeLimit(1);
  ASSERT_EQ(owner.swapped.size(), 1u);
  EXPECT_EQ(owner.swapped[0].first, &older);
  EXPECT_EQ(owner.swapped[0].second, SwapCaller::Keeper);
  EXPECT_EQ(keeper.nodes(), 1u);
  EXPECT_EQ(keeper.cost(), 10u);
  std::lock_guard<Mutex> lock(keeper);
  EXPECT_TRUE(newer.buffer()->listed());
  EXPECT_FALSE(older.buffer()->listed());
  keeper.forget(newer.buffer());
}

TEST(CacheEntryTest, KeeperWithNothingListedLogsItsDilemmaAndEvictsNothing) {
  CacheKeeper keeper(10, 100);
  FakeOwner owner(&keeper);
  CacheEntryT entry(0, 0, 0, nullptr, &owner);
  testsupport::LogCapture capture;
  entry.cache_consume(bytesOf(150), 0); // over the cost limit, nothing listed
  // Being counted is not enough to be evicted; a buffer has to be listed first. The keeper
  // therefore stays at 150 bytes against a limit of 100 instead of taking an unlisted buffer.
  EXPECT_GE(capture.count("Cache dilemma, nothing to swap out!"), 1u);
  EXPECT_TRUE(owner.swapped.empty());
  EXPECT_EQ(keeper.cost(), 150u);
  std::lock_guard<Mutex> lock(keeper);
  keeper.forget(entry.buffer());
  EXPECT_EQ(keeper.cost(), 0u);
  EXPECT_EQ(keeper.nodes(), 0u);
}

// Reaching a limit is allowed and only going past it evicts. The buffer is listed, so swap would
// have something to take if it compared with >=.
TEST(CacheEntryTest, LimitsAreExceededBeforeEvictionStarts) {
  CacheKeeper keeper(1, 10);
  FakeOwner owner(&keeper);
  CacheEntryT entry(0, 0, 0, nullptr, &owner);
  entry.cache_consume(bytesOf(10), 0);
  {
    std::lock_guard<Mutex> lock(keeper);
    keeper.list(entry.buffer());
    keeper.swap(); // one node, ten bytes: within both limits
  }
  EXPECT_TRUE(owner.swapped.empty());
  std::lock_guard<Mutex> lock(keeper);
  keeper.forget(entry.buffer());
}

TEST(CacheEntryTest, KeeperDestructionEvictsEveryListedBuffer) {
  auto keeper = std::make_unique<CacheKeeper>(10, 1000);
  FakeOwner keeping(keeper.get());
  CacheEntryT a(0, 0, 0, nullptr, &keeping), b(1, 0, 0, nullptr, &keeping);
  a.cache_consume(bytesOf(5), 0);
  b.cache_consume(bytesOf(5), 0);
  {
    std::lock_guard<Mutex> lock(*keeper);
    keeper->list(a.buffer());
  }
  // The block above has already released the lock, which must not outlive the mutex inside the
  // keeper. The second buffer was counted but not listed, so only the first is swapped out.
  keeper.reset();
  ASSERT_EQ(keeping.swapped.size(), 1u);
  EXPECT_EQ(keeping.swapped[0].first, &a);
}
