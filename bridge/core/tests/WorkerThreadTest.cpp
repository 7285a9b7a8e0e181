// Jobs on a bridge worker thread: one at a time in queue order, away from
// the GUI thread, their ends reported to receivers on the GUI thread, and a
// destruction that waits for the running job and drops the queued ones.

#include "bridge/core/Worker.h"
#include "bridge/core/WorkerThread.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/Gate.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using qmlbridge::FunctionWorker;
using qmlbridge::ResultWorker;
using qmlbridge::WorkerThread;

namespace {

// Where things happened, in order, from any thread.
class Journal {
public:
  void add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(entry);
  }
  std::vector<std::string> entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
  }

private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_entries;
};

// A receiver on the GUI thread.
class Receiver : public QObject {
  Q_OBJECT
public:
  Journal* journal = nullptr;
  std::string name;
  QThread* calledOn = nullptr;
  QVariant result;

public slots:
  void done() {
    calledOn = QThread::currentThread();
    journal->add(name + " received");
  }
  void takeResult(QVariant value) {
    calledOn = QThread::currentThread();
    result = value;
  }
};

class StartedThread : public WorkerThread {
public:
  StartedThread() { start(QThread::InheritPriority); }
};

// Says on which thread it was destroyed.
class EndWatchedWorker : public qmlbridge::Worker {
public:
  EndWatchedWorker(std::function<void()> job, std::atomic<QThread*>& endedOn)
      : m_job(std::move(job)), m_endedOn(endedOn) {}
  ~EndWatchedWorker() override { m_endedOn = QThread::currentThread(); }
  void doWork() override {
    if (m_job)
      m_job();
  }

private:
  std::function<void()> m_job;
  std::atomic<QThread*>& m_endedOn;
};

} // namespace

TEST(WorkerThread, RunsQueuedJobsInOrderAwayFromTheGuiThreadAndReportsEachEnd) {
  StartedThread thread;
  QSignalSpy workingChanged(&thread, &WorkerThread::workingChanged);
  Journal journal;
  std::vector<QThread*> jobThreads(3, nullptr);
  Receiver receivers[3];
  for (int i = 0; i < 3; ++i) {
    receivers[i].journal = &journal;
    receivers[i].name = "job " + std::to_string(i);
    thread.queue(
        [&journal, &jobThreads, i] {
          jobThreads[i] = QThread::currentThread();
          journal.add("job " + std::to_string(i) + " ran");
        },
        &receivers[i], SLOT(done()));
  }
  EXPECT_FALSE(thread.working()) << "nothing starts before the event loop runs";
  EXPECT_EQ(workingChanged.count(), 0);

  BRIDGE_TRY_EQ(receivers[2].calledOn, QCoreApplication::instance()->thread());
  BRIDGE_TRY_EQ(workingChanged.count(), 2);
  EXPECT_FALSE(thread.working());

  // Each job's receiver has its call before the next job starts.
  const std::vector<std::string> expected{"job 0 ran",      "job 0 received", "job 1 ran",
                                          "job 1 received", "job 2 ran",      "job 2 received"};
  EXPECT_EQ(journal.entries(), expected);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(jobThreads[i], &thread) << "job " << i;
    EXPECT_EQ(receivers[i].calledOn, QCoreApplication::instance()->thread()) << "receiver " << i;
  }
}

TEST(WorkerThread, TurnsWorkingOnWhenTheEventLoopFetchesTheFirstJob) {
  StartedThread thread;
  QSignalSpy workingChanged(&thread, &WorkerThread::workingChanged);
  testsupport::Gate gate;
  thread.queue([&gate] { gate.enterAndWait(); });
  EXPECT_FALSE(thread.working());
  BRIDGE_TRY_TRUE(thread.working());
  EXPECT_EQ(workingChanged.count(), 1);
  gate.waitEntered();
  gate.open();
  BRIDGE_TRY_TRUE(!thread.working());
  EXPECT_EQ(workingChanged.count(), 2);
}

TEST(WorkerThread, SkipsAWorkerDestroyedBeforeItsTurnAndRunsJobsWithoutReceiver) {
  StartedThread thread;
  testsupport::Gate gate;
  std::atomic<int> ran{0};
  thread.queue([&gate] { gate.enterAndWait(); });
  auto* doomed = new FunctionWorker([&ran] { ran += 100; });
  thread.queue(doomed);
  // Null receiver, and a receiver without slot: both still run.
  Receiver receiver;
  thread.queue([&ran] { ran += 1; }, nullptr, nullptr);
  thread.queue([&ran] { ran += 1; }, &receiver, nullptr);
  BRIDGE_TRY_TRUE(thread.working());
  gate.waitEntered();
  delete doomed; // not started yet: no thread touches it
  gate.open();
  BRIDGE_TRY_TRUE(!thread.working());
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(receiver.calledOn, nullptr);
}

TEST(WorkerThread, CompletesAnEmptyFunctionAndDeliversAResultOnTheReceiversThread) {
  StartedThread thread;
  Journal journal;
  Receiver emptyDone;
  emptyDone.journal = &journal;
  emptyDone.name = "empty";
  thread.queue(new FunctionWorker({}), &emptyDone, SLOT(done()));
  BRIDGE_TRY_EQ(journal.entries(), std::vector<std::string>{"empty received"});

  Receiver receiver;
  auto* worker = new ResultWorker([] { return QVariant(QStringLiteral("fetched")); });
  QObject::connect(worker, &ResultWorker::resultFinished, &receiver, &Receiver::takeResult);
  QPointer<ResultWorker> watched(worker);
  thread.queue(worker);
  BRIDGE_TRY_EQ(receiver.result, QVariant(QStringLiteral("fetched")));
  EXPECT_EQ(receiver.calledOn, QCoreApplication::instance()->thread());
  BRIDGE_TRY_TRUE(watched.isNull()); // a finished worker is deleted
  BRIDGE_TRY_TRUE(!thread.working());
}

TEST(WorkerThread, RefusesANullWorkerWithAConditionLine) {
  testsupport::LogCapture log;
  StartedThread thread;
  thread.queue(static_cast<qmlbridge::Worker*>(nullptr));
  EXPECT_EQ(log.count("Failed condition: worker"), 1u);
  bridgetest::processEvents();
  EXPECT_FALSE(thread.working());
}

TEST(WorkerThread, TakesQueuedWorkersFromTheirParents) {
  StartedThread thread;
  QObject parent;
  auto* worker = new FunctionWorker({}, &parent);
  QPointer<FunctionWorker> watched(worker);
  thread.queue(worker);
  EXPECT_EQ(worker->parent(), nullptr);
  EXPECT_EQ(worker->thread(), &thread);
  BRIDGE_TRY_TRUE(watched.isNull());
}

TEST(WorkerThread, DestructionWaitsForTheRunningJobAndDropsTheQueuedOnes) {
  // Says when its destruction has begun, before the worker thread's own.
  class WatchedThread : public StartedThread {
  public:
    explicit WatchedThread(std::atomic<bool>& destroying) : m_destroying(destroying) {}
    ~WatchedThread() override { m_destroying = true; }

  private:
    std::atomic<bool>& m_destroying;
  };
  std::atomic<bool> destroying{false};
  auto thread = std::make_unique<WatchedThread>(destroying);
  testsupport::Gate gate;
  std::atomic<bool> longJobFinished{false};
  std::atomic<int> queuedRan{0};
  thread->queue([&] {
    gate.enterAndWait();
    // Still running when the destruction starts.
    testsupport::waitFor([&] { return destroying.load(); });
    longJobFinished = true;
  });
  QPointer<FunctionWorker> queued(new FunctionWorker([&queuedRan] { ++queuedRan; }));
  thread->queue(queued.data());
  thread->queue([&queuedRan] { ++queuedRan; });
  BRIDGE_TRY_TRUE(thread->working());
  gate.waitEntered();
  gate.open();

  thread.reset(); // blocks until the running job returns
  EXPECT_TRUE(longJobFinished.load());
  bridgetest::processEvents();
  EXPECT_EQ(queuedRan.load(), 0);
  EXPECT_TRUE(queued.isNull()) << "queued workers go with the thread";
}

// A worker ends where its receivers live, whether its job ran, was running
// as the thread went or never started: a receiver destroyed on the owner
// thread reads its senders, which must not be going on another thread.
TEST(WorkerThread, EndsEveryWorkerOnTheOwnerThread) {
  QThread* const owner = QThread::currentThread();
  std::atomic<QThread*> ran{nullptr}, running{nullptr}, dropped{nullptr};
  auto thread = std::make_unique<StartedThread>();
  Receiver receiver;
  auto* first = new EndWatchedWorker({}, ran);
  QObject::connect(first, &qmlbridge::Worker::workDone, &receiver, [] {});
  thread->queue(first);
  BRIDGE_TRY_TRUE(ran.load() != nullptr);
  EXPECT_EQ(ran.load(), owner) << "a job that ran";

  testsupport::Gate gate;
  thread->queue(new EndWatchedWorker([&gate] { gate.enterAndWait(); }, running));
  thread->queue(new EndWatchedWorker({}, dropped));
  BRIDGE_TRY_TRUE(thread->working());
  gate.waitEntered();
  gate.open();
  thread.reset();
  bridgetest::processEvents();
  EXPECT_EQ(running.load(), owner) << "the job running as the thread went";
  EXPECT_EQ(dropped.load(), owner) << "a job that never started";
}

#include "WorkerThreadTest.moc"
