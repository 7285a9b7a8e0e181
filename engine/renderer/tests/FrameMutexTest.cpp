// The frame lock is a plain mutex: a second lock on the holding thread
// stops the process with a message instead of hanging for good.

#include "engine/renderer/FrameMutex.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

TEST(FrameMutexDeathTest, TakingItAgainOnTheHoldingThreadStopsWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        FrameMutex frame;
        std::lock_guard<FrameMutex> outer(frame);
        std::lock_guard<FrameMutex> inner(frame);
      },
      "frame lock was taken again by the thread that holds it");
}

TEST(FrameMutex, OnlyTheHolderHoldsItAndOthersWaitForIt) {
  FrameMutex frame;
  EXPECT_FALSE(frame.heldByThisThread());
  std::unique_lock<FrameMutex> held(frame);
  EXPECT_TRUE(frame.heldByThisThread());
  EXPECT_FALSE(frame.try_lock()) << "a try on the holding thread must fail, not recurse";
  auto other = std::async(std::launch::async, [&] {
    const bool heldThere = frame.heldByThisThread();
    const bool tookIt = frame.try_lock();
    if (tookIt) frame.unlock();
    std::lock_guard<FrameMutex> waits(frame);
    return !heldThere && !tookIt && frame.heldByThisThread();
  });
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  held.unlock();
  EXPECT_FALSE(frame.heldByThisThread());
  EXPECT_TRUE(other.get());
}
