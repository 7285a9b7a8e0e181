// Service threads alive at the end of the process are stopped and joined
// before the statics they read are destroyed.

#include "engine/foundation/threading/ProcessExit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> s_workerRunning{false};

// Stands for a static object's destructor: registered before the service
// starts, so it runs after the service's stop.
void reportAtStaticDestruction() {
  std::fprintf(stderr, s_workerRunning ? "worker still running\n" : "worker joined first\n");
  std::fflush(stderr);
}

} // namespace

TEST(ProcessExit, StopsRunLatestFirstAndCancelledOnesNot) {
  std::vector<std::string> order;
  int first = 0, cancelled = 0, last = 0;
  process_exit::stopAtExit(&first, [&] { order.push_back("first"); });
  process_exit::stopAtExit(&cancelled, [&] { order.push_back("cancelled"); });
  process_exit::stopAtExit(&last, [&] { order.push_back("last"); });
  process_exit::stopAtExit(&cancelled, [&] { order.push_back("cancelled again"); });
  process_exit::cancel(&cancelled);
  process_exit::stopAll();
  EXPECT_EQ(order, (std::vector<std::string>{"last", "first"}));
  // Each runs once.
  process_exit::stopAll();
  EXPECT_EQ(order.size(), 2u);
}

TEST(ProcessExit, AStopMayCancelItself) {
  int owner = 0;
  bool ran = false;
  process_exit::stopAtExit(&owner, [&] {
    ran = true;
    process_exit::cancel(&owner);
  });
  process_exit::stopAll();
  EXPECT_TRUE(ran);
}

// A stop may hold the last reference to a service whose destructor cancels
// its own stop: letting go of the finished stop must not wait for the
// registry's lock it already holds.
TEST(ProcessExit, AStopHoldingTheLastReferenceToAServiceThatCancelsItsStopEnds) {
  EXPECT_EXIT(
      {
        struct Service {
          Service() { process_exit::stopAtExit(this, [] {}); }
          ~Service() { process_exit::cancel(this); }
        };
        int owner = 0;
        auto service = std::make_shared<Service>();
        process_exit::stopAtExit(&owner, [service] {});
        service.reset();
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        std::thread([&done] {
          process_exit::stopAll();
          done.set_value();
        }).detach();
        const bool ended = finished.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        std::_Exit(ended ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ProcessExit, AThreadLeftRunningIsJoinedBeforeTheStaticsGo) {
  // The exit runs the process's stops, earlier cases' among them: the
  // threadsafe style starts the test binary again for this case alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(reportAtStaticDestruction);
        std::atomic<bool> stop{false};
        s_workerRunning = true;
        auto* worker = new std::thread([&stop] {
          while (!stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          s_workerRunning = false;
        });
        process_exit::stopAtExit(worker, [worker, &stop] {
          stop = true;
          worker->join();
          delete worker;
        });
        std::exit(0);
      },
      testing::ExitedWithCode(0), "worker joined first");
}
