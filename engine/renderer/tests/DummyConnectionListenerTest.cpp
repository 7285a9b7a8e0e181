// The renderer's connection listener: the disk cache it shares between the
// protocols it is told of, failures, and the rate of progress reports.

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/services/SyncPersistentsProgressCallback.h"
#include "engine/foundation/threading/ConnectionError.h"
#include "engine/renderer/DummyConnectionListener.h"
#include "engine/streaming/StreamStates.h"
#include "engine/streaming/cache/DiskCache.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps the reported pairs in order, so that tests can check both which updates got through and
// how their numbers were made up.
struct RecordingCallback : SyncPersistentsProgressCallback {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reports;
  int successes = 0;
  int failures = 0;
  void progress(std::uint32_t done, std::uint32_t total) override { reports.emplace_back(done, total); }
  void succeeded() override { ++successes; }
  void failed() override { ++failures; }
};

// Runs the listener on a clock that moves only through advance(), so the rate limit is tested
// without sleeping.
class Listener : public ::testing::Test {
protected:
  void SetUp() override {
    listener.setSyncPersistentsProgressCallback(&callback);
  }
  void advance(int ms) { now += std::chrono::milliseconds(ms); }

  // Members are built in declaration order: the directory, the time and the settings must stay
  // above the listener, whose initializer uses them.
  testsupport::TempDir dir;
  DummyConnectionListener::Clock::time_point now{std::chrono::seconds(1000)};
  INIFile settings;
  DummyConnectionListener listener{(dir.path() / "cache").string(), (dir.path() / "persistent").string(),
                                   {"skip.ini"}, false, settings, [this] { return now; }};
  RecordingCallback callback;
};

} // namespace

TEST_F(Listener, ProgressReachesTheCallbackAtMostEvery250ms) {
  // Ten updates within 100 ms of setting the callback: none gets through.
  for (int i = 0; i < 10; ++i) {
    listener.setPersistentResourceSize(unsigned(i), 100);
    advance(10);
  }
  EXPECT_TRUE(callback.reports.empty());
  // Ten steps of 10 ms and these 150 make exactly 250 ms since the callback was set, and an update
  // right on the limit passes.
  advance(150);
  listener.setPersistentResourceSize(20, 100);
  ASSERT_EQ(callback.reports.size(), 1u);
  EXPECT_EQ(callback.reports[0], std::make_pair(20u, 100u));
  advance(100);
  // Only 100 ms after the last report, so it is held back, yet its 30 is stored and counts below.
  listener.setPersistentResourceSize(30, 100);
  EXPECT_EQ(callback.reports.size(), 1u);
  // A file's progress adds to the stored done bytes.
  advance(200);
  korvaneNet::DownloadProgress progress;
  progress.status = korvaneNet::DownloadProgress::Receiving;
  progress.received = 5;
  progress.expected = 10;
  listener.downloadPersistentResourceProgress("a.ini", progress);
  ASSERT_EQ(callback.reports.size(), 2u);
  // The stored 30 plus the 5 received give 35; the file's own expected 10 leaves the total at 100.
  EXPECT_EQ(callback.reports[1], std::make_pair(35u, 100u));
}

// The clock stands still here, so both updates fall inside the 250 ms limit and pass only because
// done equals total.
TEST_F(Listener, ACompletedSizeAlwaysReachesTheCallback) {
  listener.setPersistentResourceSize(100, 100);
  listener.setPersistentResourceSize(100, 100);
  EXPECT_EQ(callback.reports.size(), 2u);
}

TEST_F(Listener, FailuresAndSuccessReachTheCallback) {
  testsupport::LogCapture log;
  bool handled = false;
  listener.forwardException(korvaneNet::ConnectionError("server gone", 10), handled);
  EXPECT_TRUE(handled);
  EXPECT_TRUE(listener.connectionFailed());
  EXPECT_EQ(callback.failures, 1);
  EXPECT_EQ(log.count("server gone"), 1u);
  listener.persistentsDownloadSuccessful();
  EXPECT_EQ(callback.successes, 1);
  // Without a callback nothing is reported.
  listener.setSyncPersistentsProgressCallback(nullptr);
  listener.persistentsDownloadSuccessful();
  // A completed size would pass the rate limit, so only the missing callback can keep it from
  // being reported.
  listener.setPersistentResourceSize(100, 100);
  EXPECT_EQ(callback.successes, 1);
  EXPECT_TRUE(callback.reports.empty());
}

TEST_F(Listener, OneDiskCacheForEveryProtocol) {
  // No cache exists until the first connection is announced; a null protocol is enough to make it.
  EXPECT_EQ(listener.diskCache(), nullptr);
  listener.connectionCreated(nullptr);
  korvaneNet::DiskCache* cache = listener.diskCache();
  ASSERT_NE(cache, nullptr);
  // A second protocol must find the same cache, hence the pointer comparison rather than a mere
  // null check.
  listener.connectionCreated(nullptr);
  EXPECT_EQ(listener.diskCache(), cache);
  // The cache outlives the protocol's goodbye: the listener releases it.
  listener.connectionDestroying();
  EXPECT_EQ(listener.diskCache(), cache);
}

TEST_F(Listener, TheDiskCacheTakesItsLimitsFromTheListenersSettings) {
  // The process-wide store says otherwise: only the store handed in counts.
  INIFile::instance()->setString("NETWORK/DISKCACHE_MAX_SIZE_IN_MB", "7");
  settings.setString("NETWORK/DISKCACHE_MAX_SIZE_IN_MB", "3");
  settings.setString("NETWORK/DISKCACHE_MIN_LEVEL", "9");
  listener.connectionCreated(nullptr);
  // Removed before the assertion below, which leaves the test on failure and would let the 7 reach
  // later tests in this process.
  INIFile::instance()->deleteParam("NETWORK/DISKCACHE_MAX_SIZE_IN_MB");
  ASSERT_NE(listener.diskCache(), nullptr);
  korvaneNet::DiskCacheManager& manager = listener.diskCache()->getManager();
  // The setting is in megabytes and the manager counts bytes: 3 becomes 3145728, where the
  // process-wide 7 would give 7340032.
  EXPECT_EQ(manager.getMaximumSize(), 3u * 1048576u);
  EXPECT_EQ(manager.getMinimumLevel(), 9u);
}
