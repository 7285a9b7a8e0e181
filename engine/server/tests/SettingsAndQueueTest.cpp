// The web clients' settings, and the message queue their asynchronous
// operations run on.

#include "engine/foundation/ini/INIFile.h"
#include "engine/server/ServerCommunicationSettings.h"
#include "engine/server/ThreadedMessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

TEST(ServerCommunicationSettings, Defaults) {
  INIFile ini;
  // The text loads without error but has none of the keys asked for below, so each get has to fall
  // back to its default.
  std::istringstream text("[OTHER]\nX=1\n");
  ASSERT_TRUE(ini.loadINI(text));
  EXPECT_EQ(ini.get(SETTING_SERVER_COMMUNICATION_COMMUNITY_MODULE), "xlrest");
  // The two id ranges meet without overlapping: one ends at 12, the other starts at 13. Changing
  // one limit means looking at its neighbour.
  EXPECT_EQ(ini.get(SETTING_SERVER_COMMUNICATION_VMS_MIN_REGION_ID), 1);
  EXPECT_EQ(ini.get(SETTING_SERVER_COMMUNICATION_VMS_MAX_REGION_ID), 12);
  EXPECT_EQ(ini.get(SETTING_SERVER_COMMUNICATION_VMS_MIN_CIRCUIT_REGION_ID), 13);
  EXPECT_EQ(ini.get(SETTING_SERVER_COMMUNICATION_VMS_MAX_CIRCUIT_REGION_ID), 14);
  EXPECT_EQ(ini.get(SETTING_SERVER_COMMUNICATION_VMS_JSONS_UPDATE_INTERVAL), 600u);
  EXPECT_EQ(ini.get(SETTING_SERVER_COMMUNICATION_COMMUNITY_HOST_AUTH_USER), "");
  EXPECT_EQ(ini.get(SETTING_SERVER_COMMUNICATION_COMMUNITY_HOST_AUTH_PASSWORD), "");
  // The default addresses never resolve: only a configured service is reached.
  const std::string host = ini.get(SETTING_SERVER_COMMUNICATION_COMMUNITY_HOST);
  EXPECT_EQ(host.compare(0, 8, "https://"), 0);
  EXPECT_NE(host.find(".invalid"), std::string::npos);
  const std::string mlt = ini.get(SETTING_SERVER_COMMUNICATION_MLT_HOST);
  EXPECT_NE(mlt.find(".invalid:3000"), std::string::npos);
  // Unlike the community host, this default is a bare host and port without a scheme.
  EXPECT_EQ(mlt.find("://"), std::string::npos);
  // Nor is the partner's information service: without it nothing polls.
  EXPECT_EQ(ini.get(SETTING_SERVER_COMMUNICATION_VMS_INFO_BASE_URL), "");
  // No account or shared secret is built in.
  EXPECT_EQ(ini.get(SETTING_SERVER_COMMUNICATION_VMS_SEC_USER), "");
  EXPECT_EQ(ini.get(SETTING_SERVER_COMMUNICATION_VMS_MAGIC_KEY), "");
}

// A configured key replaces its own default and no other: the magic key is not in the text and
// still reads as empty. Numbers are converted from the text, so "20" is read as 20.
TEST(ServerCommunicationSettings, ConfiguredValuesReplaceDefaults) {
  INIFile ini;
  std::istringstream text("[SERVER_COMMUNICATION]\nCOMMUNITY_MODULE=rest\nVMS_MAX_REGION_ID=20\n"
                          "[SERVER_COMMUNICATION_VMS]\nSEC_USER=someone\n");
  ASSERT_TRUE(ini.loadINI(text));
  EXPECT_EQ(ini.get(SETTING_SERVER_COMMUNICATION_COMMUNITY_MODULE), "rest");
  EXPECT_EQ(ini.get(SETTING_SERVER_COMMUNICATION_VMS_MAX_REGION_ID), 20);
  EXPECT_EQ(ini.get(SETTING_SERVER_COMMUNICATION_VMS_SEC_USER), "someone");
  EXPECT_EQ(ini.get(SETTING_SERVER_COMMUNICATION_VMS_MAGIC_KEY), "");
}

TEST(ThreadedMessageQueue, RunsJobsInOrderOnOneWorker) {
  tmq::ThreadedMessageQueue queue;
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  for (int round = 0; round < 3; ++round) {
    // The index is captured by value because the loop has moved on by the time a job runs. The
    // rest is captured by reference, which is sound since waitForIdle returns before those locals
    // go away.
    for (int i = 0; i < 20; ++i)
      queue.post([&, i] {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    queue.waitForIdle();
    // Once waitForIdle has returned, the round's jobs are finished, so order and threads can be
    // read here without the mutex.
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(order[i], i);
    for (const auto& id : threads) {
      EXPECT_EQ(id, threads.front());
      EXPECT_NE(id, std::this_thread::get_id());
    }
    order.clear();
    threads.clear();
  }
  // Idle: returns at once and stays usable.
  queue.waitForIdle();
  std::atomic<int> ran{0};
  queue.post([&] { ++ran; });
  queue.waitForIdle();
  EXPECT_EQ(ran, 1);
}

// The first job blocks the worker, which keeps waitForIdle from finishing while the test posts
// against it. That makes the refusal of new posts observable.
TEST(ThreadedMessageQueue, PostsDuringAWaitAreDropped) {
  tmq::ThreadedMessageQueue queue;
  std::mutex mutex;
  std::condition_variable cv;
  bool started = false, release = false;
  queue.post([&] {
    std::unique_lock<std::mutex> lock(mutex);
    started = true;
    cv.notify_all();
    // Waiting gives up the mutex while the worker is parked here, so the test thread can lock it
    // to see started and later to set release.
    cv.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return started; });
  }
  std::thread waiter([&] { queue.waitForIdle(); });
  // Posts the queue took before the waiter disabled it still run; the first
  // refused one, and any after it, never do.
  std::atomic<int> accepted{0}, ran{0}, refusedRan{0};
  // This spins until the waiter thread has got as far as disabling the queue, which makes post
  // return false. Nothing counted here can have run yet, because the worker is still held by the
  // first job.
  while (queue.post([&] { ++ran; }))
    ++accepted;
  EXPECT_FALSE(queue.post([&] { ++refusedRan; }));
  {
    // The flag is set under the mutex, so the change cannot fall between the worker's check of it
    // and its going to sleep, where the wakeup would be lost.
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    cv.notify_all();
  }
  waiter.join();
  // The join means waitForIdle has returned, so each accepted job must have run by now.
  EXPECT_EQ(ran.load(), accepted.load());
  EXPECT_EQ(refusedRan.load(), 0);
  // Enabled again afterwards.
  EXPECT_TRUE(queue.post([&] { ++ran; }));
  queue.waitForIdle();
  EXPECT_EQ(ran.load(), accepted.load() + 1);
}

} // namespace
