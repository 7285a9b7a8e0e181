// The stage base: request-frame handshake, the generic cycle, moving on to
// the next stage, thread pools, gates and sync sets.

#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/geodata/pipeline/PipelineStage.h"
#include "engine/geodata/pipeline/PipelineSync.h"
#include "engine/geodata/pipeline/ThreadPool.h"
#include "engine/geodata/tests/PipelineTestFakes.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using pipelinetest::FakeOwner;
using testsupport::mustFinish;
using testsupport::waitFor;

namespace {

// Runs the stage base through its pause and release handshake, its work cycle and its queue, with
// a stage that only records the x of each entry it promotes. Tests append entries under the
// owner's entry mutex, release the stage with finish_requests(), poll the recorded order until the
// expected count is there, and pause again with begin_requests() before judging the final order. A
// test on threads hands its stage to a PipelineThreadPool and never deletes it itself. Steps whose
// likely failure is a hang mostly run inside mustFinish.
class RecordingStage : public PipelineStage {
public:
  RecordingStage() : PipelineStage("test-stage") {}
  bool promote(CacheEntryT* entry) override {
    // Worker threads append here while the test thread polls order(), so both take the mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_order.push_back(entry->x());
    return true;
  }
  bool demote(CacheEntryT*) override { return true; }
  // Returns a copy made under the lock, so a caller can sort or compare it while workers go on
  // recording.
  std::vector<unsigned> order() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_order;
  }

private:
  mutable std::mutex m_mutex;
  std::vector<unsigned> m_order;
};

// Keeps test entries alive while stages hold raw pointers to them. Where threads run, it has to
// outlive their use of the queue.
struct OwnedEntries {
  explicit OwnedEntries(FakeOwner& owner) : owner(owner) {}
  // The returned pointer stays valid when the vector grows, because only the unique_ptrs move.
  CacheEntryT* make(unsigned x, float priority, std::uint64_t frame) {
    entries.emplace_back(new CacheEntryT(x, 0, 0, nullptr, &owner));
    entries.back()->setPriority(priority);
    entries.back()->setLastRequestFrame(frame);
    return entries.back().get();
  }
  FakeOwner& owner;
  std::vector<std::unique_ptr<CacheEntryT>> entries;
};

} // namespace

TEST(StageTest, HandshakeFlags) {
  RecordingStage stage;
  EXPECT_TRUE(stage.paused()); // a new stage is paused
  mustFinish([&] { stage.begin_requests(); }, "begin_requests on a paused stage");
  stage.finish_requests();
  EXPECT_FALSE(stage.paused());
  stage.finish_requests(); // released already: nothing
  EXPECT_FALSE(stage.paused());
  mustFinish([&] { stage.begin_requests(); }, "begin_requests without threads");
  EXPECT_TRUE(stage.paused());
}

TEST(StageTest, PausingOrUnblockingWakesAThreadWaitingForWork) {
  FakeOwner owner;
  OwnedEntries e(owner);
  auto* stage = new RecordingStage();
  PipelineThreadPool pool(stage);
  ASSERT_EQ(pool.launch(1), 1u);
  {
    std::lock_guard<RecursiveMutex> lock(owner.entry_mutex());
    stage->append(e.make(7, 1.0f, 0));
  }
  stage->finish_requests();
  // Once the entry is done the thread waits in an empty queue.
  ASSERT_TRUE(waitFor([&] { return stage->order().size() == 1; }));
  // The thread sleeps on an empty queue, so the pause has to wake it. Otherwise begin_requests()
  // would wait for a thread that never answers.
  mustFinish([&] { stage->begin_requests(); }, "begin_requests with a waiting thread");

  stage->finish_requests();
  {
    std::lock_guard<RecursiveMutex> lock(owner.entry_mutex());
    stage->append(e.make(8, 1.0f, 0));
  }
  ASSERT_TRUE(waitFor([&] { return stage->order().size() == 2; }));
  stage->unblock();
  // The thread leaves its cycle and gives its token back.
  mustFinish([&] { stage->tokens().grabAll(); }, "the cycle after unblock");
  // The test now holds the thread's token and gives it back before the pool is destroyed.
  stage->tokens().returnAll();
}

TEST(StageTest, GenericCycleWorksOnEntriesNotWantedThisFrameLast) {
  FakeOwner owner;
  owner.frame = 5;
  OwnedEntries e(owner);
  auto* stage = new RecordingStage();
  PipelineThreadPool pool(stage);
  // By priority alone this entry (0.5) would come before the other two (0.3 and 0.2). Its request
  // frame 4 is behind the owner's frame 5, which moves it to the end and drops its priority to 0.
  CacheEntryT* stale = e.make(0, 0.5f, 4);
  {
    std::lock_guard<RecursiveMutex> lock(owner.entry_mutex());
    stage->append(stale);
    stage->append(e.make(1, 0.3f, 5));
    stage->append(e.make(2, 0.2f, 5));
  }
  // The thread starts after all three entries are queued, so the order does not depend on timing.
  ASSERT_EQ(pool.launch(1), 1u);
  stage->finish_requests();
  ASSERT_TRUE(waitFor([&] { return stage->order().size() == 3; }));
  mustFinish([&] { stage->begin_requests(); }, "begin_requests");
  EXPECT_EQ(stage->order(), (std::vector<unsigned>{1, 2, 0}));
  EXPECT_EQ(stale->priority(), 0.0f);
  std::lock_guard<RecursiveMutex> lock(owner.entry_mutex());
  EXPECT_EQ(stale->state(), CacheEntryState::Advancing);
}

TEST(StageTest, AdvanceStage) {
  FakeOwner owner;
  OwnedEntries e(owner);
  RecordingStage first, second;
  owner.stages = {&first, &second};
  // The entry mutex is held for the whole test, since states, stage indices and queues change in
  // each step.
  std::lock_guard<RecursiveMutex> lock(owner.entry_mutex());

  // An instantiated entry is finished: neither its state nor its index moves.
  CacheEntryT* done = e.make(0, 1.0f, 0);
  done->setState(CacheEntryState::Instantiated);
  done->setStageIndex(1);
  first.advance_stage(done);
  EXPECT_EQ(done->state(), CacheEntryState::Instantiated);
  EXPECT_EQ(done->stageIndex(), 1u);

  CacheEntryT* moving = e.make(1, 1.0f, 0);
  moving->setStageIndex(0);
  first.advance_stage(moving);
  EXPECT_EQ(moving->state(), CacheEntryState::Queued);
  EXPECT_EQ(moving->stageIndex(), 1u);
  EXPECT_EQ(second.queue().size(), 1);

  // Index 1 is the last of two stages. The index still rises to 2, but no stage takes the entry,
  // so the second queue keeps only the one from the step before.
  CacheEntryT* last = e.make(2, 1.0f, 0);
  last->setStageIndex(1);
  second.advance_stage(last);
  EXPECT_EQ(last->state(), CacheEntryState::Advancing);
  EXPECT_EQ(last->stageIndex(), 2u);
  EXPECT_EQ(second.queue().size(), 1);
}

TEST(StageTest, RemoveCacheTakesOnlyThatCachesEntries) {
  FakeOwner mine, other;
  OwnedEntries a(mine), b(other);
  RecordingStage stage;
  stage.finish_requests(); // released: remove_cache pauses it itself
  {
    std::lock_guard<RecursiveMutex> lock(mine.entry_mutex());
    stage.append(a.make(0, 1.0f, 0));
    stage.append(a.make(1, 0.5f, 0));
  }
  {
    std::lock_guard<RecursiveMutex> lock(other.entry_mutex());
    // Priority 0.7 lies between the 1.0 and 0.5 of the other cache, so removal has to pick entries
    // from both sides of it.
    stage.append(b.make(2, 0.7f, 0));
  }
  mustFinish([&] { stage.remove_cache(&mine); }, "remove_cache");
  ASSERT_EQ(stage.queue().size(), 1);
  EXPECT_EQ(stage.queue().getAllElements()[0]->x(), 2u);
  EXPECT_FALSE(stage.paused());
}

TEST(StageTest, LaunchGrowsAndShrinksThePool) {
  PipelineContext context;
  auto* stage = new RecordingStage();
  {
    PipelineThreadPool pool(stage, &context);
    EXPECT_EQ(pool.launch(2), 2u);
    ASSERT_TRUE(waitFor([&] { return context.liveThreads() == 2; }));
    EXPECT_EQ(stage->threads(), 2);
    // The argument is the wanted total, not a number to add: going from 2 to 1 ends one thread.
    // The join is over on return, so the counts below need no polling.
    EXPECT_EQ(pool.launch(1), 1u); // stops, joins and deletes the second
    EXPECT_EQ(context.liveThreads(), 1);
    EXPECT_EQ(stage->threads(), 1);
    EXPECT_EQ(stage->tokens().size(), 1u);
    // The survivor still works.
    FakeOwner owner;
    OwnedEntries e(owner);
    {
      std::lock_guard<RecursiveMutex> lock(owner.entry_mutex());
      stage->append(e.make(3, 1.0f, 0));
    }
    stage->finish_requests();
    ASSERT_TRUE(waitFor([&] { return stage->order().size() == 1; }));
    // The owner and entries are declared after the pool and die before it, so the thread must be
    // paused before this scope ends.
    stage->begin_requests();
  }
  EXPECT_EQ(context.liveThreads(), 0);
}

TEST(StageTest, StoppingAJustLaunchedThreadIsReliable) {
  PipelineContext context;
  mustFinish(
      [&] {
        for (int i = 0; i < 100; ++i) {
          // The pool is destroyed right after the launch, so the stop can arrive before a thread
          // has reached its cycle. The stage is never released, so the threads must also be able
          // to end while it is paused.
          PipelineThreadPool pool(new RecordingStage(), &context);
          pool.launch(i % 2 + 1);
        }
      },
      "launching and stopping pools");
  EXPECT_EQ(context.liveThreads(), 0);
}

TEST(StageTest, SeveralThreadsShareTheWorkOfOneRelease) {
  FakeOwner owner;
  OwnedEntries e(owner);
  auto* stage = new RecordingStage();
  PipelineThreadPool pool(stage);
  ASSERT_EQ(pool.launch(3), 3u);
  {
    std::lock_guard<RecursiveMutex> lock(owner.entry_mutex());
    for (unsigned i = 0; i < 50; ++i)
      stage->append(e.make(i, 1.0f, 0));
  }
  stage->finish_requests();
  ASSERT_TRUE(waitFor([&] { return stage->order().size() == 50; }));
  mustFinish([&] { stage->begin_requests(); }, "begin_requests with three threads");
  // Read after the pause, so an entry promoted twice would show up here as a duplicate.
  std::vector<unsigned> seen = stage->order();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()); // each once
}

TEST(StageTest, GateWaits) {
  Gate gate;
  EXPECT_TRUE(gate.wait(0.0f));
  gate.close();
  EXPECT_FALSE(gate.isOpen());
  EXPECT_FALSE(gate.wait(0.0f));
  EXPECT_FALSE(gate.wait(-1.0f));
  EXPECT_FALSE(gate.wait(0.001f));
  std::thread opener([&] { gate.open(); });
  // The gate may open before or during this wait, and both give true. The 30 seconds are only an
  // upper limit.
  EXPECT_TRUE(gate.wait(30.0f));
  opener.join();
  EXPECT_TRUE(gate.wait(0.0f));
}

TEST(StageTest, SyncSetOpensWhenEveryRequestSettled) {
  PipelineSyncSet set;
  EXPECT_TRUE(set.hasFinished());
  set.registerRequest();
  set.registerRequest();
  EXPECT_FALSE(set.hasFinished());
  EXPECT_FALSE(set.wait(0.0f));
  set.completeRequest(true);
  EXPECT_FALSE(set.hasFinished());
  // A failed request settles the set just like a delivered one. It only adds to undelivered().
  std::thread last([&] { set.completeRequest(false); });
  set.wait();
  last.join();
  EXPECT_TRUE(set.hasFinished());
  EXPECT_EQ(set.count(), 0);
  EXPECT_EQ(set.undelivered(), 1);
  set.completeRequest(true); // more completions than registrations change nothing
  EXPECT_EQ(set.count(), 0);
  EXPECT_TRUE(set.hasFinished());
}
