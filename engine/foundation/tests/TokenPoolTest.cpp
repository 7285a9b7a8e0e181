#include "engine/foundation/threading/TokenPool.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using testsupport::holdsFor;
using testsupport::waitFor;

// Long enough for a thread that could go on to have done so.
constexpr double kQuiet = 0.1;

} // namespace

TEST(TokenPool, ThirdGrabWaitsForAReturn) {
  TokenPool pool(2);
  EXPECT_EQ(pool.size(), 2u);
  pool.grabToken();
  pool.grabToken();
  std::atomic<bool> third{false};
  std::thread t([&] {
    pool.grabToken();
    third = true;
  });
  EXPECT_TRUE(holdsFor([&] { return !third; }, kQuiet));
  pool.returnToken();
  EXPECT_TRUE(waitFor([&] { return third.load(); }));
  t.join();
}

TEST(TokenPool, GrabAllWaitsUntilEveryTokenIsBack) {
  TokenPool pool(2);
  pool.grabToken();
  pool.grabToken();
  std::atomic<bool> all{false};
  std::thread t([&] {
    pool.grabAll();
    all = true;
  });
  pool.returnToken();
  EXPECT_TRUE(holdsFor([&] { return !all; }, kQuiet));
  pool.returnToken();
  EXPECT_TRUE(waitFor([&] { return all.load(); }));
  t.join();
  pool.returnAll();
  // Both tokens are free again.
  pool.grabToken();
  pool.grabToken();
}

TEST(TokenPool, SizeChangeWaitsForARunningGrabAll) {
  TokenPool pool(2);
  pool.grabToken(); // keeps grabAll waiting
  std::atomic<bool> all{false}, increased{false};
  std::thread gatherer([&] {
    pool.grabAll();
    all = true;
  });
  // The gatherer holds the pool's lock and waits for the token.
  EXPECT_TRUE(holdsFor([&] { return !all; }, kQuiet));
  std::thread grower([&] {
    pool.increaseTokenPool(1);
    increased = true;
  });
  EXPECT_TRUE(holdsFor([&] { return !all && !increased; }, kQuiet));
  pool.returnToken();
  EXPECT_TRUE(waitFor([&] { return all && increased; }));
  gatherer.join();
  grower.join();
  EXPECT_EQ(pool.size(), 3u);
  // grabAll took the two tokens of its time; the third is the new one.
  pool.grabToken();
}

TEST(TokenPool, GrowAndShrinkFromZero) {
  TokenPool pool(0);
  pool.increaseTokenPool(1);
  pool.increaseTokenPool(1);
  EXPECT_EQ(pool.size(), 2u);
  pool.decreaseTokenPool(1);
  EXPECT_EQ(pool.size(), 1u);
  pool.grabToken();
  std::atomic<bool> shrunk{false};
  std::thread t([&] {
    pool.decreaseTokenPool(1); // waits for the token in use
    shrunk = true;
  });
  EXPECT_TRUE(holdsFor([&] { return !shrunk; }, kQuiet));
  pool.returnToken();
  EXPECT_TRUE(waitFor([&] { return shrunk.load(); }));
  t.join();
  EXPECT_EQ(pool.size(), 0u);
}

TEST(TokenPool, ShrinkingBelowZeroIsRefused) {
  TokenPool pool(1);
  testsupport::LogCapture log;
  pool.decreaseTokenPool(2); // would otherwise wait for ever
  EXPECT_EQ(log.count("Failed condition: n <= m_size"), 1u);
  EXPECT_EQ(pool.size(), 1u);
  pool.grabToken();
}
