// Deliberate faults: code of ours that Qt Core runs writes one variable that
// a plain thread writes too, with nothing to order them. ThreadSanitizer must
// report each with our suppressions in force; ctest expects the report. A
// rule naming Qt Core anywhere in a stack would hide both: every slot is
// called from Qt Core, and a thread that a QThread started has Qt Core in its
// creation stack.
//
//   sanitizer_race_in_qt_code slot      a slot that Qt's event loop calls
//   sanitizer_race_in_qt_code qthread   the run() of a QThread of ours
//   sanitizer_race_in_qt_code queued    a slot that a queued call from a
//                                       plain thread runs, while that thread
//                                       writes on after posting
//
// And one run that must stay silent: what a plain thread wrote before it
// posted a queued call, a queued signal or a deferred delete is read by the
// slot or the destructor that the call runs, ordered by Qt's event queue;
// so is a queued signal's copy of a value of ours that its receiver, gone
// first, never takes: the copy goes on the receiver's thread.
//
//   sanitizer_race_in_qt_code handover

#include <QCoreApplication>
#include <QMetaType>
#include <QObject>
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

__attribute__((noinline)) void writeFromQueuedSlot(int value) { g_shared = value + 4; }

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

// A value that a queued signal copies into its call, with a copy of ours
// (registered by name: the connection finds its type when it first posts).
struct Parcel {
  int values[4] = {};
};

// A value whose destructor reads it, copied into a queued call like Parcel.
struct Sealed {
  Sealed() = default;
  Sealed(const Sealed&) = default;
  Sealed& operator=(const Sealed&) = default;
  ~Sealed();
  int values[4] = {};
};

// Relaxed: it orders nothing, and both threads destroy values.
std::atomic<int> g_unsealed{0};

Sealed::~Sealed() { g_unsealed.fetch_add(values[3], std::memory_order_relaxed); }

// Lives on the main thread; the plain thread posts to it.
class Receiver : public QObject {
  Q_OBJECT
public:
  // Released by each slot: the plain thread's next write comes after it.
  std::atomic<int> taken{0};
  int sum = 0;

public slots:
  void take(int value) {
    writeFromQueuedSlot(value);
    taken.fetch_add(1, std::memory_order_release);
  }
  void read() {
    sum += g_shared;
    taken.fetch_add(1, std::memory_order_release);
  }
  void unpack(const Parcel& parcel) {
    sum += parcel.values[3];
    taken.fetch_add(1, std::memory_order_release);
  }
  void unseal(const Sealed& sealed) {
    sum += sealed.values[3];
    taken.fetch_add(1, std::memory_order_release);
  }

signals:
  void handed(const Parcel& parcel);
  void sealed(const Sealed& sealed);
};

// Written by the thread that lets it go, read as it goes on the main thread.
class Written : public QObject {
public:
  explicit Written(int& sum) : m_sum(sum) {}
  ~Written() override { m_sum += value; }
  int value = 0;

private:
  int& m_sum;
};

int raceInQueuedSlot(QCoreApplication& application) {
  Receiver receiver;
  std::thread plain([&receiver, &application] {
    for (int i = 0; i < kRuns; ++i) {
      QMetaObject::invokeMethod(&receiver, "take", Qt::QueuedConnection, Q_ARG(int, i));
      writeFromPlainThread(i);
      nap();
    }
    while (receiver.taken.load(std::memory_order_acquire) < kRuns)
      nap();
    QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  application.exec();
  plain.join();
  return 0;
}

int handOver(QCoreApplication& application) {
  qRegisterMetaType<Parcel>("Parcel");
  qRegisterMetaType<Sealed>("Sealed");
  Receiver receiver;
  QObject::connect(&receiver, &Receiver::handed, &receiver, &Receiver::unpack, Qt::QueuedConnection);
  QObject::connect(&receiver, SIGNAL(sealed(Sealed)), &receiver, SLOT(unseal(Sealed)), Qt::QueuedConnection);
  std::thread plain([&receiver, &application] {
    int expected = 0;
    // One hand-over at a time: each is ordered only by the post itself.
    const auto waitForTaken = [&receiver, &expected] {
      ++expected;
      while (receiver.taken.load(std::memory_order_acquire) < expected)
        nap();
    };
    for (int i = 0; i < kRuns; ++i) {
      writeFromPlainThread(i);
      QMetaObject::invokeMethod(&receiver, "read", Qt::QueuedConnection);
      waitForTaken();
      writeFromPlainThread(i);
      QMetaObject::invokeMethod(
          &receiver, [&receiver, i] { receiver.take(i); }, Qt::QueuedConnection);
      waitForTaken();
      Parcel parcel;
      parcel.values[3] = i;
      emit receiver.handed(parcel);
      waitForTaken();
      Sealed sealed;
      sealed.values[3] = i;
      emit receiver.sealed(sealed);
      waitForTaken();
    }
    auto* written = new Written(receiver.sum);
    written->moveToThread(application.thread());
    written->value = 7;
    written->deleteLater();
    QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  application.exec();
  plain.join();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Calls dropped undelivered: their receiver goes on the main thread once
  // they were posted, which a relaxed flag tells it without order.
  auto* doomed = new Receiver;
  QObject::connect(doomed, SIGNAL(sealed(Sealed)), doomed, SLOT(read()), Qt::QueuedConnection);
  std::atomic<bool> posted{false};
  std::thread poster([doomed, &posted] {
    for (int i = 0; i < kRuns; ++i) {
      Sealed sealed;
      sealed.values[3] = i;
      emit doomed->sealed(sealed);
    }
    posted.store(true, std::memory_order_relaxed);
  });
  while (!posted.load(std::memory_order_relaxed))
    nap();
  delete doomed;
  poster.join();
  return receiver.sum < 0 || g_unsealed.load() < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  int status = 2;
  if (argc == 2 && std::strcmp(argv[1], "slot") == 0)
    status = raceInSlot(application);
  else if (argc == 2 && std::strcmp(argv[1], "qthread") == 0)
    status = raceInQThread();
  else if (argc == 2 && std::strcmp(argv[1], "queued") == 0)
    status = raceInQueuedSlot(application);
  else if (argc == 2 && std::strcmp(argv[1], "handover") == 0)
    status = handOver(application);
  else
    std::fprintf(stderr, "usage: %s slot|qthread|queued|handover\n", argv[0]);
  // Read, so that the writes stay.
  return g_shared < 0 ? 1 : status;
}

#include "RaceInQtCode.moc"
