// Deliberate faults: code of ours that Qt Core runs writes one variable that
// a plain thread writes too, with nothing to order them. ThreadSanitizer must
// report each with our suppressions in force; ctest expects the report. A
// rule naming Qt Core anywhere in a stack would hide both: every slot is
// called from Qt Core, and a thread that a QThread started has Qt Core in its
// creation stack.
//
//   sanitizer_race_in_qt_code slot      a slot that Qt's event loop calls
//   sanitizer_race_in_qt_code qthread   the run() of a QThread of ours

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

int g_shared = 0; // unguarded on purpose

// A relaxed counter orders nothing for ThreadSanitizer: it only keeps the
// plain thread writing until the code that Qt runs has written several times.
std::atomic<int> g_qtRuns{0};

constexpr int kRuns = 20;

// Each writes its own value, so that the optimiser cannot fold them into one
// function and the report names the one that raced.
__attribute__((noinline)) void writeFromQtSlot(int value) { g_shared = value + 1; }

__attribute__((noinline)) void writeFromQThreadRun(int value) { g_shared = value + 2; }

__attribute__((noinline)) void writeFromPlainThread(int value) { g_shared = value + 3; }

void nap() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

class RacingThread : public QThread {
protected:
  void run() override {
    for (int i = 0; i < kRuns; ++i) {
      writeFromQThreadRun(i);
      g_qtRuns.fetch_add(1, std::memory_order_relaxed);
      nap();
    }
  }
};

void writePlainlyUntilQtHasRun() {
  for (int i = 0; g_qtRuns.load(std::memory_order_relaxed) < kRuns; ++i) {
    writeFromPlainThread(i);
    nap();
  }
}

int raceInSlot(QCoreApplication& application) {
  std::thread plain(writePlainlyUntilQtHasRun);
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &application, [&application] {
    writeFromQtSlot(g_qtRuns.load(std::memory_order_relaxed));
    if (g_qtRuns.fetch_add(1, std::memory_order_relaxed) + 1 >= kRuns)
      application.quit();
  });
  timer.start(2);
  application.exec();
  plain.join();
  return 0;
}

int raceInQThread() {
  RacingThread thread;
  thread.start();
  // The plain thread is this one, which started the QThread before it wrote.
  writePlainlyUntilQtHasRun();
  thread.wait();
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  int status = 2;
  if (argc == 2 && std::strcmp(argv[1], "slot") == 0)
    status = raceInSlot(application);
  else if (argc == 2 && std::strcmp(argv[1], "qthread") == 0)
    status = raceInQThread();
  else
    std::fprintf(stderr, "usage: %s slot|qthread\n", argv[0]);
  // Read, so that the writes stay.
  return g_shared < 0 ? 1 : status;
}
