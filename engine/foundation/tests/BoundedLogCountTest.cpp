/*
 * Checks a counter that numbers events and marks the ones worth a log line: the first few, then
 * the tenfold counts that follow. A helper feeds it events from one thread and collects the marked
 * counts, which are compared with hand-worked lists. The last case shares one counter between
 * threads, so its totals hold only if no count is lost or handed out twice.
 */
#include "engine/foundation/util/BoundedLogCount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using utils::BoundedLogCount;

namespace {

// The counts whose line is written, out of the first `events`.
std::vector<std::uint64_t> loggedCounts(std::uint64_t first, std::uint64_t events) {
  BoundedLogCount counter(first);
  std::vector<std::uint64_t> logged;
  for (std::uint64_t i = 1; i <= events; ++i) {
    const BoundedLogCount::Turn turn = counter.next();
    EXPECT_EQ(turn.count, i);
    // With first 0 the limit is 1, so event 1 is not sampled and event 2 is.
    EXPECT_EQ(turn.sampled, i > std::max<std::uint64_t>(first, 1));
    if (turn.logged)
      logged.push_back(turn.count);
  }
  return logged;
}

} // namespace

TEST(BoundedLogCount, LogsTheFirstFewThenEachTenfoldCount) {
  using Counts = std::vector<std::uint64_t>;
  struct Case { std::uint64_t first, events; Counts logged; };
  const Case cases[] = {
      {3, 2, {1, 2}},
      {3, 29, {1, 2, 3}},
      {3, 30, {1, 2, 3, 30}},
      {3, 3000, {1, 2, 3, 30, 300, 3000}},
      {1, 1000, {1, 10, 100, 1000}},
      {0, 100, {1, 10, 100}}, // none at first is taken as one
  };
  for (const Case& c : cases)
    EXPECT_EQ(loggedCounts(c.first, c.events), c.logged) << c.first << " first, " << c.events << " events";
}

// Hundreds of thousands of events give a handful of lines.
TEST(BoundedLogCount, LinesGrowWithTheLogarithmOfTheCount) {
  // The next step would be 2000000, beyond the 639000 events.
  EXPECT_EQ(loggedCounts(20, 639000).size(), 20u + 4u); // 200, 2000, 20000, 200000
}

TEST(BoundedLogCount, CountsEveryEventFromManyThreads) {
  BoundedLogCount counter(20);
  std::atomic<int> logged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i)
        if (counter.next().logged)
          ++logged;
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(counter.count(), 20000u);
  EXPECT_EQ(logged.load(), 20 + 3); // 200, 2000, 20000
}
