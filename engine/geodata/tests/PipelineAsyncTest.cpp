// The asynchronous road through the quadtree cache, with an in-process
// back end standing in for the network: in-flight limit, stale entries,
// errors, withdrawals, refusals, and closing with requests out.

#include "engine/geodata/pipeline/AsyncIOStage.h"
#include "engine/geodata/pipeline/CacheGroup.h"
#include "engine/geodata/pipeline/QuadtreeCache.h"
#include "engine/geodata/pipeline/ThreadPool.h"
#include "engine/geodata/tests/PipelineTestFakes.h"

#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using pipelinetest::CountingInstantiator;
using pipelinetest::DecodedCell;
using pipelinetest::DecoderStats;
using pipelinetest::FakeAsyncIO;
using testsupport::mustFinish;
using testsupport::waitFor;
using Outcome = FakeAsyncIO::Outcome;

namespace {

// An empty slot gives a readable text, so a failed comparison prints "<null>" and nothing is read
// through a null pointer.
std::string bytesOf(void* instance) {
  return instance ? static_cast<DecodedCell*>(instance)->bytes : "<null>";
}

// Fills levels 0 to 4 completely, with 2^level cells along each side. The content names the cell,
// for example "3,2@2" for x 3, y 2 on level 2, so a payload delivered to the wrong slot is
// noticed.
std::unique_ptr<FakeAsyncIO> network() {
  auto io = std::make_unique<FakeAsyncIO>(5, 0);
  for (unsigned level = 0; level < 5; ++level)
    for (unsigned y = 0; y < (1u << level); ++y)
      for (unsigned x = 0; x < (1u << level); ++x)
        io->put(x, y, level, std::to_string(x) + "," + std::to_string(y) + "@" + std::to_string(level));
  return io;
}

// One cache with its decoder statistics. The back end is not owned: a test declares it before the
// channel so that it outlives the cache. Opening can fail, so tests assert opened before they use
// the rest.
struct Channel {
  explicit Channel(QuadtreeIO* io)
      : stats(std::make_shared<DecoderStats>()),
        cache(new QuadtreeCache(5, QuadtreeCache::DEFAULT_CACHING, 0)) {
    opened = cache->initChannel(new CountingInstantiator(stats), io, true, nullptr, nullptr);
  }
  // Null if the first stage is of another type. The pointer belongs to the cache's pipeline, not
  // to the caller.
  AsyncIOStage* stage() const { return dynamic_cast<AsyncIOStage*>(cache->stage_at(0)); }
  // Empty slots are skipped, because a cell that failed has nothing to release. Clearing each slot
  // afterwards keeps a second call from releasing the same cell twice.
  void releaseAll(std::vector<InstanceSlot>& slots) {
    for (InstanceSlot& slot : slots) {
      if (slot)
        cache->releaseNode(slot, false);
      slot = nullptr;
    }
  }
  // Declared before the cache and therefore destroyed after it, so the counts can still be read
  // once the cache is gone.
  std::shared_ptr<DecoderStats> stats;
  std::unique_ptr<QuadtreeCache> cache;
  bool opened = false;
};

} // namespace

// The 20 cells are x 0 to 15 in row 0 and x 0 to 3 in row 1 of level 4, with priorities rising
// from 1.00 to 1.19. They are all queued before finishRequestFrame lets the stages run, so the
// limit is met by a full queue.
TEST(PipelineAsyncTest, TwentyRequestsInOneFrameWithEightInFlight) {
  auto io = network();
  for (unsigned i = 0; i < 20; ++i)
    io->script(i % 16, i / 16, 4, Outcome::Hold);
  Channel channel(io.get());
  ASSERT_TRUE(channel.opened);
  ASSERT_NE(channel.stage(), nullptr);
  QuadtreeCache& cache = *channel.cache;
  std::vector<InstanceSlot> slots(20);
  cache.nextRequestFrame();
  for (unsigned i = 0; i < 20; ++i)
    EXPECT_TRUE(cache.getNode(i % 16, i / 16, 4, &slots[i], 1.0f + 0.01f * static_cast<float>(i), true));
  cache.finishRequestFrame();
  // Held at the back end: the stage stops at eight.
  ASSERT_TRUE(waitFor([&] { return io->held() == 8; }));
  EXPECT_EQ(channel.stage()->inFlight(), 8u);
  io->releaseHeld();
  mustFinish([&] { EXPECT_TRUE(cache.completeRequests(30.0f)); }, "completeRequests");
  for (unsigned i = 0; i < 20; ++i)
    EXPECT_EQ(bytesOf(slots[i]), std::to_string(i % 16) + "," + std::to_string(i / 16) + "@4");
  // The limit is checked from both sides: what the back end saw outstanding at most, and what the
  // stage itself counted.
  EXPECT_EQ(io->maxOutstanding(), 8);
  EXPECT_EQ(channel.stage()->maxInFlight(), 8u);
  EXPECT_EQ(cache.statistics().delivered, 20u);
  EXPECT_EQ(cache.active_node_cnt(), 20u);
  cache.nextRequestFrame();
  channel.releaseAll(slots);
  EXPECT_EQ(cache.active_node_cnt(), 0u);
}

// The cell is asked for in the first frame and the frame counter then moves on three times without
// a renewal. finishRequestFrame is called only in the last frame, so nothing could be read before
// the entry had grown stale.
TEST(PipelineAsyncTest, AnEntryNotRenewedForThreeFramesIsDroppedUnread) {
  auto io = network();
  Channel channel(io.get());
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  InstanceSlot stale, fresh;
  cache.nextRequestFrame();
  cache.getNode(1, 1, 1, &stale, 1.0f, true); // the stages stay paused
  cache.nextRequestFrame();
  cache.nextRequestFrame();
  cache.nextRequestFrame();
  cache.getNode(0, 0, 0, &fresh, 1.0f, true);
  cache.finishRequestFrame();
  // The leftover registration of the dropped cell does not hold the wait.
  mustFinish([&] { cache.completeRequests(); }, "completeRequests with a dropped cell");
  EXPECT_EQ(bytesOf(fresh), "0,0@0");
  EXPECT_EQ(stale, nullptr);
  // Only the root reached the back end; the stale cell was dropped before a read was issued for
  // it.
  EXPECT_EQ(io->accepted(), 1);
  CacheEntryState state;
  EXPECT_FALSE(cache.entryState(1, 1, 1, state)); // deleted
  cache.nextRequestFrame();
  cache.releaseNode(fresh, false);
}

// Five cells get five different fates: slot 0 is refused, 1 fails, 2 is withdrawn, 3 is destroyed
// unanswered and 4 is delivered. None of them may keep completeRequests waiting.
TEST(PipelineAsyncTest, ErrorsWithdrawalsAndRefusalsEndTheWaitAndCanBeAskedAgain) {
  auto io = network();
  io->script(1, 0, 1, Outcome::Error);
  io->script(0, 1, 1, Outcome::Cancel);
  io->script(1, 1, 1, Outcome::Drop);
  Channel channel(io.get());
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  std::vector<InstanceSlot> slots(5);
  testsupport::LogCapture capture;
  cache.nextRequestFrame();
  io->refuseNext(1); // the most urgent request is refused
  // The priorities fall from 1.9 to 1.2 so that the root goes out first and meets the one refusal.
  // With another order the refusal would hit another cell and the counts below would shift.
  cache.getNode(0, 0, 0, &slots[0], 1.9f, true);
  cache.getNode(1, 0, 1, &slots[1], 1.5f, true);
  cache.getNode(0, 1, 1, &slots[2], 1.4f, true);
  cache.getNode(1, 1, 1, &slots[3], 1.3f, true);
  cache.getNode(0, 0, 1, &slots[4], 1.2f, true);
  cache.finishRequestFrame();
  mustFinish([&] { cache.completeRequests(); }, "completeRequests after failures");
  const auto stats = cache.statistics();
  EXPECT_EQ(stats.refused, 1u);
  EXPECT_EQ(stats.errors, 1u);
  EXPECT_EQ(stats.canceled, 2u); // withdrawn, and destroyed unanswered
  EXPECT_EQ(stats.delivered, 1u);
  EXPECT_EQ(bytesOf(slots[4]), "0,0@1");
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(slots[i], nullptr) << i;
  EXPECT_EQ(capture.count("!!! io_error for "), 1u);
  // Two withdrawn requests and the refused one; the error has its own line above.
  EXPECT_EQ(capture.count("!!! io_canceled for "), 3u);
  // The stage counts a request out after its answer reached the cache.
  EXPECT_TRUE(waitFor([&] { return channel.stage()->inFlight() == 0u; })) << channel.stage()->inFlight();

  // The timed wait of a frame with an undelivered cell says so.
  io->script(1, 0, 1, Outcome::Error);
  cache.nextRequestFrame();
  InstanceSlot again;
  cache.getNode(1, 0, 1, &again, 1.0f, true);
  cache.finishRequestFrame();
  // False does not mean that the time ran out here: the request was answered, but with an error,
  // so its cell was not delivered.
  EXPECT_FALSE(cache.completeRequests(30.0f));

  // Everything answers now: each can be asked for again.
  for (unsigned x = 0; x < 2; ++x)
    for (unsigned y = 0; y < 2; ++y)
      io->script(x, y, 1, Outcome::Success);
  cache.nextRequestFrame();
  // The only delivered cell is released before the loop clears the slots, since its slot holds the
  // pointer needed for that.
  cache.releaseNode(slots[4], false);
  for (InstanceSlot& slot : slots)
    slot = nullptr;
  cache.getNode(0, 0, 0, &slots[0], 1.9f, true);
  cache.getNode(1, 0, 1, &slots[1], 1.5f, true);
  cache.getNode(0, 1, 1, &slots[2], 1.4f, true);
  cache.getNode(1, 1, 1, &slots[3], 1.3f, true);
  cache.finishRequestFrame();
  mustFinish([&] { EXPECT_TRUE(cache.completeRequests(30.0f)); }, "completeRequests");
  EXPECT_EQ(bytesOf(slots[0]), "0,0@0");
  EXPECT_EQ(bytesOf(slots[1]), "1,0@1");
  EXPECT_EQ(bytesOf(slots[2]), "0,1@1");
  EXPECT_EQ(bytesOf(slots[3]), "1,1@1");
  cache.nextRequestFrame();
  channel.releaseAll(slots);
}

// With false as the last argument getNode waits for the answer itself. The slot is filled or left
// empty on return, and the result tells which. Both calls are made before finishRequestFrame, so
// they must get through while the frame is still open.
TEST(PipelineAsyncTest, SynchronousRequestOnAnAsynchronousChannel) {
  auto io = network();
  io->script(2, 2, 2, Outcome::Error);
  // The delay keeps the answer from being there at once, so the call really has to wait.
  io->setLatency(std::chrono::microseconds(500));
  Channel channel(io.get());
  ASSERT_TRUE(channel.opened);
  QuadtreeCache& cache = *channel.cache;
  InstanceSlot good, bad;
  cache.nextRequestFrame();
  mustFinish(
      [&] {
        EXPECT_TRUE(cache.getNode(3, 2, 2, &good, 1.0f, false));
        EXPECT_FALSE(cache.getNode(2, 2, 2, &bad, 1.0f, false));
      },
      "synchronous requests through the asynchronous stage");
  EXPECT_EQ(bytesOf(good), "3,2@2");
  EXPECT_EQ(bad, nullptr);
  cache.finishRequestFrame();
  cache.releaseNode(good, false);
}

// The four requests are parked at the back end and would never be answered, so closeChannel can
// only return if it takes them back.
TEST(PipelineAsyncTest, ClosingWithRequestsOutWithdrawsThem) {
  auto io = network();
  for (unsigned x = 0; x < 4; ++x)
    io->script(x, 0, 2, Outcome::Hold);
  auto otherIO = network();
  Channel other(otherIO.get()); // keeps the shared stage alive after the close
  Channel channel(io.get());
  ASSERT_TRUE(channel.opened && other.opened);
  std::vector<InstanceSlot> slots(4);
  channel.cache->nextRequestFrame();
  for (unsigned x = 0; x < 4; ++x)
    channel.cache->getNode(x, 0, 2, &slots[x], 1.0f, true);
  channel.cache->finishRequestFrame();
  ASSERT_TRUE(waitFor([&] { return io->held() == 4; }));
  // Fetched before the close, because stage() looks it up through the cache. It stays valid
  // afterwards only because the other channel uses the same stage.
  AsyncIOStage* stage = channel.stage();
  mustFinish([&] { channel.cache->closeChannel(); }, "closeChannel with requests out");
  EXPECT_EQ(io->outstanding(), 0);
  EXPECT_EQ(stage->inFlight(), 0u);
  for (void* slot : slots)
    EXPECT_EQ(slot, nullptr);
  // The slots are declared after the channel and would be destroyed first. Resetting here ends the
  // cache while they still exist, and also destroys a cache that is already closed.
  channel.cache.reset();
}

// The back end is declared outside the inner block, so it is still there to send its answers after
// the channel is gone.
TEST(PipelineAsyncTest, AnswersThatComeAfterCloseAreIgnored) {
  auto io = network();
  io->keepOnClear(true); // the back end keeps answering after the channel closed
  io->setLatency(std::chrono::milliseconds(20));
  {
    Channel channel(io.get());
    ASSERT_TRUE(channel.opened);
    std::vector<InstanceSlot> slots(6);
    channel.cache->nextRequestFrame();
    for (unsigned x = 0; x < 6; ++x)
      channel.cache->getNode(x, 1, 3, &slots[x], 1.0f, true);
    channel.cache->finishRequestFrame();
    // All six have to be out before the cache goes, or some would be dropped from the queue and
    // never test a late answer. Six is below the limit of eight, so they can be out together.
    ASSERT_TRUE(waitFor([&] { return io->accepted() == 6; }));
    // Destroyed without closeChannel, so the destructor has to do the closing itself.
    mustFinish([&] { channel.cache.reset(); }, "destroying a cache with requests out");
    // Answers decoded before the close were delivered and are still out:
    // the cache refuses their release, so they are ours to free. Nothing
    // else of the decoder's is left alive.
    int delivered = 0;
    // How many answers won the race against the close depends on timing, so the delivered cells
    // are counted and no fixed number is expected.
    for (InstanceSlot& slot : slots)
      delivered += slot.load() != nullptr;
    EXPECT_EQ(channel.stats->live(), delivered);
    for (InstanceSlot& slot : slots)
      delete slot.as<DecodedCell>();
  }
  // The answers arrive with nobody to take them.
  ASSERT_TRUE(waitFor([&] { return io->outstanding() == 0; }));
}

// Both channels run through one shared stage, which the comparison of the stage pointers makes
// sure of. Closing a must take out its own four parked requests and leave those of b in place.
TEST(PipelineAsyncTest, ClosingOneAsynchronousChannelLeavesAnotherDelivering) {
  auto ioA = network();
  auto ioB = network();
  for (unsigned x = 0; x < 4; ++x)
    ioA->script(x, 0, 2, Outcome::Hold);
  Channel a(ioA.get()), b(ioB.get());
  ASSERT_TRUE(a.opened && b.opened);
  ASSERT_EQ(a.stage(), b.stage());
  std::vector<InstanceSlot> slotsA(4), slotsB(6);
  a.cache->nextRequestFrame();
  b.cache->nextRequestFrame();
  for (unsigned x = 0; x < 4; ++x)
    a.cache->getNode(x, 0, 2, &slotsA[x], 1.5f, true);
  for (unsigned x = 0; x < 6; ++x)
    b.cache->getNode(x, 2, 3, &slotsB[x], 1.0f, true);
  a.cache->finishRequestFrame();
  b.cache->finishRequestFrame();
  ASSERT_TRUE(waitFor([&] { return ioA->held() == 4; }));
  // b is waited for only after this, so its cells must arrive although requests were removed from
  // the shared stage in the meantime.
  mustFinish([&] { a.cache->closeChannel(); }, "closeChannel");
  mustFinish([&] { EXPECT_TRUE(b.cache->completeRequests(30.0f)); }, "completeRequests");
  for (unsigned x = 0; x < 6; ++x)
    EXPECT_EQ(bytesOf(slotsB[x]), std::to_string(x) + ",2@3");
  b.cache->nextRequestFrame();
  b.releaseAll(slotsB);
}

// Mixes the outcomes over 40 frames and checks at the end that nothing is left: no active node, no
// live cell, nothing in the keeper.
TEST(PipelineAsyncTest, ManyFramesWithMixedOutcomes) {
  auto io = network();
  io->setLatency(std::chrono::microseconds(200));
  auto group = std::make_shared<CacheGroup>(MRU, 16, 1u << 30);
  // The cache gets only a pointer to the keeper, so the keeper is declared first and outlives it.
  quadcache::CacheKeeper keeper(24, 1u << 20);
  auto stats = std::make_shared<DecoderStats>();
  QuadtreeCache cache(5, QuadtreeCache::DEFAULT_CACHING, 0);
  ASSERT_TRUE(cache.initChannel(new CountingInstantiator(stats), io.get(), true, group, &keeper));
  unsigned seed = 11;
  // A small generator with a fixed seed, giving 0 to 32767. The choices repeat from run to run of
  // the same build, while the timing of the answers still varies.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  std::vector<InstanceSlot> held;
  mustFinish(
      [&] {
        for (int frame = 0; frame < 40; ++frame) {
          cache.nextRequestFrame();
          // Cells of the last frame are released before the vector is replaced below, as it holds
          // the only pointers to them. Slots whose request failed or has not finished are null and
          // skipped.
          for (void* instance : held)
            if (instance)
              cache.releaseNode(instance, false);
          held = std::vector<InstanceSlot>(20);
          for (int i = 0; i < 5; ++i) {
            const Outcome outcomes[] = {Outcome::Success, Outcome::Error, Outcome::Cancel,
                                        Outcome::Drop};
            io->script(next() % 16, next() % 16, 4, outcomes[next() % 4]);
          }
          if (frame % 9 == 0)
            io->refuseNext(2);
          for (InstanceSlot& slot : held) {
            // Levels 2 to 4 with 4, 8 or 16 cells along a side, so the coordinates always exist.
            // Two slots may draw the same cell in one frame.
            const unsigned level = 2 + next() % 3;
            const unsigned n = 1u << level;
            cache.getNode(next() % n, next() % n, level, &slot,
                          1.0f + static_cast<float>(next() % 100) / 100.0f, true);
          }
          cache.finishRequestFrame();
          // Every fourth frame waits without a limit, the other even frames wait 2 ms and the odd
          // ones up to 30 s. After the short wait the next frame can begin with requests still
          // out. The results are ignored because failed cells are expected.
          if (frame % 4 == 0)
            cache.completeRequests();
          else
            cache.completeRequests(frame % 2 == 0 ? 0.002f : 30.0f);
        }
        // The loop releases a frame's cells only at the start of the next one, so the last frame
        // needs this extra round.
        cache.nextRequestFrame();
        for (void* instance : held)
          if (instance)
            cache.releaseNode(instance, false);
        cache.finishRequestFrame();
      },
      "frames of mixed asynchronous outcomes");
  EXPECT_EQ(cache.active_node_cnt(), 0u);
  // Cells can stay cached after their release, so the live count is checked only once closing has
  // emptied the caches.
  cache.closeChannel();
  EXPECT_EQ(stats->live(), 0);
  EXPECT_EQ(keeper.nodes(), 0u);
  EXPECT_EQ(keeper.cost(), 0u);
}
