// The quadtree cache over synchronous back ends: delivery into slots,
// reference counts, the instance and compressed caches, frames, keys and
// leaves, failed reads, and closing a channel.

#include "engine/geodata/pipeline/AccessQueue.h"
#include "engine/geodata/pipeline/CacheGroup.h"
#include "engine/geodata/pipeline/CacheKeeper.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/geodata/pipeline/PipelineStage.h"
#include "engine/geodata/pipeline/QuadtreeCache.h"
#include "engine/geodata/quadtree/ContainerWriter.h"
#include "engine/geodata/quadtree/MultiIndexedIO.h"
#include "engine/geodata/quadtree/QuadtreeShape.h"
#include "engine/geodata/tests/PipelineTestFakes.h"

#include "engine/foundation/util/Log.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using pipelinetest::CountingInstantiator;
using pipelinetest::DecodedCell;
using pipelinetest::DecoderStats;
using pipelinetest::FakeSyncIO;
using testsupport::mustFinish;
using testsupport::waitFor;

namespace {

// The cast holds only for instances made by the CountingInstantiator. An empty slot gives a
// readable marker, so a failed comparison prints it instead of crashing on null.
std::string bytesOf(void* instance) {
  return instance ? static_cast<DecodedCell*>(instance)->bytes : "<null>";
}

// A cache with its own decoder statistics over a given back end.
struct Channel {
  // Without a group or keeper the cache sets up its own. The back end and a given keeper come in
  // as plain pointers, so the tests declare them before the Channel and they are destroyed after
  // it.
  Channel(QuadtreeIO* io, unsigned trunk, unsigned crown,
          std::shared_ptr<CacheGroup> group = nullptr, quadcache::CacheKeeper* keeper = nullptr,
          PipelineContext* context = nullptr)
      : stats(std::make_shared<DecoderStats>()),
        cache(new QuadtreeCache(trunk, QuadtreeCache::DEFAULT_CACHING, crown, context)) {
    // The result is stored because gtest's ASSERT macros cannot be used in a constructor. Each
    // test asserts it before going on.
    opened = cache->initChannel(new CountingInstantiator(stats), io, true, group, keeper);
  }
  // Removed is also the answer when there is no entry at all; has() tells the two cases apart.
  CacheEntryState state(unsigned x, unsigned y, unsigned level) const {
    CacheEntryState s = CacheEntryState::Removed;
    return cache->entryState(x, y, level, s) ? s : CacheEntryState::Removed;
  }
  bool has(unsigned x, unsigned y, unsigned level) const {
    CacheEntryState s;
    return cache->entryState(x, y, level, s);
  }
  // Declared before the cache and therefore destroyed after it, so the counters can still be read
  // once the cache has been closed or reset.
  std::shared_ptr<DecoderStats> stats;
  std::unique_ptr<QuadtreeCache> cache;
  bool opened = false;
};

// The local container, counting the reads that reach the file.
class CountingFileIO : public MultiIndexedIO {
public:
  CountingFileIO() : MultiIndexedIO(false) {}
  // The call is counted before it is passed on, so a read that fails counts as well.
  char* readCellData(unsigned x, unsigned y, unsigned level, unsigned& size) override {
    ++reads;
    return MultiIndexedIO::readCellData(x, y, level, size);
  }
  // Atomic because the cache may read on a stage's thread while the test looks at the count.
  std::atomic<int> reads{0};
};

// Fills levels 0 to 2 completely, 1 + 4 + 16 = 21 cells, and leaves level 3 of the four trunk
// levels empty. The bytes name the cell, x before y: "d23" is x 2, y 3 on level 2, so a mixed-up
// delivery shows in the text.
std::unique_ptr<FakeSyncIO> smallTree() {
  auto io = std::make_unique<FakeSyncIO>(4, 0);
  io->put(0, 0, 0, "root");
  for (unsigned y = 0; y < 2; ++y)
    for (unsigned x = 0; x < 2; ++x)
      io->put(x, y, 1, "c" + std::to_string(x) + std::to_string(y));
  for (unsigned y = 0; y < 4; ++y)
    for (unsigned x = 0; x < 4; ++x)
      io->put(x, y, 2, "d" + std::to_string(x) + std::to_string(y));
  return io;
}

} // namespace

TEST(QuadtreeCacheTest, SynchronousRoadOverAMultiIndexedFile) {
  testsupport::TempDir dir;
  const std::string path = (dir / "terrain.wb").string();
  {
    quadtree::ContainerWriter writer(path, quadtree::ContainerFormat::MultiIndexedDense, {{4, 0}},
                                     16);
    ASSERT_TRUE(writer.create());
    ASSERT_TRUE(writer.writeCell(0, 0, 0, 0, "root", 4));
    ASSERT_TRUE(writer.writeCell(0, 1, 1, 1, "cell-111", 8));
    ASSERT_TRUE(writer.finish());
  }
  CountingFileIO io;
  ASSERT_TRUE(io.open(path.c_str(), 0, true));
  // Node limit 1: a released instance is evicted at once.
  auto group = std::make_shared<CacheGroup>(LRU, 1, 1u << 30);
  // The keeper's limits, 100 nodes and a cost of 1 MiB, are far above what two cells need. The
  // compressed bytes therefore outlive the instance, which the group evicts.
  quadcache::CacheKeeper keeper(100, 1u << 20);
  Channel channel(&io, 4, 0, group, &keeper);
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;

  cache.nextRequestFrame();
  InstanceSlot slot;
  // With the last argument false the request is synchronous: the slot is already filled when the
  // call returns, without completeRequests.
  EXPECT_TRUE(cache.getNode(1, 1, 1, &slot, 1.5f, false));
  EXPECT_EQ(bytesOf(slot), "cell-111");
  EXPECT_EQ(cache.active_node_cnt(), 1u);
  EXPECT_TRUE(cache.isInstanceOwner(slot));
  EXPECT_EQ(io.reads.load(), 1);
  EXPECT_EQ(keeper.nodes(), 1u);
  // The cost is the size of the stored bytes: "cell-111" has 8.
  EXPECT_EQ(keeper.cost(), 8u);
  cache.finishRequestFrame();

  cache.releaseNode(slot, false);
  EXPECT_EQ(cache.active_node_cnt(), 0u);
  EXPECT_EQ(channel.state(1, 1, 1), CacheEntryState::Compressed); // bytes kept
  EXPECT_EQ(channel.stats->live(), 0);
  // The keeper counted the node while its instance was out as well, but lists it only now that
  // nothing but the bytes is left. The next request takes it off the list again.
  EXPECT_EQ(keeper.listedCount(), 1u);

  cache.nextRequestFrame();
  InstanceSlot again;
  EXPECT_TRUE(cache.getNode(1, 1, 1, &again, 1.5f, false));
  EXPECT_EQ(bytesOf(again), "cell-111");
  EXPECT_EQ(io.reads.load(), 1); // decoded anew from the kept bytes
  EXPECT_EQ(channel.stats->created.load(), 2);
  EXPECT_EQ(keeper.listedCount(), 0u);
  cache.finishRequestFrame();

  // A cell the file lacks is given up, not waited for.
  InstanceSlot missing;
  // False with an empty slot is the whole answer for a missing cell. There is nothing to release
  // for it.
  EXPECT_FALSE(cache.getNode(1, 0, 1, &missing, 1.0f, false));
  EXPECT_EQ(missing, nullptr);
  cache.releaseNode(again, false);
  cache.closeChannel();
  EXPECT_EQ(channel.stats->live(), 0);
  // Closing takes the channel's bytes out of the keeper, which belongs to the test and lives on.
  EXPECT_EQ(keeper.nodes(), 0u);
  EXPECT_EQ(keeper.cost(), 0u);
}

// A key is x + y * width. Crown levels add no columns or rows: they keep the width of the deepest
// trunk level, here level 9 with 2^9 = 512 cells a side.
TEST(QuadtreeCacheTest, KeysUseTheDeepestTrunkGridForCrownLevels) {
  FakeSyncIO io(10, 2);
  io.put(5, 3, 11, "crown");
  Channel channel(&io, 10, 2);
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  // 5 + 3 * 512 = 1541, the same key the cell (5, 3) would have on level 9. The level is therefore
  // needed beside the key to tell cells apart.
  EXPECT_EQ(cache.cellKey(5, 3, 11), 5u + 3u * 512u);
  // The key is computed without a range check: x 5 lies off the four cells of level 2, yet the
  // result is 5 + 3 * 4 = 17. Callers have to check the grid first.
  EXPECT_EQ(cache.cellKey(5, 3, 2), 5u + 3u * 4u);
  // Column 600 is past the last one, 511. Level 12 in the next check is past the last level, 10 +
  // 2 - 1 = 11.
  EXPECT_FALSE(cache.node_exists(600, 0, 11));
  EXPECT_FALSE(cache.node_exists(0, 0, 12));
  EXPECT_TRUE(cache.node_exists(5, 3, 11));
  EXPECT_FALSE(cache.node_exists(5, 4, 11));
  EXPECT_EQ(cache.trunk_levels(), 10u);
  EXPECT_EQ(cache.crown_levels(), 2u);
  // Cells off the grid are refused, not looked up.
  InstanceSlot slot;
  EXPECT_FALSE(cache.getNode(600, 0, 11, &slot, 1.0f, true));
  EXPECT_FALSE(cache.getNode(0, 0, 12, &slot, 1.0f, true));
}

TEST(QuadtreeCacheTest, StreamedChannelsOfTwentyTrunkLevelsKeepTheirCellsApart) {
  // Level 19 has 2^19 cells a side: keys need more than 32 bits.
  FakeSyncIO io(20, 3);
  io.put(0, 0, 19, "first");
  // Row 8192 is chosen for its key: 8192 * 2^19 = 2^32, which cut to 32 bits would be 0, the key
  // of the cell (0, 0) above. Both would then share one entry.
  io.put(0, 8192, 19, "far south");
  io.put(524287, 524287, 22, "last crown cell");
  Channel channel(&io, 20, 3);
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  EXPECT_NE(cache.cellKey(0, 0, 19), cache.cellKey(0, 8192, 19));
  // The row is widened to 64 bits before the shift, since a 32-bit shift would lose the upper
  // bits. The expected key is 2^38 - 1.
  EXPECT_EQ(cache.cellKey(524287, 524287, 22), 524287u + (std::uint64_t(524287) << 19));
  cache.nextRequestFrame();
  InstanceSlot first, south, last;
  ASSERT_TRUE(cache.getNode(0, 0, 19, &first, 1.0f, false));
  ASSERT_TRUE(cache.getNode(0, 8192, 19, &south, 1.0f, false));
  ASSERT_TRUE(cache.getNode(524287, 524287, 22, &last, 1.0f, false));
  EXPECT_EQ(bytesOf(first), "first");
  EXPECT_EQ(bytesOf(south), "far south");
  EXPECT_EQ(bytesOf(last), "last crown cell");
  // Columns run from 0 to 524287, so this is the first one off the grid.
  EXPECT_FALSE(cache.getNode(524288, 0, 19, &first, 1.0f, false));
  cache.releaseNode(first, false);
  cache.releaseNode(south, false);
  cache.releaseNode(last, false);
}

TEST(QuadtreeCacheTest, LevelCountsNoAddressReachesAreRefused) {
  // A table per level: a damaged count must not size them.
  const struct {
    // The last pair is there for the overflow: 16 + (0xFFFFFFFF - 15) wraps to 0 in 32 bits, so a
    // check of the sum alone would let it pass. The first and third pairs are one past a single
    // limit.
    unsigned trunk, crown;
  } refused[] = {{4, quadtree::kMaxCrownLevels + 1},
                 {4, 900000000u},
                 {quadtree::kMaxAddressLevels + 1, 0},
                 {16, 0xFFFFFFFFu - 15}};
  for (const auto& c : refused)
    EXPECT_THROW(QuadtreeCache(c.trunk, QuadtreeCache::DEFAULT_CACHING, c.crown), std::length_error)
        << c.trunk << "/" << c.crown;
  // The limits themselves are still allowed, both at once.
  FakeSyncIO io(quadtree::kMaxAddressLevels, quadtree::kMaxCrownLevels);
  // Levels count from 0, hence the minus one. The deepest level must be found and the one after it
  // refused.
  const unsigned deepest = quadtree::kMaxAddressLevels + quadtree::kMaxCrownLevels - 1;
  io.put(1, 2, deepest, "deepest");
  Channel widest(&io, quadtree::kMaxAddressLevels, quadtree::kMaxCrownLevels);
  ASSERT_TRUE(widest.opened);
  EXPECT_TRUE(widest.cache->node_exists(1, 2, deepest));
  EXPECT_FALSE(widest.cache->node_exists(1, 2, deepest + 1));
}

// Only trunk data makes children here. The tree has trunk levels 0 to 2 and crown levels 3 and 4,
// and crown cells keep the coordinates of level 2, so (3, 3, 3) lies below (3, 3, 2) without a
// quadtree split.
TEST(QuadtreeCacheTest, LeavesFollowTheChildrenAndTheDeepestTrunkLevel) {
  FakeSyncIO io(3, 2);
  io.put(0, 0, 0, "r");
  io.put(1, 0, 1, "c");
  io.put(3, 3, 2, "deep");
  io.put(3, 3, 3, "crown");
  Channel channel(&io, 3, 2);
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  EXPECT_FALSE(cache.isLeaf(0, 0, 0)); // child (1,0,1) has data
  EXPECT_TRUE(cache.isLeaf(0, 0, 1));  // no child has data
  EXPECT_TRUE(cache.isLeaf(3, 3, 2));  // the deepest trunk level, crown data below
  EXPECT_TRUE(cache.isLeaf(9, 0, 1));  // off the grid
  // Level 5 is past the last crown level, 4. Like a position off the grid, it answers as a leaf,
  // so a descent stops there.
  EXPECT_TRUE(cache.isLeaf(0, 0, 5));
}

TEST(QuadtreeCacheTest, QueuedEntriesMoveBinsOnlyForMarkedPriorityChanges) {
  auto io = smallTree();
  Channel channel(io.get(), 4, 0);
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  PipelineStage* ioStage = cache.stage_at(0);
  // Gives the bin of the one queued entry. 9999 stands for none or several, so a lost or doubled
  // entry fails the bin checks as well.
  auto binOfQueued = [&] {
    const auto queued = ioStage->queue().snapshot(10);
    return queued.size() == 1 ? queued[0].second : 9999u;
  };
  InstanceSlot slot;
  // The stages stay paused: the entry waits in the IO stage's queue.
  cache.nextRequestFrame();
  EXPECT_TRUE(cache.getNode(0, 0, 0, &slot, 1.0f, true));
  // The bin follows the priority times 512: 1.0 gives 512, and 1.2 gives 614.4, cut to 614.
  EXPECT_EQ(binOfQueued(), 512u);
  cache.nextRequestFrame();
  EXPECT_TRUE(cache.getNode(0, 0, 0, &slot, 1.005f, true)); // 1.005 x 0.005 < 0.01
  // Priority 1.005 would belong in bin 514, but a change this small leaves the entry where it is.
  EXPECT_EQ(binOfQueued(), 512u);
  cache.nextRequestFrame();
  EXPECT_TRUE(cache.getNode(0, 0, 0, &slot, 1.2f, true)); // 1.2 x 0.2 > 0.01
  EXPECT_EQ(binOfQueued(), 614u);
  // A second request in the same frame changes the priority only.
  InstanceSlot other;
  // The cell already has a slot waiting in this frame, so the second slot is turned down and stays
  // empty to the end. The entry also stays in bin 614, although 0.4 would mean 204.
  EXPECT_FALSE(cache.getNode(0, 0, 0, &other, 0.4f, true));
  EXPECT_EQ(binOfQueued(), 614u);
  cache.finishRequestFrame();
  cache.completeRequests();
  EXPECT_EQ(bytesOf(slot), "root");
  EXPECT_EQ(other, nullptr);
  cache.releaseNode(slot, false);
}

TEST(QuadtreeCacheTest, SharedInstancesAreCountedAndIdleOnceReleased) {
  auto io = smallTree();
  Channel channel(io.get(), 4, 0);
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  InstanceSlot first, second;
  cache.nextRequestFrame();
  EXPECT_TRUE(cache.getNode(1, 0, 1, &first, 1.0f, true));
  cache.finishRequestFrame();
  cache.completeRequests();
  ASSERT_EQ(bytesOf(first), "c10");
  cache.nextRequestFrame();
  EXPECT_TRUE(cache.getNode(1, 0, 1, &second, 1.0f, true));
  // The instance is still out from the frame before, so getNode fills the slot itself and
  // completeRequests has nothing to wait for.
  EXPECT_EQ(second, first); // delivered at once, same instance
  cache.finishRequestFrame();
  EXPECT_TRUE(cache.completeRequests(30.0f));
  // Two holders share one instance, and the count is of nodes, not of holders.
  EXPECT_EQ(cache.active_node_cnt(), 1u);
  AccessQueue* idle = cache.group()->accessQueue();
  cache.releaseNode(first, false);
  EXPECT_EQ(cache.active_node_cnt(), 1u);
  // One reference is left, so the instance must not be idle yet: an idle one could be evicted
  // under its second holder.
  EXPECT_FALSE(idle->entries() > 0);
  cache.releaseNode(second, false);
  EXPECT_EQ(cache.active_node_cnt(), 0u);
  EXPECT_EQ(idle->entries(), 1u);
  // The default group has room, so the idle instance stays decoded and can be handed out again
  // without work.
  EXPECT_EQ(channel.state(1, 0, 1), CacheEntryState::Instantiated);
  testsupport::LogCapture capture;
  // One release more than there were deliveries is refused with a logged message, and the count
  // does not go below zero.
  cache.releaseNode(first, false); // no longer out
  EXPECT_EQ(capture.count("Could not find "), 1u);
}

TEST(QuadtreeCacheTest, AnInstanceReadyAfterItsFrameIsParkedThenDeliveredAtOnce) {
  auto io = smallTree();
  Channel channel(io.get(), 4, 0);
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  // Holds the decoder inside the cell, so the test decides in which frame the instance becomes
  // ready.
  channel.stats->hold = true;
  InstanceSlot slot;
  cache.nextRequestFrame();
  EXPECT_TRUE(cache.getNode(0, 1, 1, &slot, 1.0f, true));
  cache.finishRequestFrame();
  ASSERT_TRUE(waitFor([&] { return channel.stats->started.load() == 1; }));
  EXPECT_FALSE(cache.completeRequests(0.0f)); // the frame gives up waiting
  // The next frame begins while the cell is decoded (pausing waits for it).
  std::thread next([&] { cache.nextRequestFrame(); });
  // The frame number moves before the pause has finished. Waiting for 2 makes sure that the
  // instance is ready only after its own frame has ended.
  ASSERT_TRUE(waitFor([&] { return cache.frame() == 2; }));
  channel.stats->hold = false;
  next.join();
  // A slot belongs to the frame that asked for it. Once the next frame has begun the cache does
  // not write it, so its holder may drop it.
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(cache.statistics().parked, 1u);
  EXPECT_EQ(cache.group()->accessQueue()->entries(), 1u);
  EXPECT_EQ(cache.active_node_cnt(), 0u);
  InstanceSlot later;
  EXPECT_TRUE(cache.getNode(0, 1, 1, &later, 1.0f, true));
  EXPECT_EQ(bytesOf(later), "c01");
  // The delivery takes the instance back out of the idle queue, where it could have been evicted
  // while in use.
  EXPECT_EQ(cache.group()->accessQueue()->entries(), 0u);
  cache.finishRequestFrame();
  EXPECT_TRUE(cache.completeRequests(30.0f));
  // The parked instance was used again: the cell was read once for both requests.
  EXPECT_EQ(io->readsOf(0, 1, 1), 1);
  cache.releaseNode(later, false);
}

TEST(QuadtreeCacheTest, CompleteRequestsWithATimeLimit) {
  auto io = smallTree();
  Channel channel(io.get(), 4, 0);
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  cache.nextRequestFrame();
  EXPECT_TRUE(cache.completeRequests(0.0f)); // no asynchronous request
  channel.stats->hold = true;
  InstanceSlot slot;
  cache.getNode(2, 2, 2, &slot, 1.0f, true);
  cache.finishRequestFrame();
  DEBUG_INFO_LEVEL = 50;
  testsupport::LogCapture capture;
  // The limit of 0 runs out while the decoder is held, so the wait gives up and drops its record
  // of the frame's requests, which still had one user.
  EXPECT_FALSE(cache.completeRequests(0.0f));
  EXPECT_EQ(capture.count("deleting sync_set with 1 users"), 1u);
  // True means only that nothing is left to wait for. The cell has not arrived yet, as the decoder
  // is still held.
  EXPECT_TRUE(cache.completeRequests(0.0f)); // the set is gone
  channel.stats->hold = false;
  ASSERT_TRUE(waitFor([&] { return cache.statistics().delivered == 1; }));
  EXPECT_EQ(bytesOf(slot), "d22"); // delivered within its frame, after the wait
  cache.releaseNode(slot, false);
}

TEST(QuadtreeCacheTest, SlotsArePublishedToARequesterThatReadsThemWithoutLocks) {
  // The render thread reads its slots without the cache lock: a timed wait
  // that gave up leaves deliveries landing while it draws. What it sees in
  // a slot must be the whole instance.
  auto io = smallTree();
  Channel channel(io.get(), 4, 0);
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  InstanceSlot slots[16];
  cache.nextRequestFrame();
  // One slot for each of the 16 cells of level 2: i 6 asks for x 6 % 4 = 2, y 6 / 4 = 1, whose
  // bytes are "d21".
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_TRUE(cache.getNode(i % 4, i / 4, 2, &slots[i], 1.0f, true));
  cache.finishRequestFrame();
  std::vector<std::string> seen(16);
  // Polls the slots while deliveries land and copies the bytes the first time a slot is seen
  // filled. An instance published before its bytes were complete would show up as a wrong text in
  // the checks after the wait.
  ASSERT_TRUE(waitFor([&] {
    bool all = true;
    for (unsigned i = 0; i < 16; ++i) {
      if (seen[i].empty())
        if (const auto* cell = slots[i].as<const DecodedCell>())
          seen[i] = cell->bytes;
      all = all && !seen[i].empty();
    }
    return all;
  }));
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_EQ(seen[i], "d" + std::to_string(i % 4) + std::to_string(i / 4));
  EXPECT_TRUE(cache.completeRequests(30.0f));
  // The slots are given back only after a new frame has begun, when no delivery of the old one can
  // land in them any more.
  cache.nextRequestFrame();
  for (void* slot : slots)
    cache.releaseNode(slot, false);
  cache.finishRequestFrame();
}

TEST(QuadtreeCacheTest, DefaultGroupAndKeeper) {
  auto io = smallTree();
  Channel channel(io.get(), 4, 0);
  ASSERT_TRUE(channel.opened);
  // A copy of the shared pointer keeps the group alive past closeChannel, so that its users can
  // still be counted.
  std::shared_ptr<CacheGroup> group = channel.cache->group();
  ASSERT_TRUE(group);
  EXPECT_NE(dynamic_cast<LRUQueue*>(group->accessQueue()), nullptr);
  // The cast to LRUQueue would also succeed for a class derived from it, so the other order is
  // ruled out separately.
  EXPECT_EQ(dynamic_cast<MRUQueue*>(group->accessQueue()), nullptr);
  EXPECT_EQ(group->nodeLimit(), 32768u);
  EXPECT_EQ(group->byteLimit(), 67108864u);
  // Users are open channels, not holders of the pointer: the copy held by this test is not
  // counted.
  EXPECT_EQ(group->users(), 1);
  ASSERT_NE(channel.cache->keeper(), nullptr);
  EXPECT_EQ(channel.cache->keeper()->nodeLimit(), 32768u);
  EXPECT_EQ(channel.cache->keeper()->costLimit(), 67108864u);
  channel.cache->closeChannel();
  EXPECT_EQ(group->users(), 0);
  // The keeper is reached through the cache only while the channel is open, so a caller has to ask
  // again and expect null after a close.
  EXPECT_EQ(channel.cache->keeper(), nullptr);
}

TEST(QuadtreeCacheTest, AFailedReadNeverHangsAndCanBeAskedAgain) {
  auto io = smallTree();
  io->failReads(1, 1, 1);
  Channel channel(io.get(), 4, 0);
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;

  // Synchronous: reported as no instance.
  cache.nextRequestFrame();
  InstanceSlot slot;
  mustFinish([&] { EXPECT_FALSE(cache.getNode(1, 1, 1, &slot, 1.0f, false)); },
             "a synchronous request for an unreadable cell");
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(cache.statistics().readFailures, 1u);
  // The entry goes back to New, not to a lasting failed state, which is what lets a later request
  // try the read again.
  EXPECT_EQ(channel.state(1, 1, 1), CacheEntryState::New);
  cache.finishRequestFrame();

  // Asynchronous, with the untimed wait: it ends, and the good cell arrives.
  InstanceSlot bad, good;
  cache.nextRequestFrame();
  cache.getNode(1, 1, 1, &bad, 1.0f, true);
  cache.getNode(0, 1, 1, &good, 1.0f, true);
  cache.finishRequestFrame();
  // The failed cell must leave the set of awaited requests just like a delivered one, or this
  // untimed wait would never end.
  mustFinish([&] { cache.completeRequests(); }, "completeRequests with an unreadable cell");
  EXPECT_EQ(bad, nullptr);
  EXPECT_EQ(bytesOf(good), "c01");
  EXPECT_EQ(cache.statistics().readFailures, 2u);

  // Two failures in a row: the next frame answers from the failure.
  cache.nextRequestFrame();
  // The cell is backed off: the request is turned down without reaching the back end, so the count
  // of reads stays at 2.
  EXPECT_FALSE(cache.getNode(1, 1, 1, &bad, 1.0f, true));
  cache.finishRequestFrame();
  EXPECT_TRUE(cache.completeRequests(30.0f)); // nothing was registered
  EXPECT_EQ(cache.statistics().backedOff, 1u);
  EXPECT_EQ(io->readsOf(1, 1, 1), 2);

  // Readable again: a later frame reads and delivers it.
  io->failReads(1, 1, 1, false);
  cache.nextRequestFrame();
  // The back-off has lasted one frame. This request goes through to the third read, which
  // succeeds.
  EXPECT_TRUE(cache.getNode(1, 1, 1, &bad, 1.0f, true));
  cache.finishRequestFrame();
  mustFinish([&] { EXPECT_TRUE(cache.completeRequests(30.0f)); }, "completeRequests");
  EXPECT_EQ(bytesOf(bad), "c11");
  EXPECT_EQ(io->readsOf(1, 1, 1), 3);

  // The timed wait reports a frame with an undelivered cell.
  io->failReads(2, 0, 2);
  InstanceSlot lost;
  cache.nextRequestFrame();
  cache.getNode(2, 0, 2, &lost, 1.0f, true);
  cache.finishRequestFrame();
  // The wait ends early, since nothing is outstanding, but still returns false. The result tells
  // whether the cells arrived, not whether time ran out.
  EXPECT_FALSE(cache.completeRequests(30.0f));
  cache.releaseNode(good, false);
  cache.releaseNode(bad, false);
}

// A synchronous request needs the stages to work for it even when no frame lets them run. It is
// tried inside a frame, where they are paused, and after one, where their cycles are over.
TEST(QuadtreeCacheTest, SynchronousRequestsDoNotHangOnPausedOrIdleStages) {
  auto io = smallTree();
  Channel channel(io.get(), 4, 0);
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  InstanceSlot inFrame, afterFrame;
  cache.nextRequestFrame(); // stages paused
  mustFinish([&] { EXPECT_TRUE(cache.getNode(3, 3, 2, &inFrame, 1.0f, false)); },
             "a synchronous request while the stages are paused");
  EXPECT_EQ(bytesOf(inFrame), "d33");
  // The request had to let the stages run, and must leave them paused again for the frame's later
  // requests to queue up.
  EXPECT_TRUE(cache.stage_at(0)->paused()); // paused again for the frame
  cache.finishRequestFrame();
  cache.completeRequests();
  // The frame's cycles have ended: a new request still gets read.
  mustFinish([&] { EXPECT_TRUE(cache.getNode(2, 3, 2, &afterFrame, 1.0f, false)); },
             "a synchronous request between frames");
  EXPECT_EQ(bytesOf(afterFrame), "d23");
  cache.releaseNode(inFrame, false);
  cache.releaseNode(afterFrame, false);
}

TEST(QuadtreeCacheTest, ModifiedReleaseWritesTheInstanceBackWhenEvicted) {
  auto io = smallTree();
  // With a node limit of 1 the released instance is evicted within releaseNode, so the write can
  // be checked right after it.
  auto group = std::make_shared<CacheGroup>(LRU, 1, 1u << 30);
  quadcache::CacheKeeper keeper(100, 1u << 20);
  Channel channel(io.get(), 4, 0, group, &keeper);
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  InstanceSlot slot;
  cache.nextRequestFrame();
  ASSERT_TRUE(cache.getNode(0, 0, 0, &slot, 1.0f, false));
  EXPECT_EQ(keeper.nodes(), 1u);
  // The edit is made in the shared instance itself. The cache learns of it only through the true
  // passed to releaseNode.
  slot.as<DecodedCell>()->bytes = "edited";
  cache.releaseNode(slot, true);
  // The bytes left the keeper; the evicted instance was written back and,
  // with nothing to fall back on, the entry went.
  EXPECT_EQ(keeper.nodes(), 0u);
  EXPECT_EQ(keeper.cost(), 0u);
  EXPECT_FALSE(channel.has(0, 0, 0));
  const auto written = io->written();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written.begin()->second, "edited");
  InstanceSlot reread;
  // With the entry gone, the request has to go to the back end again, which now holds the edited
  // bytes.
  ASSERT_TRUE(cache.getNode(0, 0, 0, &reread, 1.0f, false));
  EXPECT_EQ(bytesOf(reread), "edited");
  cache.releaseNode(reread, false);
  cache.finishRequestFrame();
}

TEST(QuadtreeCacheTest, ALateReleaseAfterCloseIsRefused) {
  auto io = smallTree();
  Channel channel(io.get(), 4, 0);
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  InstanceSlot slot;
  cache.nextRequestFrame();
  ASSERT_TRUE(cache.getNode(1, 0, 1, &slot, 1.0f, false));
  testsupport::LogCapture capture;
  // Closing does not wait for holders. It logs that an instance is out and forgets it, without
  // destroying it.
  cache.closeChannel();
  EXPECT_EQ(capture.count("instances still out"), 1u);
  EXPECT_FALSE(cache.isInstanceOwner(slot));
  // The pointer is still valid but unknown to the cache, so the release is refused and does not
  // free it.
  cache.releaseNode(slot, false);
  EXPECT_EQ(capture.count("Could not find "), 1u);
  EXPECT_EQ(cache.active_node_cnt(), 0u);
  InstanceSlot none;
  EXPECT_FALSE(cache.getNode(0, 0, 0, &none, 1.0f, true)); // closed
  cache.nextRequestFrame(); // harmless on a closed cache
  cache.finishRequestFrame();
  EXPECT_TRUE(cache.completeRequests(0.0f));
  // The instance stays with its holder; the cache no longer knows it.
  delete slot.as<DecodedCell>();
}

TEST(QuadtreeCacheTest, ClosingOneChannelLeavesTheOthersQueuedEntries) {
  auto ioA = smallTree();
  auto ioB = smallTree();
  Channel a(ioA.get(), 4, 0), b(ioB.get(), 4, 0);
  ASSERT_TRUE(a.opened && b.opened);
  // Caches made without a context of their own share their stages. One queue therefore holds
  // entries of both, and closing has to pick out its own.
  ASSERT_EQ(a.cache->stage_at(0), b.cache->stage_at(0)); // shared stages
  InstanceSlot slotA, slotB1, slotB2;
  a.cache->nextRequestFrame();
  b.cache->nextRequestFrame();
  a.cache->getNode(0, 0, 0, &slotA, 1.0f, true);
  b.cache->getNode(0, 0, 0, &slotB1, 1.0f, true);
  b.cache->getNode(1, 1, 1, &slotB2, 1.0f, true);
  // Both frames keep the stage paused, so one entry of A and two of B are surely queued when A
  // closes.
  EXPECT_EQ(a.cache->stage_at(0)->queue().size(), 3);
  // Fetched before the close, as the loop below needs the stage after A has given it up.
  PipelineStage* shared = a.cache->stage_at(0);
  mustFinish([&] { a.cache->closeChannel(); }, "closeChannel");
  // Closing released the shared stage, which may already be reading B's cells.
  EXPECT_EQ(ioA->reads(), 0);
  // The loop may find nothing if B's cells are already being read. What it does find must belong
  // to B.
  for (const auto& queued : shared->queue().getAllElements())
    EXPECT_EQ(queued->owner(), b.cache.get());
  b.cache->finishRequestFrame();
  mustFinish([&] { EXPECT_TRUE(b.cache->completeRequests(30.0f)); }, "completeRequests");
  EXPECT_EQ(bytesOf(slotB1), "root");
  EXPECT_EQ(bytesOf(slotB2), "c11");
  EXPECT_EQ(slotA, nullptr);
  b.cache->releaseNode(slotB1, false);
  b.cache->releaseNode(slotB2, false);
}

TEST(QuadtreeCacheTest, TheLastCacheStopsTheSharedStageThreads) {
  // A context of its own keeps the thread counts free of other tests' caches. It is declared
  // first, so it outlives the channels that use it.
  PipelineContext context;
  auto syncIO = smallTree();
  pipelinetest::FakeAsyncIO asyncIO(4, 0);
  {
    Channel a(syncIO.get(), 4, 0, nullptr, nullptr, &context);
    Channel b(syncIO.get(), 4, 0, nullptr, nullptr, &context);
    Channel c(&asyncIO, 4, 0, nullptr, nullptr, &context);
    ASSERT_TRUE(a.opened && b.opened && c.opened);
    // One synchronous IO, one asynchronous IO, one instantiation thread.
    ASSERT_TRUE(waitFor([&] { return context.liveThreads() == 3; }));
    // Synchronous and asynchronous back ends need different IO stages, while the instantiation
    // stage serves both kinds.
    EXPECT_NE(a.cache->stage_at(0), c.cache->stage_at(0));
    EXPECT_EQ(a.cache->stage_at(1), c.cache->stage_at(1));
    // B still uses the synchronous IO stage, so the end of A must not stop any thread.
    a.cache.reset();
    EXPECT_EQ(context.liveThreads(), 3);
  }
  // Checked without waiting: the threads have to be gone by the time the last cache is destroyed.
  EXPECT_EQ(context.liveThreads(), 0);
  // A new cache makes new stages.
  Channel d(syncIO.get(), 4, 0, nullptr, nullptr, &context);
  ASSERT_TRUE(d.opened);
  // One synchronous IO thread and one instantiation thread.
  EXPECT_TRUE(waitFor([&] { return context.liveThreads() == 2; }));
}

TEST(QuadtreeCacheTest, EvictionUnderPressureKeepsCountsConsistent) {
  // Small caches, several threads evicting: no hang, no lost instance.
  auto io = std::make_unique<FakeSyncIO>(6, 0);
  // Fills all six levels, 1365 cells in total. Sizes run from 32 to 95 bytes and the letter
  // depends on the level.
  for (unsigned level = 0; level < 6; ++level)
    for (unsigned y = 0; y < (1u << level); ++y)
      for (unsigned x = 0; x < (1u << level); ++x)
        io->put(x, y, level, std::string(32 + (x * 7 + y) % 64, 'a' + static_cast<char>(level)));
  // Both limits are far below the 24 slots of a frame, so instances and compressed bytes are
  // evicted all the time.
  auto group = std::make_shared<CacheGroup>(LRU, 8, 1u << 30);
  quadcache::CacheKeeper keeper(16, 1u << 20);
  Channel channel(io.get(), 6, 0, group, &keeper);
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  // The fixed seed repeats the same draws on each run; the timing of the threads still varies.
  std::mt19937 random(7);
  std::vector<InstanceSlot> held;
  mustFinish(
      [&] {
        for (int frame = 0; frame < 60; ++frame) {
          // Once the next frame has begun no slot of the last one is
          // written any more: a filled slot is an instance to give back.
          cache.nextRequestFrame();
          // Frames 0, 7, 14 and so on give their instances back as modified, which mixes
          // write-backs into the evictions.
          for (void* instance : held)
            if (instance)
              cache.releaseNode(instance, frame % 7 == 0);
          // The cache keeps the address of each slot until the frame is over. The vector is
          // therefore replaced only here and has its full size before the first request.
          held = std::vector<InstanceSlot>(24);
          for (InstanceSlot& slot : held) {
            // Levels 2 to 5, so n lies between 4 and 32 and the positions stay on the grid. About
            // one request in five is synchronous.
            const unsigned level = 2 + random() % 4;
            const unsigned n = 1u << level;
            cache.getNode(random() % n, random() % n, level, &slot,
                          1.0f + static_cast<float>(random() % 100) / 100.0f, random() % 5 != 0);
          }
          cache.finishRequestFrame();
          // Queries on the caller's thread while the IO thread reads.
          for (unsigned i = 0; i < 8; ++i) {
            const unsigned n = 1u << (i % 6);
            cache.node_exists(random() % n, random() % n, i % 6);
            cache.isLeaf(random() % n, random() % n, i % 6);
          }
          // Every third frame has a very short limit, so cells are often still on their way when
          // the next frame begins.
          cache.completeRequests(frame % 3 == 0 ? 0.001f : 30.0f);
        }
        // Begins one more frame so that late deliveries are cut off before the last slots are
        // given back.
        cache.nextRequestFrame();
        for (void* instance : held)
          if (instance)
            cache.releaseNode(instance, false);
        cache.finishRequestFrame();
      },
      "frames under eviction pressure");
  EXPECT_EQ(cache.active_node_cnt(), 0u);
  // Idle instances must respect the group's limit of 8 once all are released.
  EXPECT_LE(group->accessQueue()->entries(), 8u);
  cache.closeChannel();
  EXPECT_EQ(channel.stats->live(), 0);
  EXPECT_EQ(keeper.nodes(), 0u);
  EXPECT_EQ(keeper.cost(), 0u);
  EXPECT_EQ(io->maxConcurrent(), 1); // the back end was never entered twice at once
}

TEST(QuadtreeCacheTest, SeveralDecodingThreadsDeliverEveryCellOnce) {
  PipelineContext context;
  // Set before the first channel, so the instantiation stage is made with three threads.
  context.setInstantiationThreads(3);
  {
    auto io = std::make_unique<FakeSyncIO>(5, 0);
    for (unsigned y = 0; y < 16; ++y)
      for (unsigned x = 0; x < 16; ++x)
        io->put(x, y, 4, std::to_string(x) + "/" + std::to_string(y));
    Channel channel(io.get(), 5, 0, nullptr, nullptr, &context);
    ASSERT_TRUE(channel.opened);
    // Three instantiation threads and one IO thread.
    EXPECT_TRUE(waitFor([&] { return context.liveThreads() == 4; }));
    QuadtreeCache& cache = *channel.cache;
    // All 256 slots exist before the first request, so their addresses hold while cells are
    // delivered.
    std::vector<InstanceSlot> slots(256);
    for (int round = 0; round < 3; ++round) {
      cache.nextRequestFrame();
      for (InstanceSlot& slot : slots) {
        if (slot)
          cache.releaseNode(slot, false);
        // The slot is emptied after its release, so a filled slot at the end of the round was
        // delivered in that round.
        slot = nullptr;
      }
      for (unsigned i = 0; i < 256; ++i)
        cache.getNode(i % 16, i / 16, 4, &slots[i], 1.0f + static_cast<float>(i % 7) / 7.0f, true);
      cache.finishRequestFrame();
      mustFinish([&] { EXPECT_TRUE(cache.completeRequests(30.0f)); }, "completeRequests");
      for (unsigned i = 0; i < 256; ++i)
        EXPECT_EQ(bytesOf(slots[i]), std::to_string(i % 16) + "/" + std::to_string(i / 16));
    }
    // Three rounds deliver 768 times, yet each cell is decoded once. The default group has room to
    // keep all 256 instances idle between rounds.
    EXPECT_EQ(channel.stats->created.load(), 256); // idle instances were reused
    EXPECT_EQ(io->reads(), 256);
    cache.nextRequestFrame();
    for (void* slot : slots)
      cache.releaseNode(slot, false);
    cache.closeChannel();
    EXPECT_EQ(channel.stats->live(), 0);
  }
  // The cache is gone with the block, and all four threads with it.
  EXPECT_EQ(context.liveThreads(), 0);
}

TEST(QuadtreeCacheTest, RequestsAndModifiedReleasesRaceCompressedEvictionSafely) {
  // Another thread empties the compressed cache over and over (as answers
  // arriving for other channels do) while this thread asks for cells whose
  // bytes are listed there, and gives instances back as modified.
  auto io = std::make_unique<FakeSyncIO>(4, 0);
  for (unsigned y = 0; y < 8; ++y)
    for (unsigned x = 0; x < 8; ++x)
      io->put(x, y, 3, "cell" + std::to_string(x) + std::to_string(y));
  auto group = std::make_shared<CacheGroup>(LRU, 1, 1u << 30); // idle instances go at once
  // The limit of 1000 lies far above the 64 cells, so bytes are dropped only by the other thread's
  // sweeps.
  quadcache::CacheKeeper keeper(1000, 1u << 20);
  Channel channel(io.get(), 4, 0, group, &keeper);
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  std::atomic<bool> stop{false};
  std::atomic<int> sweeps{0};
  std::thread evictor([&] {
    while (!stop.load()) {
      // The limit of 0 evicts what is listed, and the old limit then lets new bytes in, so bytes
      // can vanish between a request finding them and using them.
      keeper.setNodeLimit(0);
      keeper.setNodeLimit(1000);
      ++sweeps;
      std::this_thread::yield();
    }
  });
  std::mt19937 random(3);
  mustFinish(
      [&] {
        // Runs on until both are reached, 400 requests and 50 sweeps, so a slow start of the other
        // thread cannot leave the race untried.
        for (int i = 0; i < 400 || sweeps.load() < 50; ++i) {
          const unsigned x = random() % 8, y = random() % 8;
          InstanceSlot slot;
          cache.nextRequestFrame();
          // The cell must arrive whether its bytes were still kept or had to be read again. A
          // failed ASSERT leaves only the lambda, so the other thread is still stopped and joined
          // below.
          ASSERT_TRUE(cache.getNode(x, y, 3, &slot, 1.0f, false));
          ASSERT_EQ(bytesOf(slot), "cell" + std::to_string(x) + std::to_string(y));
          // Even rounds write the unchanged bytes back, so the expected text stays the same
          // however often a cell is evicted and read.
          cache.releaseNode(slot, i % 2 == 0);
          cache.finishRequestFrame();
        }
      },
      "requests racing the compressed cache's evictions");
  stop = true;
  // The other thread uses the keeper, so it has to end before the final counts are taken and the
  // keeper is destroyed.
  evictor.join();
  cache.closeChannel();
  EXPECT_EQ(channel.stats->live(), 0);
  EXPECT_EQ(keeper.nodes(), 0u);
  EXPECT_EQ(keeper.cost(), 0u);
}
