// A deliberate fault: a slot that Qt's event loop calls and a plain thread
// write one variable with nothing to order them. ThreadSanitizer must report
// it with our suppressions in force; ctest expects the report (a suppression
// that names Qt Core anywhere in the stack would hide it, and every slot's
// stack reaches Qt Core).

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

int g_shared = 0; // unguarded on purpose

// A relaxed counter orders nothing for ThreadSanitizer: it only keeps the
// plain thread writing until the slot has run several times.
std::atomic<int> g_slotRuns{0};

__attribute__((noinline)) void writeFromQtSlot(int value) { g_shared = value; }

__attribute__((noinline)) void writeFromPlainThread(int value) { g_shared = value; }

} // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::thread plain([] {
    for (int i = 0; g_slotRuns.load(std::memory_order_relaxed) < 20; ++i) {
      writeFromPlainThread(i);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &application, [&application] {
    writeFromQtSlot(g_slotRuns.load(std::memory_order_relaxed));
    if (g_slotRuns.fetch_add(1, std::memory_order_relaxed) + 1 >= 20)
      application.quit();
  });
  timer.start(2);
  application.exec();
  plain.join();
  // Read, so that the writes stay.
  return g_shared < 0 ? 1 : 0;
}
