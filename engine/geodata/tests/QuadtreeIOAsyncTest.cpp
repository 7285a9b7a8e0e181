// The base back end's asynchronous reads: one worker thread per back end,
// completions and errors through the callback, and shutdown.

#include "engine/geodata/quadtree/ClusteredIO.h"
#include "engine/geodata/quadtree/ContainerWriter.h"
#include "engine/geodata/quadtree/MultiIndexedIO.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

using quadtree::ContainerFormat;
using quadtree::ContainerWriter;
using testsupport::TempDir;

namespace {

// Filled by the callbacks on the worker thread and read by the test. destroyed is the one signal
// to wait on: a callback reports first and is destroyed afterwards, so once it has been counted
// its other fields are final and visible to the waiting thread.
struct Outcome {
  std::mutex mutex;
  std::condition_variable changed;
  int completed = 0, errors = 0, canceled = 0, destroyed = 0;
  int lastError = 0;
  std::string lastBytes;

  // count is a running total, not the number since the last wait. The predicate also covers
  // callbacks destroyed before the wait began, and the 30 seconds turn a lost callback into a
  // failed test.
  bool waitForDestroyed(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return destroyed >= count; });
  }
};

class CountingCallback : public ASyncCallback {
public:
  explicit CountingCallback(Outcome& outcome) : m_outcome(outcome) {}
  // Notifies with the lock still held, so a waiter cannot return and let the Outcome go out of
  // scope before notify_all is done.
  ~CountingCallback() override {
    std::lock_guard<std::mutex> lock(m_outcome.mutex);
    ++m_outcome.destroyed;
    m_outcome.changed.notify_all();
  }
  // The cell's bytes start at offset within data, and what lies before them is skipped. offset
  // must not exceed data.size(), or the length would wrap.
  void io_completed(utils::ByteBuffer data, unsigned offset) override {
    std::lock_guard<std::mutex> lock(m_outcome.mutex);
    ++m_outcome.completed;
    m_outcome.lastBytes.assign(reinterpret_cast<const char*>(data.data()) + offset,
                               data.size() - offset);
  }
  void io_error(ErrorCode code) override {
    std::lock_guard<std::mutex> lock(m_outcome.mutex);
    ++m_outcome.errors;
    m_outcome.lastError = code;
  }
  void io_canceled() override {
    std::lock_guard<std::mutex> lock(m_outcome.mutex);
    ++m_outcome.canceled;
  }

private:
  Outcome& m_outcome;
};

// A back end whose reads wait until the test lets them go.
class GatedIO : public MultiIndexedIO {
public:
  GatedIO() : MultiIndexedIO(false) {}
  // The worker calls the overridden readCellData, which uses this class's mutex and condition
  // variable. It has to be stopped here, because these members are gone by the time the base
  // destructor runs.
  ~GatedIO() override { stopAsyncThread(); }
  // Reports its arrival, waits at the gate, then reads through the base class with the lock
  // released.
  char* readCellData(unsigned x, unsigned y, unsigned level, unsigned& size) override {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      ++m_entered;
      m_changed.notify_all();
      // Bounded, so that a failing test cannot hang here.
      m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_open; });
    }
    return MultiIndexedIO::readCellData(x, y, level, size);
  }
  // Opens the gate for good. This overload would hide the base class's open(path, ...), hence the
  // using declaration below.
  void open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  bool waitEntered(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_entered >= count; });
  }
  using MultiIndexedIO::open;

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
  int m_entered = 0;
};

// Counts threads by name through Linux's /proc. The kernel keeps at most 15 characters of a thread
// name, and "quadtree-aio" has 12, so the full name can be compared.
int workerThreads() {
  int count = 0;
  for (const auto& entry : boost::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm((entry.path() / "comm").string());
    std::string name;
    std::getline(comm, name);
    count += name == "quadtree-aio";
  }
  return count;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. The file name is
// fixed, so a second call with the same directory writes to the same path.
std::string makeContainer(const TempDir& dir, ContainerFormat format) {
  const std::string path = (dir / "t.wb").string();
  ContainerWriter writer(path, format, {{3, 0}}, 0);
  EXPECT_TRUE(writer.create());
  EXPECT_TRUE(writer.writeCell(0, 1, 1, 1, "cell one", 8));
  EXPECT_TRUE(writer.writeCell(0, 2, 3, 2, "cell two", 8));
  EXPECT_TRUE(writer.finish());
  return path;
}

} // namespace

TEST(QuadtreeIOAsync, ConcurrentFirstRequestsStartOneThread) {
  TempDir dir;
  const std::string path = makeContainer(dir, ContainerFormat::MultiIndexedSparse);
  MultiIndexedIO io(false);
  ASSERT_TRUE(io.open(path.c_str(), 0, true));
  EXPECT_FALSE(io.supportsAsyncRequests());
  EXPECT_FALSE(io.hasAsyncRequestsPending());
  EXPECT_EQ(workerThreads(), 0);

  Outcome outcome;
  std::atomic<int> ready{0};
  auto request = [&](unsigned x, unsigned y, unsigned level) {
    ++ready;
    // Spins until both threads are here, so that their first requests race to start the worker.
    while (ready < 2) {
    }
    EXPECT_TRUE(io.requestCellData(x, y, level, new CountingCallback(outcome)));
  };
  std::thread a(request, 1, 1, 1), b(request, 2, 3, 2);
  a.join();
  b.join();
  ASSERT_TRUE(outcome.waitForDestroyed(2));
  EXPECT_EQ(workerThreads(), 1);
  EXPECT_EQ(outcome.completed, 2);
  EXPECT_EQ(outcome.errors, 0);
}

TEST(QuadtreeIOAsync, DeliveredBytesAndMissingCells) {
  TempDir dir;
  for (ContainerFormat format : {ContainerFormat::MultiIndexedDense, ContainerFormat::Clustered}) {
    const std::string path = makeContainer(dir, format);
    std::unique_ptr<MultiChannelIO> io(MultiChannelIO::createIO(path.c_str(), 0, true));
    ASSERT_TRUE(io);
    Outcome outcome;
    ASSERT_TRUE(io->requestCellData(2, 3, 2, new CountingCallback(outcome)));
    ASSERT_TRUE(outcome.waitForDestroyed(1));
    EXPECT_EQ(outcome.completed, 1);
    EXPECT_EQ(outcome.lastBytes, "cell two");

    // makeContainer writes no cell (0, 0, 0). The request is still accepted, and the lack of data
    // is reported through io_error.
    ASSERT_TRUE(io->requestCellData(0, 0, 0, new CountingCallback(outcome)));
    ASSERT_TRUE(outcome.waitForDestroyed(2));
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.lastError, ASyncCallback::NO_CELL_DATA);
    EXPECT_EQ(outcome.canceled, 0);
  }
}

TEST(QuadtreeIOAsync, PendingClearAndShutdown) {
  TempDir dir;
  const std::string path = makeContainer(dir, ContainerFormat::MultiIndexedDense);
  Outcome outcome;
  std::unique_ptr<GatedIO> io(new GatedIO);
  ASSERT_TRUE(io->open(path.c_str(), 0, true));
  ASSERT_TRUE(io->requestCellData(1, 1, 1, new CountingCallback(outcome)));
  // Without this wait the first request might still be queued, and the pending check below would
  // depend on timing.
  ASSERT_TRUE(io->waitEntered(1));
  // The request being read is not counted as pending.
  EXPECT_FALSE(io->hasAsyncRequestsPending());
  ASSERT_TRUE(io->requestCellData(2, 3, 2, new CountingCallback(outcome)));
  EXPECT_TRUE(io->hasAsyncRequestsPending());
  io->clearAsyncRequests();
  EXPECT_FALSE(io->hasAsyncRequestsPending());
  ASSERT_TRUE(outcome.waitForDestroyed(1)); // dropped without a call
  EXPECT_EQ(outcome.completed + outcome.errors + outcome.canceled, 0);

  // Destruction cancels what waits and lets the read in progress finish.
  ASSERT_TRUE(io->requestCellData(2, 3, 2, new CountingCallback(outcome)));
  // Taken before the reset, since io is another thread's to change from then on. The object stays
  // usable through raw because its destructor waits for the gated read.
  GatedIO* raw = io.get();
  std::thread destroyer([&] { io.reset(); });
  ASSERT_TRUE(outcome.waitForDestroyed(2));
  EXPECT_EQ(outcome.canceled, 1);
  EXPECT_EQ(outcome.completed, 0);
  raw->open();
  destroyer.join();
  // One callback was dropped by the clear, one canceled and one completed.
  EXPECT_EQ(outcome.destroyed, 3);
  EXPECT_EQ(outcome.completed, 1);
  EXPECT_EQ(outcome.lastBytes, "cell one");
  EXPECT_EQ(workerThreads(), 0);
}
