// A bridge worker thread's round trip for one empty job: queued on the GUI
// thread, run on the worker thread, its end back on the GUI thread. Anchor:
// a bare queued call to an object on another thread that calls back.

#include "AnchorRatioReporter.h"

#include "bridge/core/WorkerThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

// Ends the GUI thread's wait when called.
class Waiter : public QObject {
  Q_OBJECT
public:
  QEventLoop loop;
public slots:
  void done() { loop.quit(); }
};

void BM_AnchorQueuedRoundTrip(benchmark::State& state) {
  QThread thread;
  QObject remote;
  remote.moveToThread(&thread);
  thread.start();
  Waiter waiter;
  for (auto _ : state) {
    QMetaObject::invokeMethod(
        &remote, [&waiter] { QMetaObject::invokeMethod(&waiter, "done", Qt::QueuedConnection); },
        Qt::QueuedConnection);
    waiter.loop.exec();
  }
  thread.quit();
  thread.wait();
}
BENCHMARK(BM_AnchorQueuedRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_WorkerThreadJobRoundTrip(benchmark::State& state) {
  qmlbridge::WorkerThread thread;
  thread.start(QThread::InheritPriority);
  Waiter waiter;
  for (auto _ : state) {
    thread.queue([] {}, &waiter, SLOT(done()));
    waiter.loop.exec();
  }
}
BENCHMARK(BM_WorkerThreadJobRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  AnchorRatioReporter reporter("BM_Anchor", "xAnchor");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}

#include "worker_thread_bench.moc"
