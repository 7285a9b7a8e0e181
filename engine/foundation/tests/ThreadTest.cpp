#include "engine/foundation/threading/ConditionVariable.h"
#include "engine/foundation/threading/Mutex.h"
#include "engine/foundation/threading/Thread.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::secondsSince;
using testsupport::waitFor;

} // namespace

TEST(ConditionVariableWait, ZeroTimeoutReturnsAtOnceWithNothingLeft) {
  Mutex mutex;
  ConditionVariable cond;
  std::lock_guard<Mutex> lock(mutex);
  for (float timeout : {0.0f, -1.0f}) {
    float remaining = 42.0f;
    EXPECT_FALSE(cond.wait(mutex, timeout, remaining)) << timeout;
    EXPECT_EQ(remaining, 0.0f);
  }
}

TEST(ConditionVariableWait, TimesOutWithoutWakeUp) {
  Mutex mutex;
  ConditionVariable cond;
  std::lock_guard<Mutex> lock(mutex);
  float remaining = 42.0f;
  const auto start = Clock::now();
  EXPECT_FALSE(cond.wait(mutex, 0.5f, remaining));
  // A timed-out wait cannot end before its deadline; the upper bound is loose.
  EXPECT_GE(secondsSince(start), 0.49);
  EXPECT_LT(secondsSince(start), 10.0);
  EXPECT_EQ(remaining, 0.0f);
}

TEST(ConditionVariableWait, WokenEarlyReportsTimeLeft) {
  Mutex mutex;
  ConditionVariable cond;
  bool ready = false;
  std::atomic<bool> waiting{false};
  std::thread waker([&] {
    // The waiter holds the mutex from raising the flag until its wait lets
    // go of it: once the waker has the mutex, the waiter is waiting.
    ASSERT_TRUE(waitFor([&] { return waiting.load(); }));
    std::lock_guard<Mutex> lock(mutex);
    // Time that passes inside the wait, which the report must account for.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ready = true;
    cond.broadcast();
  });
  bool woken = false;
  float remaining = 5.0f;
  {
    std::lock_guard<Mutex> lock(mutex);
    waiting = true;
    while (!ready) {
      woken = cond.wait(mutex, remaining, remaining);
      if (!woken)
        break;
    }
  }
  waker.join();
  EXPECT_TRUE(woken);
  EXPECT_TRUE(ready);
  // Woken after about 0.2 s of 5 s: most of the time is left.
  EXPECT_GT(remaining, 0.0f);
  EXPECT_LT(remaining, 4.81f);
}

TEST(ConditionVariableWait, RepeatedWakeUpsKeepTheFirstDeadline) {
  // A waiter whose condition never holds, woken every few milliseconds,
  // still gives up once its whole time-out has passed.
  Mutex mutex;
  ConditionVariable cond;
  std::atomic<bool> done{false};
  std::thread noise([&] {
    while (!done) {
      {
        std::lock_guard<Mutex> lock(mutex);
        cond.broadcast();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  int wakeUps = 0;
  const auto start = Clock::now();
  {
    std::lock_guard<Mutex> lock(mutex);
    float t = 0.3f;
    while (cond.wait(mutex, t, t))
      ++wakeUps;
  }
  const double elapsed = secondsSince(start);
  done = true;
  noise.join();
  EXPECT_GT(wakeUps, 0);
  EXPECT_GE(elapsed, 0.29);
  EXPECT_LT(elapsed, 10.0);
}

TEST(RecursiveMutexLock, SameThreadLocksTwice) {
  RecursiveMutex mutex;
  std::lock_guard<RecursiveMutex> outer(mutex);
  std::lock_guard<RecursiveMutex> inner(mutex);
  bool otherGotIt = true;
  std::thread other([&] { otherGotIt = mutex.try_lock(); });
  other.join();
  EXPECT_FALSE(otherGotIt);
}

namespace {

// Counts what the base class calls; the body waits until stop().
class CountingThread : public Thread {
public:
  std::atomic<int> starts{0}, bodies{0}, exits{0}, stops{0};
  std::atomic<bool> stopRequested{false};
  bool returnAtOnce = false;

  void stop() override {
    ++stops;
    stopRequested = true;
  }

protected:
  void on_thread_start() override { ++starts; }
  void thread() override {
    ++bodies;
    while (!returnAtOnce && !stopRequested)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void on_thread_exit() override { ++exits; }
};

} // namespace

TEST(ThreadLifecycle, StartTwiceRunsOneBodyAndJoinStopsIt) {
  CountingThread t;
  EXPECT_FALSE(t.isRunning());
  EXPECT_TRUE(t.start());
  EXPECT_TRUE(t.start());
  EXPECT_TRUE(t.isRunning());
  ASSERT_TRUE(waitFor([&] { return t.bodies == 1; }));
  t.join();
  EXPECT_FALSE(t.isRunning());
  EXPECT_EQ(t.starts, 1);
  EXPECT_EQ(t.bodies, 1);
  EXPECT_EQ(t.exits, 1);
  EXPECT_EQ(t.stops, 1);
}

TEST(ThreadLifecycle, JoinWithoutStartDoesNotCallStop) {
  CountingThread t;
  t.join();
  EXPECT_EQ(t.stops, 0);
  EXPECT_EQ(t.starts, 0);
}

TEST(ThreadLifecycle, BodyThatReturnsStaysRunningUntilJoin) {
  CountingThread t;
  t.returnAtOnce = true;
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(waitFor([&] { return t.exits == 1; }));
  EXPECT_TRUE(t.isRunning());
  t.join();
  EXPECT_FALSE(t.isRunning());
  EXPECT_EQ(t.stops, 1);
}

TEST(ThreadLifecycle, JoinedThreadStartsAgain) {
  CountingThread t;
  ASSERT_TRUE(t.start());
  t.join();
  t.stopRequested = false;
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(waitFor([&] { return t.bodies == 2; }));
  t.join();
  EXPECT_EQ(t.starts, 2);
  EXPECT_EQ(t.exits, 2);
}
