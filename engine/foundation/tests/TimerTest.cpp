/*
 * Checks that PosixTimer follows real time, can be paused, set and resumed, and that Base::init
 * installs a new engine clock. Running clocks are compared with ranges: the lower bounds are
 * tight, while the upper ones allow for a busy machine.
 */
#include "engine/foundation/threading/Base.h"
#include "engine/foundation/threading/PosixTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

void sleepSeconds(double s) {
  std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// Loose upper bound for time passing on a busy machine.
constexpr float kSlack = 5.0f;

} // namespace

TEST(PosixTimer, StartsNearZeroAndFollowsTheClock) {
  PosixTimer timer;
  EXPECT_TRUE(timer.init());
  const float t0 = timer.getTime();
  EXPECT_GE(t0, 0.0f);
  EXPECT_LT(t0, kSlack);
  sleepSeconds(0.1);
  const float t1 = timer.getTime();
  // Slightly less than the 0.1 s slept, to leave room for rounding.
  EXPECT_GE(t1, t0 + 0.09f);
  EXPECT_LT(t1, t0 + kSlack);
  EXPECT_EQ(timer.getTicksPerSecond(), 1000000u);
  // At 1000000 ticks per second, 0.1 s is 100000 ticks.
  EXPECT_GE(timer.getTicks(), 100000u);
}

TEST(PosixTimer, PauseSetTimeUnpauseScript) {
  PosixTimer timer;
  timer.setTime(2.5f);
  const float set = timer.getTime();
  EXPECT_GE(set, 2.5f);
  EXPECT_LT(set, 2.5f + kSlack);

  timer.pause();
  const float frozen = timer.getTime();
  EXPECT_GE(frozen, set);
  sleepSeconds(0.3);
  // Exact equality is possible because a paused timer doesn't advance.
  EXPECT_EQ(timer.getTime(), frozen);
  timer.pause(); // pausing again keeps the time shown
  EXPECT_EQ(timer.getTime(), frozen);

  timer.unpause();
  const float resumed = timer.getTime();
  EXPECT_GE(resumed, frozen); // continues from the frozen time, not from the clock
  EXPECT_LT(resumed, frozen + kSlack);

  timer.pause();
  timer.setTime(1.0f);
  EXPECT_EQ(timer.getTime(), 1.0f);
  timer.unpause();
  EXPECT_GE(timer.getTime(), 1.0f);
  EXPECT_LT(timer.getTime(), 1.0f + kSlack);

  timer.unpause(); // not paused: nothing
  EXPECT_LT(timer.getTime(), 1.0f + kSlack);
}

TEST(PosixTimer, NegativeTimeCountsUpTowardsZero) {
  PosixTimer timer;
  timer.setTime(-3.25f);
  const float t = timer.getTime();
  EXPECT_GE(t, -3.25f);
  EXPECT_LT(t, -3.25f + kSlack);
}

TEST(BaseTimer, InitReplacesTheEngineClock) {
  // The clock is shared by the whole process, so this holds only if nothing has called Base::init
  // before.
  EXPECT_EQ(Base::timer, nullptr);
  Base::init();
  ASSERT_NE(Base::timer, nullptr);
  // Marks the old clock, so that a reading below kSlack proves the replacement.
  Base::timer->setTime(100.0f);
  EXPECT_GE(Base::timer->getTime(), 100.0f);
  Base::init();
  ASSERT_NE(Base::timer, nullptr);
  EXPECT_LT(Base::timer->getTime(), kSlack);
}
