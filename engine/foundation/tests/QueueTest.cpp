/*
 * Checks a thread-safe queue: first-in first-out order, copying of elements, blocking and timed
 * pops, and clearing. The first tests use a single thread; the later ones run producers and
 * consumers against one queue and judge by totals or elapsed time, since the interleaving differs
 * from run to run. Threads are joined before the queue and the counters they capture by reference
 * go out of scope.
 */
#include "engine/foundation/threading/MTQueue.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::secondsSince;

} // namespace

TEST(MTQueue, PopsInTheOrderAppended) {
  MTQueue<std::string> q;
  q.append("a");
  q.append("b");
  q.append("c");
  EXPECT_EQ(q.size(), 3u);
  EXPECT_EQ(q.pop_front(), "a");
  std::string out;
  EXPECT_TRUE(q.pop_front(out, 0.0f)); // an element is there: no wait needed
  EXPECT_EQ(out, "b");
  EXPECT_EQ(q.pop_front(), "c");
  EXPECT_TRUE(q.empty());
}

TEST(MTQueue, HoldsCopies) {
  MTQueue<std::shared_ptr<int>> q;
  auto value = std::make_shared<int>(7);
  q.append(value);
  // One reference is the local one, the other belongs to the copy in the queue.
  EXPECT_EQ(value.use_count(), 2);
  value.reset();
  std::shared_ptr<int> out;
  ASSERT_TRUE(q.pop_front(out, 1.0f));
  EXPECT_EQ(*out, 7);
  // The pop must not leave a reference behind in the queue: value was reset above, so out is the
  // only owner.
  EXPECT_EQ(out.use_count(), 1);
}

TEST(MTQueue, TimedPopOnEmptyQueueFailsAndLeavesOutputAlone) {
  MTQueue<int> q;
  int out = -1;
  EXPECT_FALSE(q.pop_front(out, 0.0f));
  const auto start = Clock::now();
  EXPECT_FALSE(q.pop_front(out, 0.3f));
  // Slightly below the 0.3 s asked for, to leave room for rounding; the wide upper bound allows
  // for a busy machine.
  EXPECT_GE(secondsSince(start), 0.29);
  EXPECT_LT(secondsSince(start), 10.0);
  EXPECT_EQ(out, -1);
}

TEST(MTQueue, BlockingPopWaitsForAppend) {
  MTQueue<int> q;
  std::atomic<int> got{0};
  std::thread consumer([&] { got = q.pop_front(); });
  // Shows that the consumer really blocks: got has to stay 0 for the whole period before anything
  // is appended.
  EXPECT_TRUE(testsupport::holdsFor([&] { return got == 0; }, 0.05));
  q.append(5);
  consumer.join();
  EXPECT_EQ(got, 5);
}

TEST(MTQueue, TimedPopUnderContentionEndsWithinItsTimeout) {
  // Other threads keep appending and taking elements, so the waiter is woken
  // again and again. Each wake-up continues with the time left: every call
  // ends within its time-out (plus scheduling slack), with an element or
  // without one. The wake-up loop itself is pinned deterministically by
  // ConditionVariableWait.RepeatedWakeUpsKeepTheFirstDeadline.
  MTQueue<int> q;
  std::atomic<bool> done{false};
  std::thread appender([&] {
    while (!done) {
      q.append(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread eater([&] {
    int v;
    while (!done)
      q.pop_front(v, 0.0f);
  });
  for (int attempt = 0; attempt < 20; ++attempt) {
    int out = -1;
    const auto start = Clock::now();
    const bool got = q.pop_front(out, 0.3f);
    const double elapsed = secondsSince(start);
    EXPECT_LT(elapsed, 0.3 + 5.0);
    if (got) {
      EXPECT_EQ(out, 1);
    } else {
      EXPECT_EQ(out, -1);
      // A pop may come back empty-handed only after its time has run out, not merely because
      // another thread took the element it was woken for.
      EXPECT_GE(elapsed, 0.29);
    }
  }
  done = true;
  appender.join();
  eater.join();
}

TEST(MTQueue, ManyProducersAndConsumersLoseNothing) {
  MTQueue<int> q;
  constexpr int kProducers = 4, kPerProducer = 2000, kConsumers = 3;
  std::atomic<long> sum{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kConsumers; ++c)
    threads.emplace_back([&] {
      int v;
      // Consumers stop on the shared total, not on an empty queue, which may just mean that the
      // producers are behind. The short time-out brings a waiting consumer back to this check once
      // the others have taken the last elements.
      while (taken < kProducers * kPerProducer) {
        if (q.pop_front(v, 0.05f)) {
          sum += v;
          ++taken;
        }
      }
    });
  for (int p = 0; p < kProducers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 1; i <= kPerProducer; ++i)
        q.append(p * kPerProducer + i);
    });
  for (auto& t : threads)
    t.join();
  // The producers append p * 2000 + i, which covers 1 to 8000 with each number once. The sum must
  // be 8000 * 8001 / 2 = 32004000; together with the count it shows up lost or repeated elements.
  const long n = kProducers * kPerProducer;
  EXPECT_EQ(taken, n);
  EXPECT_EQ(sum, n * (n + 1) / 2);
  EXPECT_TRUE(q.empty());
}

TEST(MTQueue, ClearEmptiesTheQueue) {
  MTQueue<int> q;
  q.clear();
  q.append(1);
  q.append(2);
  q.clear();
  EXPECT_TRUE(q.empty());
  int out = -1;
  EXPECT_FALSE(q.pop_front(out, 0.0f));
}
