// The store's reader/writer lock: a writer is never kept out by readers that
// come after it.

#include "engine/foundation/threading/SharedMutex.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <thread>
#include <vector>

using testsupport::secondsSince;
using testsupport::waitFor;

TEST(SharedMutex, ReadersShareWritersExclude) {
  SharedMutex mutex;
  {
    std::shared_lock<SharedMutex> first(mutex);
    std::shared_lock<SharedMutex> second(mutex, std::try_to_lock);
    EXPECT_TRUE(second.owns_lock());
    EXPECT_FALSE(mutex.try_lock());
  }
  std::unique_lock<SharedMutex> writer(mutex);
  EXPECT_FALSE(mutex.try_lock_shared());
  EXPECT_FALSE(mutex.try_lock());
  writer.unlock();
  EXPECT_TRUE(mutex.try_lock_shared());
  mutex.unlock_shared();
}

TEST(SharedMutex, AWaitingWriterGoesBeforeLaterReaders) {
  SharedMutex mutex;
  mutex.lock_shared();
  std::atomic<int> step{0};
  std::thread writer([&] {
    std::lock_guard<SharedMutex> lock(mutex);
    step = 1;
  });
  // Once the writer waits, no new reader gets in.
  ASSERT_TRUE(waitFor([&] {
    if (!mutex.try_lock_shared())
      return true;
    mutex.unlock_shared();
    return false;
  }));
  std::thread reader([&] {
    std::shared_lock<SharedMutex> lock(mutex);
    EXPECT_EQ(step.load(), 1) << "a reader got in before the waiting writer";
    step = 2;
  });
  EXPECT_EQ(step.load(), 0);
  mutex.unlock_shared();
  writer.join();
  reader.join();
  EXPECT_EQ(step.load(), 2);
}

// Readers that overlap so that one always holds the lock: the writer waits
// only for those already in. The bound is one no working lock comes near; the
// readers give up after it, so that a starved writer fails instead of hanging.
TEST(SharedMutex, AStreamOfReadersDoesNotStarveAWriter) {
  constexpr double kBound = 60.0;
  const auto begin = std::chrono::steady_clock::now();
  SharedMutex mutex;
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop && secondsSince(begin) < kBound) {
        std::shared_lock<SharedMutex> lock(mutex);
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  ASSERT_TRUE(waitFor([&] { return reads.load() > 20; }));
  for (int round = 0; round < 20; ++round) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<SharedMutex> lock(mutex);
    EXPECT_LT(secondsSince(start), kBound / 3) << "round " << round;
  }
  stop = true;
  for (auto& reader : readers)
    reader.join();
}
