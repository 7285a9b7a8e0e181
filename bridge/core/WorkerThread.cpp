#include "bridge/core/WorkerThread.h"

#include "app/common/ThreadEnd.h"
#include "bridge/core/Worker.h"
#include "engine/foundation/util/Log.h"

#include <QTimer>

namespace qmlbridge {

WorkerThread::WorkerThread(QObject* parent) : QThread(parent) { threadend::announce(*this); }

WorkerThread::~WorkerThread() {
  // A running job completes first; queued ones never start.
  quit();
  wait();
  threadend::joined(*this);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
  }
  // The thread has ended, so nothing runs these workers any more: a job
  // that ran is back on this thread, one that never ran is no thread's.
  for (const QPointer<Worker>& worker : m_owned)
    delete worker.data();
}

void WorkerThread::queue(Worker* worker, QObject* receiver, const char* slot) {
  CHECK_CONDITION(worker);
  worker->setParent(nullptr);
  worker->moveToThread(this);
  // Made before the thread's own connection: a receiver on the owner thread
  // gets its call before the next job starts.
  if (receiver && slot)
    connect(worker, SIGNAL(workDone()), receiver, slot);

  m_owned.removeAll(QPointer<Worker>());
  m_owned.append(worker);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.emplace_back(worker);
  }
  QTimer::singleShot(0, this, &WorkerThread::fetchWork);
}

void WorkerThread::queue(const std::function<void()>& function, QObject* receiver, const char* slot) {
  queue(new FunctionWorker(function), receiver, slot);
}

void WorkerThread::updateWorking(bool working) {
  if (m_working == working)
    return;
  m_working = working;
  emit workingChanged();
}

void WorkerThread::currentWorkDone() {
  if (!m_current)
    return;
  // Back on this thread, and the worker thread is done with it.
  Worker* const done = m_current;
  m_current = nullptr;
  m_owned.removeAll(done);
  delete done;
  fetchWork();
}

void WorkerThread::fetchWork() {
  if (m_current)
    return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A worker destroyed while it waited is skipped.
    while (!m_queue.empty() && !m_current) {
      m_current = m_queue.front().data();
      m_queue.pop_front();
    }
  }
  updateWorking(m_current != nullptr);
  if (!m_current)
    return;
  Worker* const worker = m_current;
  QThread* const owner = thread();
  // On the worker thread. The worker goes home before its end is posted,
  // so that nothing of that thread touches it once this thread may delete
  // it (the end of the job's signals included).
  QMetaObject::invokeMethod(
      worker,
      [this, worker, owner] {
        worker->execute();
        worker->moveToThread(owner);
        QMetaObject::invokeMethod(this, &WorkerThread::currentWorkDone, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

} // namespace qmlbridge
