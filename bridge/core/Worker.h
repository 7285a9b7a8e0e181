#pragma once
// One job for a WorkerThread: doWork runs on the worker thread, and
// workDone tells the queue (and the job's receiver) that it has ended.

#include <QObject>
#include <QVariant>

#include <functional>

namespace qmlbridge {

class Worker : public QObject {
  Q_OBJECT
public:
  explicit Worker(QObject* parent = nullptr);

  // Worker thread.
  virtual void doWork() = 0;

signals:
  void workDone();

public slots:
  // Worker thread: doWork, then workDone.
  void execute();
};

// Any function as a job; an empty function completes at once.
class FunctionWorker : public Worker {
public:
  explicit FunctionWorker(std::function<void()> function, QObject* parent = nullptr);
  void doWork() override;

private:
  std::function<void()> m_function;
};

// A function whose value (invalid for an empty function) comes back by
// resultFinished, emitted on the worker thread before workDone (queued to
// receivers elsewhere).
class ResultWorker : public Worker {
  Q_OBJECT
public:
  explicit ResultWorker(std::function<QVariant()> function, QObject* parent = nullptr);
  void doWork() override;

signals:
  void resultFinished(QVariant variant);

private:
  std::function<QVariant()> m_function;
};

} // namespace qmlbridge
