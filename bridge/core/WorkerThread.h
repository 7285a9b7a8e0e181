#pragma once
// A thread of its own for a bridge object's long jobs: it runs its workers
// one at a time in the order they were queued and reports each one's end to
// a chosen receiver, on the receiver's thread.
//
// Threads: the owner thread (the one that made this object, the GUI thread
// for every owner) queues jobs and sees `working` change; workers run on the
// thread this object starts. A worker ends on the owner thread, always, and
// this object alone deletes it: its receivers live there, and a receiver
// that goes reads its senders as it goes. No cancellation: the destructor
// waits for a running job and drops the queued ones unrun.

#include <QList>
#include <QPointer>
#include <QThread>

#include <deque>
#include <functional>
#include <mutex>

namespace qmlbridge {

class Worker;

class WorkerThread : public QThread {
  Q_OBJECT
  Q_PROPERTY(bool working READ working NOTIFY workingChanged)
public:
  // Not started: the owner calls start(QThread::InheritPriority).
  explicit WorkerThread(QObject* parent = nullptr);
  ~WorkerThread() override;

  // Owner thread. The worker (not null) leaves its parent and belongs to
  // this object from here on, and to its thread until its job has run; then
  // it comes back to the owner thread, where this object deletes it. When
  // receiver and slot (a SLOT() signature) are both given, the slot is
  // called on the receiver's thread once the job has ended. Nothing starts
  // before the owner's event loop runs again.
  void queue(Worker* worker, QObject* receiver = nullptr, const char* slot = nullptr);
  void queue(const std::function<void()>& function, QObject* receiver = nullptr, const char* slot = nullptr);

  // A job has been started and its end not yet handled.
  bool working() const { return m_working; }

signals:
  void workingChanged();

private slots:
  void updateWorking(bool working);
  void currentWorkDone();
  void fetchWork();

private:
  // Owner thread only.
  bool m_working = false;
  Worker* m_current = nullptr;
  // The workers queued here and not yet deleted, so that none outlives
  // this object.
  QList<QPointer<Worker>> m_owned;

  // Guards m_queue alone, held only to append or remove.
  std::mutex m_mutex;
  std::deque<QPointer<Worker>> m_queue;
};

} // namespace qmlbridge
