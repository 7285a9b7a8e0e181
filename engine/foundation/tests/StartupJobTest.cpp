/*
 * Checks the job that starts subsystems in order and lets other threads follow it. A manager turns
 * a root name into an order and can run the job in the background, or a test builds a job from an
 * order of its own and calls execute() directly. GatedChain gives the concurrent tests fixed
 * moments: wait until a callback is entered, check, then open its gate. A step counts once its
 * callback has succeeded, and both success and failure must release the waiters.
 */
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemStartupJob.h"
#include "engine/foundation/util/Log.h"
#include "tests/support/Gate.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace {

using Names = std::vector<std::string>;

using testsupport::Gate;

// A chain S0 <- S1 <- ... : each requires the one before, so the start order
// is S0, S1, ...; every callback waits at its own gate.
struct GatedChain {
  SubsystemManager manager;
  std::vector<std::shared_ptr<Gate>> gates;
  std::vector<std::shared_ptr<Subsystem>> subsystems;
  // Counts callbacks entered, not finished; atomic because they run on the job's thread while the
  // test reads it.
  std::atomic<int> calls{0};

  explicit GatedChain(int count, int failing = -1) {
    for (int i = 0; i < count; ++i) {
      const std::string name = "S" + std::to_string(i);
      auto subsystem = manager.createSubsystem(name, i ? Names{"S" + std::to_string(i - 1)} : Names{}, {});
      auto gate = std::make_shared<Gate>();
      Subsystem* raw = subsystem.get();
      // this is captured for the counter, so the chain must outlive the running start. The gate is
      // shared with the callback, but the subsystem is a raw pointer, which keeps it from owning
      // itself through its own callback.
      subsystem->setInitializationCallback([this, gate, raw, i, failing] {
        ++calls;
        gate->enterAndWait();
        if (i == failing) {
          raw->setLastError("disk full");
          return false;
        }
        return true;
      });
      gates.push_back(gate);
      subsystems.push_back(subsystem);
    }
  }
  // Whatever an assertion left closed is opened, so no thread waits for ever.
  ~GatedChain() {
    for (auto& gate : gates)
      gate->open();
  }
  std::string last() const { return subsystems.back()->getSubsystemName(); }
};

} // namespace

TEST(SubsystemStartupJob, BackgroundStartReportsEachStep) {
  GatedChain chain(4);
  auto job = chain.manager.startupSubsystemInBackground(chain.last());
  // Each subsystem still to be started counts as one unit, so the four give 4.0.
  EXPECT_EQ(job->getEstimatedStartupDuration(), 4.0f);
  EXPECT_FALSE(job->hasError());

  // A waiter that records the progress it sees after each wake-up.
  auto observed = std::async(std::launch::async, [job] {
    std::vector<float> seen;
    while (job->waitForProgressUpdate()) {
      seen.push_back(job->getProgress());
      // Needed to end the loop: a complete job answers true to each wait at once, so without this
      // check the loop would spin for ever.
      if (job->isStartupComplete())
        break;
    }
    return seen;
  });

  for (int i = 0; i < 4; ++i) {
    chain.gates[i]->waitEntered();
    // On entry to callback i, i steps are done: 0, 0.25, 0.5, then 0.75.
    EXPECT_EQ(job->getProgress(), i / 4.0f);
    EXPECT_FALSE(job->isStartupComplete());
    // Blocked in a callback: neither a step nor completion can arrive.
    EXPECT_FALSE(job->waitForCompletion(0));
    EXPECT_FALSE(job->waitForProgressUpdate(0.01f));
    chain.gates[i]->open();
  }
  EXPECT_TRUE(job->waitForCompletion(60));
  EXPECT_EQ(job->getProgress(), 1.0f);
  EXPECT_TRUE(job->isStartupComplete());
  EXPECT_FALSE(job->hasError());
  EXPECT_EQ(job->getError(), "");

  const std::vector<float> seen = observed.get();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0f);
  // The waiter may miss steps that come close together, so it need not see all four values, but a
  // wake-up must not repeat the progress of the one before.
  for (std::size_t i = 1; i < seen.size(); ++i)
    EXPECT_GT(seen[i], seen[i - 1]);
  for (float value : seen)
    EXPECT_TRUE(value == 0.25f || value == 0.5f || value == 0.75f || value == 1.0f) << value;

  // A complete job answers at once.
  EXPECT_TRUE(job->waitForProgressUpdate(0));
  EXPECT_TRUE(job->waitForProgressUpdate());
  for (const auto& subsystem : chain.subsystems)
    EXPECT_TRUE(subsystem->isInitialized());
}

TEST(SubsystemStartupJob, FailureStopsTheJobAndWakesEveryWaiter) {
  testsupport::LogCapture capture;
  // S2 fails after S0 and S1 succeed: progress stays at 2 / 4 = 0.5, three callbacks are entered,
  // and S3 is left untouched.
  GatedChain chain(4, 2);
  auto job = chain.manager.startupSubsystemInBackground(chain.last());
  chain.gates[0]->open();
  chain.gates[1]->open();
  chain.gates[2]->waitEntered();

  // Both waiters have to be ended by the failure itself: the 600 second limit is far longer than
  // the test should take, and the other wait has no limit.
  auto completion = std::async(std::launch::async, [job] { return job->waitForCompletion(600); });
  auto unbounded = std::async(std::launch::async, [job] {
    while (job->waitForProgressUpdate())
      ;
    return job->hasError();
  });
  chain.gates[2]->open();

  EXPECT_FALSE(completion.get());
  EXPECT_TRUE(unbounded.get());
  EXPECT_TRUE(job->hasError());
  EXPECT_EQ(job->getError(), "disk full");
  EXPECT_EQ(job->getProgress(), 0.5f);
  EXPECT_FALSE(job->isStartupComplete());
  EXPECT_EQ(chain.calls.load(), 3);
  EXPECT_TRUE(chain.subsystems[1]->isInitialized());
  EXPECT_EQ(chain.subsystems[2]->getInitializationState(), Subsystem::InitializationFailed);
  EXPECT_EQ(chain.subsystems[3]->getInitializationState(), Subsystem::NotInitialized);
  EXPECT_FALSE(job->waitForProgressUpdate(0));
  EXPECT_FALSE(job->waitForProgressUpdate());
  EXPECT_EQ(capture.count(" [e] Subsystem S2 failed to initialize, startup of S3 failed."), 1u);
}

TEST(SubsystemStartupJob, UnknownRootGivesAFailedJobAtOnce) {
  SubsystemManager manager;
  testsupport::LogCapture capture;
  auto job = manager.startupSubsystemInBackground("appEngine");
  EXPECT_TRUE(job->hasError());
  EXPECT_EQ(job->getError(), "No valid startup order found.");
  EXPECT_EQ(job->getProgress(), 0.0f);
  // An unknown root still reports 1 and not 0, and the waits below must answer without sitting out
  // their limits, since there are no steps to come.
  EXPECT_EQ(job->getEstimatedStartupDuration(), 1.0f);
  EXPECT_FALSE(job->isStartupComplete());
  EXPECT_FALSE(job->waitForProgressUpdate(600));
  EXPECT_FALSE(job->waitForProgressUpdate());
  EXPECT_FALSE(job->waitForCompletion(600));
  EXPECT_EQ(capture.count(" [e] Subsystem appEngine startup failed, because it is not registered."), 1u);
}

TEST(SubsystemStartupJob, MembersStartedBeforeCountAsProgressButNotTotal) {
  SubsystemManager manager;
  std::vector<float> atEntry;
  // Null while A and B are started by hand, so their callbacks record nothing.
  SubsystemStartupJob* running = nullptr;
  for (const char* name : {"A", "B", "C", "D"}) {
    auto subsystem = manager.createSubsystem(name, {}, {});
    subsystem->setInitializationCallback([&] {
      if (running)
        atEntry.push_back(running->getProgress());
      return true;
    });
  }
  ASSERT_TRUE(manager.getSubsystem("A")->initialize());
  ASSERT_TRUE(manager.getSubsystem("B")->initialize());

  std::vector<std::shared_ptr<Subsystem>> order;
  for (const char* name : {"A", "B", "C", "D"})
    order.push_back(manager.getSubsystem(name));
  SubsystemStartupJob job(order, manager);
  running = &job;
  EXPECT_EQ(job.getEstimatedStartupDuration(), 2.0f);
  EXPECT_TRUE(job.execute());
  // Entering C: two steps of two; entering D: three of two.
  EXPECT_EQ(atEntry, (std::vector<float>{1.0f, 1.5f}));
  // Four steps of two would be 2.0; a complete job reports 1.0 instead.
  EXPECT_EQ(job.getProgress(), 1.0f);
}

TEST(SubsystemStartupJob, NothingLeftToStartIsCompleteAtOnce) {
  SubsystemManager manager;
  auto subsystem = manager.createSubsystem("Done", {}, {});
  subsystem->setInitializationCallback([] { return true; });
  ASSERT_TRUE(subsystem->initialize());
  SubsystemStartupJob job({subsystem}, manager);
  // With a total of 0 there is no share to compute, so the job counts as complete even before
  // execute().
  EXPECT_EQ(job.getEstimatedStartupDuration(), 0.0f);
  EXPECT_TRUE(job.isStartupComplete());
  EXPECT_TRUE(job.waitForCompletion(0));
  EXPECT_TRUE(job.waitForProgressUpdate());
  EXPECT_TRUE(job.execute());
  EXPECT_EQ(job.getProgress(), 1.0f);
}

TEST(SubsystemStartupJob, OrderWithUnstartedDependencyFails) {
  testsupport::LogCapture capture;
  SubsystemManager manager;
  auto a = manager.createSubsystem("A", {"B", "Ghost"}, {});
  auto b = manager.createSubsystem("B", {}, {});
  a->setInitializationCallback([] { return true; });
  b->setInitializationCallback([] { return true; });
  // Out of order on purpose: A comes before the B it requires.
  SubsystemStartupJob job({a, b}, manager);
  EXPECT_FALSE(job.execute());
  EXPECT_TRUE(job.hasError());
  // The job's own error is the headline alone; the names of what is missing go to the log, split
  // into subsystems that exist but have not started and names that are not registered.
  EXPECT_EQ(job.getError(), "Could not start subsystem A, because not all dependencies are initialized:\n");
  EXPECT_FALSE(b->isInitialized());
  const auto errors = capture.errLines();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find(" [e] Could not start subsystem A, because not all dependencies are initialized."),
            std::string::npos);
  EXPECT_NE(errors[1].find(" [e] Uninitialized: B"), std::string::npos);
  EXPECT_NE(errors[2].find(" [e] Not registered: Ghost"), std::string::npos);
}

TEST(SubsystemStartupJob, ExceptionEndsTheJobAsFailedWithItsMessage) {
  testsupport::LogCapture capture;
  SubsystemManager manager;
  auto first = manager.createSubsystem("First", {}, {});
  auto thrower = manager.createSubsystem("Thrower", {"First"}, {});
  first->setInitializationCallback([] { return true; });
  thrower->setInitializationCallback([]() -> bool { throw std::runtime_error("folder cleanup failed"); });

  auto job = manager.startupSubsystemInBackground("Thrower");
  EXPECT_FALSE(job->waitForCompletion(600));
  // Ends because a failed job answers false even to a wait without a limit.
  while (job->waitForProgressUpdate())
    ;
  EXPECT_TRUE(job->hasError());
  EXPECT_EQ(job->getError(), "folder cleanup failed");
  EXPECT_EQ(job->getProgress(), 0.5f);
  // An exception leaves the state at NotInitialized, unlike a callback that returns false, which
  // gives InitializationFailed.
  EXPECT_EQ(thrower->getInitializationState(), Subsystem::NotInitialized);
  EXPECT_EQ(capture.count(" [e] Unhandled exception during subsystem startup!"), 1u);
}

TEST(SubsystemStartupJob, ForeignExceptionEndsTheJobAsFailed) {
  SubsystemManager manager;
  auto thrower = manager.createSubsystem("Thrower", {}, {});
  // An int is no std::exception, so there is no what() to take and the job falls back to a fixed
  // text.
  thrower->setInitializationCallback([]() -> bool { throw 42; });
  SubsystemStartupJob job({thrower}, manager);
  testsupport::LogCapture capture;
  EXPECT_FALSE(job.execute());
  EXPECT_TRUE(job.hasError());
  EXPECT_EQ(job.getError(), "Unhandled exception during subsystem startup!");
  EXPECT_FALSE(job.waitForProgressUpdate());
  EXPECT_FALSE(manager.startupSubsystem("Thrower"));
}

TEST(SubsystemStartupJob, FailureWithoutLastErrorStillExplainsItself) {
  SubsystemManager manager;
  // No callback is set, which makes the start fail without a last error. The text is then built
  // from the failing subsystem and the root, here both Silent.
  auto silent = manager.createSubsystem("Silent", {}, {});
  testsupport::LogCapture capture;
  SubsystemStartupJob job({silent}, manager);
  EXPECT_FALSE(job.execute());
  EXPECT_EQ(job.getError(), "Subsystem Silent failed to initialize, startup of Silent failed.");
}

TEST(SubsystemStartupJob, BackgroundJobOutlivesItsCaller) {
  SubsystemManager manager;
  auto gate = std::make_shared<Gate>();
  std::promise<void> rootStarted;
  auto root = manager.createSubsystem("Root", {}, {});
  // rootStarted is captured by reference, so the test must not leave before the callback has set
  // it; the wait on its future sees to that.
  root->setInitializationCallback([gate, &rootStarted] {
    gate->enterAndWait();
    rootStarted.set_value();
    return true;
  });
  auto job = manager.startupSubsystemInBackground("Root");
  const std::weak_ptr<SubsystemStartupProgress> watch = job;
  // From here the background start alone keeps the job alive, and watch observes it without adding
  // a reference.
  job.reset();
  gate->waitEntered();
  EXPECT_FALSE(watch.expired());
  gate->open();
  rootStarted.get_future().wait();
  // The thread lets go of the job once it has finished with it.
  ASSERT_TRUE(testsupport::waitFor([&] { return watch.expired(); }));
  EXPECT_TRUE(root->isInitialized());
}

TEST(SubsystemStartupJob, LogsEachStartAtLevel10) {
  const int saved = DEBUG_INFO_LEVEL;
  // The start messages are logged at level 10, so the limit is raised for this test and put back
  // at its end.
  DEBUG_INFO_LEVEL = 10;
  testsupport::LogCapture capture;
  SubsystemManager manager;
  auto only = manager.createSubsystem("Only", {}, {});
  only->setInitializationCallback([] { return true; });
  EXPECT_TRUE(manager.startupSubsystem("Only"));
  EXPECT_EQ(capture.count(" [i 10] Subsystem Only starting..."), 1u);
  EXPECT_EQ(capture.count(" [i 10] Subsystem Only successfully started."), 1u);
  DEBUG_INFO_LEVEL = saved;
}
