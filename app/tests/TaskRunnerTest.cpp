// The task queue: order, retries, what wakes a waiting task, and tasks that
// cannot run.

#include "app/TaskRunner.h"

#include "app/KorvaneViewer.h"
#include "app/MainWindow.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJSEngine>

namespace {

// Checks how TaskRunner works through its queue: one task per event-loop pass, with a task that
// answers false staying at the head and holding back those behind it. The fixture gives each test
// its own QCoreApplication, because queued calls arrive only through an event loop. A test
// enqueues functions that record their runs in locals captured by reference, calls turn() to
// deliver what is queued, then compares the record with the number of tasks still pending.
class TaskRunnerTest : public ::testing::Test {
protected:
  TaskRunnerTest() : m_app(m_argc, m_argv) { TaskRunner::registerMetaType(); }

  // Runs the event loop until nothing is pending.
  static void turn(int times = 5) {
    // A fixed number of passes, not a check for idleness: at one task per pass a longer queue
    // needs a higher count.
    for (int i = 0; i < times; ++i)
      QCoreApplication::processEvents();
  }

  // QCoreApplication keeps references to argc and argv, so these members must stay declared before
  // m_app and live as long as it does.
  int m_argc = 1;
  char m_name[8] = "tests";
  char* m_argv[2] = {m_name, nullptr};
  QCoreApplication m_app;
};

} // namespace

TEST_F(TaskRunnerTest, AWaitingTaskHoldsTheQueueUntilProcessedAgain) {
  TaskRunner runner;
  std::vector<std::string> log;
  bool ready = false;
  runner.enqueue(TaskRunner::TaskFunctionType([&](MainWindow*, KorvaneViewer*) {
    log.push_back("first");
    return ready;
  }));
  runner.enqueue(TaskRunner::TaskFunctionType([&](MainWindow*, KorvaneViewer*) {
    log.push_back("second");
    return true;
  }));
  runner.enqueue(TaskRunner::TaskFunctionType([&](MainWindow*, KorvaneViewer*) {
    log.push_back("third");
    return true;
  }));
  EXPECT_TRUE(log.empty()); // never from inside enqueue
  turn();
  EXPECT_EQ(log, std::vector<std::string>{"first"});
  turn();
  EXPECT_EQ(log.size(), 1u); // nothing runs again by itself

  runner.processLater();
  turn();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "first"}));

  // The task reads this by reference on its third run, answers true and leaves the queue, so two
  // remain. The next process() is then queued without another wake-up.
  ready = true;
  runner.process(); // a direct call runs one task
  EXPECT_EQ(log, (std::vector<std::string>{"first", "first", "first"}));
  EXPECT_EQ(runner.pendingTasks(), 2u);
  QCoreApplication::processEvents();
  EXPECT_EQ(log.back(), "second"); // one task per event-loop turn
  QCoreApplication::processEvents();
  EXPECT_EQ(log.back(), "third");
  EXPECT_EQ(runner.pendingTasks(), 0u);
}

TEST_F(TaskRunnerTest, WakeUpsByEnqueueAndSignal) {
  TaskRunner runner;
  int tries = 0;
  // True only on the third try: the first follows its own enqueue, the second the next enqueue,
  // the third the signal.
  runner.enqueue(TaskRunner::TaskFunctionType([&](MainWindow*, KorvaneViewer*) { return ++tries >= 3; }));
  turn();
  EXPECT_EQ(tries, 1);
  int later = 0;
  runner.enqueue(TaskRunner::TaskFunctionType([&](MainWindow*, KorvaneViewer*) { return ++later > 0; }));
  turn();
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(later, 0);

  QObject source;
  // Within one thread the connection is direct, so process() runs inside setObjectName(); the
  // turn() after it is for the second task.
  QObject::connect(&source, &QObject::objectNameChanged, &runner, &TaskRunner::process);
  source.setObjectName("changed");
  turn();
  EXPECT_EQ(tries, 3);
  EXPECT_EQ(later, 1);
}

TEST_F(TaskRunnerTest, OnePendingCallForManyEnqueues) {
  TaskRunner runner;
  int runs = 0;
  for (int i = 0; i < 3; ++i)
    runner.enqueue(TaskRunner::TaskFunctionType([&](MainWindow*, KorvaneViewer*) {
      ++runs;
      return true;
    }));
  // A fourth request on top of three enqueues. Had each queued its own call, the single pass below
  // would run all three tasks.
  runner.processLater();
  // Exactly one queued process() is pending: one turn runs one task.
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
  turn();
  EXPECT_EQ(runs, 3);
}

TEST_F(TaskRunnerTest, EmptyAndForeignTasksAreDroppedWithAnError) {
  TaskRunner runner;
  std::vector<std::string> log;
  testsupport::LogCapture capture;
  runner.enqueue(TaskRunner::TaskFunctionType());
  runner.enqueue(QVariant(42));
  runner.enqueue(QVariant());
  // Neither setter was called, so both pointers arrive null. That this runs at all shows the three
  // dropped entries do not block the queue.
  runner.enqueue(TaskRunner::TaskFunctionType([&](MainWindow* w, KorvaneViewer* v) {
    log.push_back(w || v ? "objects" : "nulls");
    return true;
  }));
  turn(10);
  EXPECT_EQ(log, std::vector<std::string>{"nulls"});
  EXPECT_EQ(runner.pendingTasks(), 0u);
  EXPECT_EQ(capture.count("TaskRunner: dropped an empty native task"), 1u) << capture.err();
  EXPECT_EQ(capture.count("TaskRunner: dropped a task of type"), 2u) << capture.err();
}

TEST_F(TaskRunnerTest, QmlFunctionsAnswerByTheirResult) {
  QJSEngine engine;
  TaskRunner runner;
  engine.globalObject().setProperty("runs", 0);
  const QJSValue waitsOnce = engine.evaluate("(function() { runs++; return runs > 1; })");
  const QJSValue returnsText = engine.evaluate("(function() { runs += 10; return 'done'; })");
  const QJSValue throws = engine.evaluate("(function() { runs += 100; throw new Error('x'); })");
  runner.enqueue(waitsOnce);
  runner.enqueue(QVariant::fromValue(returnsText));
  runner.enqueue(throws);
  turn();
  EXPECT_EQ(engine.globalObject().property("runs").toInt(), 1);
  runner.processLater();
  turn(10);
  // 1 + 1 + 10 + 100: the first function runs twice, the others once, so neither a text result nor
  // a thrown error makes a task wait.
  EXPECT_EQ(engine.globalObject().property("runs").toInt(), 112);
  EXPECT_EQ(runner.pendingTasks(), 0u);
}

TEST_F(TaskRunnerTest, WindowAndViewerAreGuarded) {
  TaskRunner runner;
  int windowChanges = 0, viewerChanges = 0;
  QObject::connect(&runner, &TaskRunner::mainWindowChanged, [&] { ++windowChanges; });
  QObject::connect(&runner, &TaskRunner::korvaneViewerChanged, [&] { ++viewerChanges; });
  auto* viewer = new KorvaneViewer;
  runner.setKorvaneViewer(viewer);
  runner.setKorvaneViewer(viewer);
  EXPECT_EQ(viewerChanges, 1);
  EXPECT_EQ(runner.korvaneViewer(), viewer);
  // Starts non-null, so the null seen later proves the task ran.
  KorvaneViewer* seen = viewer;
  runner.enqueue(TaskRunner::TaskFunctionType([&](MainWindow*, KorvaneViewer* v) {
    seen = v;
    return true;
  }));
  // Deleted between enqueue and run: the task must get the viewer as it stands when it runs.
  delete viewer;
  turn();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(runner.korvaneViewer(), nullptr);
  runner.setMainWindow(nullptr);
  EXPECT_EQ(windowChanges, 0);
}
