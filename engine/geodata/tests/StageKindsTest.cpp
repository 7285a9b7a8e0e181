// The three stage kinds driven directly: the IO stage's passes over a
// frame's requests, the asynchronous stage's in-flight limit, refusals,
// withdrawals and late answers, and the instantiation stage's decode.

#include "engine/geodata/pipeline/AsyncIOStage.h"
#include "engine/geodata/pipeline/IOStage.h"
#include "engine/geodata/pipeline/InstantiationStage.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/geodata/tests/PipelineTestFakes.h"

#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using pipelinetest::CountingInstantiator;
using pipelinetest::DecodedCell;
using pipelinetest::DecoderStats;
using pipelinetest::FakeOwner;
using testsupport::waitFor;

namespace {

// Keeps a test's entries alive while stage and owner refer to them by raw pointer. Holding them
// through unique_ptr keeps their addresses fixed when the vector grows.
struct StagedEntries {
  explicit StagedEntries(FakeOwner& owner) : owner(owner) {}
  // A requested entry waiting at stage 0.
  CacheEntryT* queue(PipelineStage& stage, unsigned x, float priority, std::uint64_t frame) {
    // No instantiator is given, since the tests using this helper stop before decoding. The x
    // coordinate is what tells the entries apart.
    entries.emplace_back(new CacheEntryT(x, 0, 0, nullptr, &owner));
    CacheEntryT* entry = entries.back().get();
    entry->setPriority(priority);
    entry->setLastRequestFrame(frame);
    // Setting the index and joining the queue happen under one lock, so that no other thread sees
    // an entry that is queued without a stage or the reverse.
    std::lock_guard<RecursiveMutex> lock(owner.entry_mutex());
    entry->setStageIndex(0);
    stage.append(entry);
    return entry;
  }
  CacheEntryState state(CacheEntryT* entry) {
    // State changes happen under this mutex. It is recursive, so a thread that already holds it
    // can call this as well.
    std::lock_guard<RecursiveMutex> lock(owner.entry_mutex());
    return entry->state();
  }
  FakeOwner& owner;
  std::vector<std::unique_ptr<CacheEntryT>> entries;
};

// Prints the pointer as the stages do in their log lines, which ties a message to one entry.
std::string address(const CacheEntryT* entry) {
  std::ostringstream out;
  out << static_cast<const void*>(entry);
  return out.str();
}

// Runs one cycle of a stage without a thread of its own.
void runCycle(PipelineStage& stage) {
  // Adds a token only when none is left, so repeated cycles do not pile them up.
  if (stage.tokens().size() == 0)
    stage.tokens().increaseTokenPool(1);
  // begin_requests() pauses the stage, so finish_requests() has to come before the queue is
  // processed, or nothing would be read.
  stage.begin_requests();
  stage.finish_requests();
  stage.process_queue();
}

} // namespace

TEST(StageKindsTest, IOStageReadsThisFrameFirstAndDropsStaleEntriesUnread) {
  IOStage stage;
  FakeOwner owner;
  owner.frame = 10;
  owner.stages = {&stage};
  std::vector<unsigned> reads;
  owner.onRead = [&](unsigned x, unsigned, unsigned, utils::ByteBuffer& out) {
    reads.push_back(x);
    out = utils::ByteBuffer::copyOf("abc", 3);
    return true;
  };
  StagedEntries e(owner);
  e.queue(stage, 0, 0.5f, 10);
  CacheEntryT* previous = e.queue(stage, 1, 1.5f, 9);
  CacheEntryT* stale = e.queue(stage, 2, 1.8f, 7);
  e.queue(stage, 3, 1.0f, 10);
  e.queue(stage, 4, 0.2f, 8);
  runCycle(stage);
  // The entries of frame 10 go first by priority, 1.0 before 0.5, even ahead of the 1.5 from frame
  // 9. Entry 4 is two frames old and still read. Entry 2 is three frames old and is dropped in
  // spite of the highest priority, 1.8.
  EXPECT_EQ(reads, (std::vector<unsigned>{3, 0, 1, 4}));
  EXPECT_EQ(owner.removed, std::vector<CacheEntryT*>{stale});
  EXPECT_EQ(stage.queue().size(), 0);
  std::lock_guard<RecursiveMutex> lock(owner.entry_mutex());
  EXPECT_EQ(previous->state(), CacheEntryState::Advancing);
  // A successful read moves the index from 0 to 1 and leaves the bytes on the entry for the next
  // stage.
  EXPECT_EQ(previous->stageIndex(), 1u);
  ASSERT_NE(previous->buffer(), nullptr);
  EXPECT_EQ(previous->buffer()->bytes().size(), 3u);
}

TEST(StageKindsTest, IOStageReportsAFailedReadToItsOwner) {
  IOStage stage;
  FakeOwner owner;
  // No onRead handler is set, which makes the fake owner's read fail.
  owner.stages = {&stage};
  StagedEntries e(owner);
  CacheEntryT* entry = e.queue(stage, 0, 1.0f, 0);
  testsupport::LogCapture capture;
  runCycle(stage);
  // One failure leaves two lines, the first for the read and the second for the promotion that
  // failed with it.
  EXPECT_EQ(capture.count("READ FAILED FOR Node " + address(entry)), 1u);
  EXPECT_EQ(capture.count("Error promoting req Node " + address(entry)), 1u);
  ASSERT_EQ(owner.failed.size(), 1u);
  EXPECT_EQ(owner.failed[0].first, entry);
  EXPECT_EQ(owner.failed[0].second, EntryFailure::ReadFailed);
  EXPECT_EQ(entry->buffer(), nullptr);
}

TEST(StageKindsTest, PausingTheIOStageStopsReadsButStillDropsStaleEntries) {
  IOStage stage;
  FakeOwner owner;
  owner.frame = 10;
  owner.stages = {&stage};
  std::vector<unsigned> reads;
  std::thread pauser;
  owner.onRead = [&](unsigned x, unsigned, unsigned, utils::ByteBuffer& out) {
    reads.push_back(x);
    // The pause comes from a second thread because this one is inside process_queue(). Waiting for
    // paused() makes the pause visible before the first read returns and the next entry is
    // considered.
    if (reads.size() == 1) {
      pauser = std::thread([&] { stage.begin_requests(); });
      EXPECT_TRUE(waitFor([&] { return stage.paused(); }));
    }
    out = utils::ByteBuffer::copyOf("x", 1);
    return true;
  };
  StagedEntries e(owner);
  e.queue(stage, 0, 1.5f, 10);
  e.queue(stage, 1, 1.0f, 10);
  CacheEntryT* stale = e.queue(stage, 2, 0.1f, 5);
  e.queue(stage, 3, 1.9f, 9);
  e.queue(stage, 4, 0.5f, 10);
  runCycle(stage);
  // Joined only after the cycle, since begin_requests() may have to wait for the running cycle to
  // end. Joining inside the read could then block for good.
  pauser.join();
  EXPECT_EQ(reads, std::vector<unsigned>{0});
  EXPECT_EQ(owner.removed, std::vector<CacheEntryT*>{stale});
  // Of five entries one was read and one, five frames old, was dropped; 1, 3 and 4 stay for a
  // later cycle. Entry 3 has the highest priority but comes from frame 9, so entry 0 went before
  // it.
  EXPECT_EQ(stage.queue().size(), 3);
}

TEST(StageKindsTest, AsyncStageKeepsEightInFlightAndLeavesTheRestQueued) {
  AsyncIOStage stage;
  FakeOwner owner;
  owner.frame = 3;
  owner.stages = {&stage};
  std::vector<ASyncCallback*> held;
  // Returning true accepts the request and takes over the callback, which the test then has to
  // answer, delete or both.
  owner.onRequest = [&](unsigned, unsigned, unsigned, ASyncCallback* callback) {
    held.push_back(callback);
    return true;
  };
  StagedEntries e(owner);
  std::vector<CacheEntryT*> queued;
  // Priorities rise from 0.05 to 0.05 * 20 = 1.0, so entry 19 is the most urgent and its callback
  // arrives first, as held[0].
  for (unsigned i = 0; i < 20; ++i)
    queued.push_back(e.queue(stage, i, 0.05f * static_cast<float>(i + 1), 3));
  runCycle(stage);
  ASSERT_EQ(held.size(), 8u);
  EXPECT_EQ(stage.inFlight(), 8u);
  EXPECT_EQ(stage.maxInFlight(), 8u);
  EXPECT_EQ(stage.queue().size(), 12);
  // The most urgent went out; they wait Promoting.
  EXPECT_EQ(e.state(queued[19]), CacheEntryState::Promoting);
  EXPECT_EQ(e.state(queued[0]), CacheEntryState::Queued);

  utils::ByteBuffer bytes = utils::ByteBuffer::copyOf("..payload", 9);
  // The payload starts after the two dots. The entry keeps the whole buffer along with the offset
  // 2 instead of a trimmed copy.
  held[0]->io_completed(bytes, 2);
  delete held[0];
  // The answer gives its place back at once, but a queued entry is not sent out until another
  // cycle runs.
  EXPECT_EQ(stage.inFlight(), 7u);
  CacheEntryT* answered = queued[19];
  {
    std::lock_guard<RecursiveMutex> lock(owner.entry_mutex());
    EXPECT_EQ(answered->state(), CacheEntryState::Advancing);
    EXPECT_EQ(answered->stageIndex(), 1u);
    ASSERT_NE(answered->buffer(), nullptr);
    EXPECT_EQ(answered->buffer()->offset(), 2u);
  }
  held[1]->io_canceled();
  delete held[1];
  // Destroyed unanswered: a withdrawal as well.
  for (std::size_t i = 2; i < held.size(); ++i)
    delete held[i];
  EXPECT_EQ(stage.inFlight(), 0u);
  // One explicit withdrawal plus six callbacks destroyed unanswered. Deleting held[0] after its
  // answer does not count as a second outcome.
  ASSERT_EQ(owner.failed.size(), 7u);
  for (auto& failure : owner.failed) {
    EXPECT_EQ(failure.second, EntryFailure::Canceled);
    // They were requested in the current frame, 3, so a withdrawal resets them instead of deleting
    // them.
    EXPECT_EQ(e.state(failure.first), CacheEntryState::New);
  }
}

TEST(StageKindsTest, RefusalsAreCountedAndReportedEveryHundredth) {
  PipelineContext context, other;
  AsyncIOStage stage(&context);
  FakeOwner owner; // refuses every request
  owner.stages = {&stage};
  StagedEntries e(owner);
  const int quiet = 99; // refusals that end short of a multiple of 100
  testsupport::LogCapture capture;
  auto refuse = [&](int n) {
    // The x values repeat between calls, but new entries are created each time, so the refusals
    // add up across calls.
    for (int i = 0; i < n; ++i)
      e.queue(stage, static_cast<unsigned>(i), 1.0f, 0);
    // For 99 entries this takes two cycles, 64 and then 35.
    while (stage.queue().size() > 0) // a cycle looks at 64 entries at most
      runCycle(stage);
  };
  refuse(quiet);
  EXPECT_EQ(capture.count("requestCellData failed"), 0u);
  EXPECT_EQ(context.refusedRequests(), quiet);
  // The 100th refusal completes the first hundred and brings the first message.
  refuse(1);
  const int hundred = quiet + 1;
  EXPECT_EQ(capture.count("requestCellData failed " + std::to_string(hundred) +
                          " times in AsyncIOSTage."),
            1u);
  refuse(100);
  EXPECT_EQ(capture.count("requestCellData failed " + std::to_string(hundred + 100) +
                          " times in AsyncIOSTage."),
            1u);
  EXPECT_EQ(capture.count("requestCellData failed"), 2u);
  EXPECT_EQ(context.refusedRequests(), hundred + 100);
  EXPECT_EQ(other.refusedRequests(), 0) << "each context counts its own";
  // Refusals that are not logged still reach the owner: 99 + 1 + 100 = 200 failures.
  EXPECT_EQ(owner.failed.size(), static_cast<std::size_t>(quiet + 101));
  // A refused request gives its place back. Otherwise eight refusals would use up the limit and
  // the loop above would never empty the queue.
  EXPECT_EQ(stage.inFlight(), 0u);
  EXPECT_EQ(e.state(e.entries[0].get()), CacheEntryState::New);
}

TEST(StageKindsTest, WithdrawalResetsRecentEntriesAndDeletesOldOnes) {
  AsyncIOStage stage;
  FakeOwner owner;
  owner.frame = 10;
  owner.stages = {&stage};
  StagedEntries e(owner);
  CacheEntryT* threeAgo = e.queue(stage, 0, 1.0f, 7);
  CacheEntryT* fourAgo = e.queue(stage, 1, 1.0f, 6);
  // Called directly, without a cycle, so neither entry was handed out before. At frame 10 the ages
  // are 3 and 4, and the line between reset and deletion runs between them. The IO stage's pass
  // over its queue already drops an entry at an age of 3.
  stage.async_canceled(threeAgo);
  stage.async_canceled(fourAgo);
  {
    std::lock_guard<RecursiveMutex> lock(owner.entry_mutex());
    EXPECT_EQ(threeAgo->state(), CacheEntryState::New);
    // A reset entry belongs to no stage, so a new request can start it from the beginning.
    EXPECT_EQ(threeAgo->stageIndex(), kNoStage);
    EXPECT_EQ(fourAgo->state(), CacheEntryState::Removed);
  }
  EXPECT_EQ(owner.removed, std::vector<CacheEntryT*>{fourAgo});
  EXPECT_EQ(stage.queue().size(), 1); // the recent one was not in flight
}

TEST(StageKindsTest, IoErrorIsLoggedThenHandledAsWithdrawal) {
  AsyncIOStage stage;
  FakeOwner owner;
  owner.stages = {&stage};
  StagedEntries e(owner);
  CacheEntryT* entry = e.queue(stage, 0, 1.0f, 0);
  testsupport::LogCapture capture;
  stage.async_error(entry);
  const auto lines = capture.errLines();
  std::vector<std::string> mine;
  // Lines without this entry's address are left out, so unrelated messages do not disturb the
  // count. The order is kept, as the error must come before the withdrawal.
  for (const auto& line : lines)
    if (line.find(address(entry)) != std::string::npos)
      mine.push_back(line);
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_NE(mine[0].find("!!! io_error for " + address(entry)), std::string::npos);
  EXPECT_NE(mine[1].find("!!! io_canceled for " + address(entry)), std::string::npos);
  ASSERT_EQ(owner.failed.size(), 1u);
  // Though handled as a withdrawal, the owner is told Error and not Canceled, so it can tell the
  // two apart.
  EXPECT_EQ(owner.failed[0].second, EntryFailure::Error);
}

TEST(StageKindsTest, AnswersAfterCloseOrAfterTheStageAreIgnored) {
  // Held by pointer so that the stage can be destroyed in the middle of the test while a callback
  // is still open.
  auto stage = std::make_unique<AsyncIOStage>();
  FakeOwner owner;
  owner.frame = 1;
  owner.stages = {stage.get()};
  std::vector<ASyncCallback*> held;
  owner.onRequest = [&](unsigned, unsigned, unsigned, ASyncCallback* callback) {
    held.push_back(callback);
    return true;
  };
  StagedEntries e(owner);
  CacheEntryT* closed = e.queue(*stage, 0, 1.0f, 1);
  CacheEntryT* orphan = e.queue(*stage, 1, 0.5f, 1);
  runCycle(*stage);
  // The higher priority goes out first, so held[0] belongs to closed and held[1] to orphan.
  ASSERT_EQ(held.size(), 2u);
  stage->remove_cache(&owner); // its channel closes: places are given back
  EXPECT_EQ(stage->inFlight(), 0u);
  held[0]->io_completed(utils::ByteBuffer::copyOf("abc", 3), 0);
  delete held[0];
  EXPECT_EQ(e.state(closed), CacheEntryState::Promoting); // untouched
  EXPECT_EQ(closed->buffer(), nullptr);
  stage.reset(); // the stage goes before the last answer
  // The callback outlives the stage, so it has to find out that the stage is gone before using it.
  // A direct call into the stage would touch freed memory here.
  held[1]->io_error(ASyncCallback::NO_CELL_DATA);
  delete held[1];
  EXPECT_EQ(e.state(orphan), CacheEntryState::Promoting);
  // Neither late answer is reported: an owner that has left the stage hears no more from it.
  EXPECT_TRUE(owner.failed.empty());
}

TEST(StageKindsTest, AnswerBeforeRequestCellDataReturnsIsCountedOnce) {
  AsyncIOStage stage;
  FakeOwner owner;
  owner.stages = {&stage};
  owner.onRequest = [&](unsigned, unsigned, unsigned, ASyncCallback* callback) {
    // Answered on another thread before the request returns.
    std::thread answer([callback] {
      callback->io_completed(utils::ByteBuffer::copyOf("abc", 3), 0);
      delete callback;
    });
    // Joining makes the answer finish before the request returns, on every run. The stage
    // therefore must not hold a lock that io_completed() needs while it makes the request.
    answer.join();
    return true;
  };
  StagedEntries e(owner);
  CacheEntryT* entry = e.queue(stage, 0, 1.0f, 0);
  runCycle(stage);
  EXPECT_EQ(stage.inFlight(), 0u);
  // A maximum of 1 shows that the place was taken before the answer came, and the 0 above that it
  // was given back once. Counting after the request returned would leave a place occupied for
  // good.
  EXPECT_EQ(stage.maxInFlight(), 1u);
  EXPECT_EQ(e.state(entry), CacheEntryState::Advancing);
}

TEST(StageKindsTest, InstantiationDecodesThePayloadAndHandsTheEntryOn) {
  InstantiationStage stage;
  FakeOwner owner;
  // The position in this list is the stage index, so the stage under test sits at 1 and the entry
  // is given index 1 below.
  owner.stages = {nullptr, &stage};
  auto stats = std::make_shared<DecoderStats>();
  CountingInstantiator prototype(stats);
  CacheEntryT entry(1, 2, 3, &prototype, &owner);
  // The offset 3 skips "hdr", so the decoder should see the four bytes "cell".
  entry.cache_consume(utils::ByteBuffer::copyOf("hdrcell", 7), 3);
  {
    std::lock_guard<RecursiveMutex> lock(owner.entry_mutex());
    entry.setStageIndex(1);
  }
  EXPECT_TRUE(stage.promote(&entry));
  ASSERT_NE(entry.instantiator()->instance(), nullptr);
  EXPECT_EQ(static_cast<DecodedCell*>(entry.instantiator()->instance())->bytes, "cell");
  EXPECT_EQ(owner.promoted, std::vector<CacheEntryT*>{&entry});
  {
    std::lock_guard<RecursiveMutex> lock(owner.entry_mutex());
    // Success moves the index on to 2, although the owner lists no stage there.
    EXPECT_EQ(entry.stageIndex(), 2u);
    EXPECT_EQ(entry.state(), CacheEntryState::Advancing);
  }

  // Decoding again finds the instance there and keeps it.
  void* first = entry.instantiator()->instance();
  testsupport::LogCapture capture;
  EXPECT_TRUE(stage.promote(&entry));
  EXPECT_EQ(capture.count("InstantiationStage: HAD INSTANCE ALREADY"), 1u);
  EXPECT_EQ(entry.instantiator()->instance(), first);
  // The second promotion also reports success, but without creating another object, so pointers to
  // the first instance stay valid.
  EXPECT_EQ(stats->created.load(), 1);

  EXPECT_TRUE(stage.demote(&entry));
  EXPECT_EQ(entry.instantiator()->instance(), nullptr);
  // Demotion destroys the decoded object and does not just detach it from the entry, so the live
  // count returns to 0.
  EXPECT_EQ(stats->live(), 0);
}
