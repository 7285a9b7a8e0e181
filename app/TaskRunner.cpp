/*
 * Holds QVariant-wrapped tasks in a deque and works them off through the event loop. The enqueue
 * overloads meet in append(), which asks for a queued process() call; process() hands the head to
 * run() and removes it once run() answers true. m_scheduled merges requests, so three enqueues in
 * a row post one call.
 */
#include "app/TaskRunner.h"

#include "engine/foundation/util/Log.h"

#include <QMetaObject>
#include <QVariant>

TaskRunner::TaskRunner(QObject* parent) : QObject(parent) {}

void TaskRunner::registerMetaType() { qRegisterMetaType<TaskFunctionType>("TaskRunner::TaskFunctionType"); }

void TaskRunner::enqueue(const TaskFunctionType& task) { append(QVariant::fromValue(task)); }

void TaskRunner::enqueue(const QVariant& task) { append(task); }

void TaskRunner::enqueue(const QJSValue& task) { append(QVariant::fromValue(task)); }

void TaskRunner::append(const QVariant& task) {
  m_queue.push_back(task);
  scheduleProcess();
}

void TaskRunner::processLater() { scheduleProcess(); }

void TaskRunner::scheduleProcess() {
  if (m_scheduled)
    return;
  m_scheduled = true;
  QMetaObject::invokeMethod(this, "process", Qt::QueuedConnection);
}

void TaskRunner::process() {
  // Cleared before the task runs, so that an enqueue or processLater() from inside it can post the
  // next pass.
  m_scheduled = false;
  if (m_queue.empty())
    return;
  const QVariant task = m_queue.front();
  // Nothing is posted after a false: with A and B queued and A unfinished, both stay until an
  // outside trigger, which avoids a busy loop.
  if (!run(task))
    return;
  m_queue.pop_front();
  if (!m_queue.empty())
    scheduleProcess();
}

bool TaskRunner::run(const QVariant& task) {
  if (task.userType() == qMetaTypeId<TaskFunctionType>()) {
    const TaskFunctionType function = task.value<TaskFunctionType>();
    // Left at the head, an empty task would hold up every task behind it.
    if (!function) {
      LOG_ERROR("TaskRunner: dropped an empty native task");
      return true;
    }
    return function(mainWindow(), korvaneViewer());
  }
  if (task.userType() == qMetaTypeId<QJSValue>()) {
    QJSValue function = task.value<QJSValue>();
    if (!function.isCallable()) {
      LOG_ERROR("TaskRunner: dropped a task that is no function: " << function.toString().toStdString());
      return true;
    }
    const QJSValue result = function.call();
    if (result.isError())
      LOG_ERROR("TaskRunner: a task failed: " << result.toString().toStdString());
    // An error result is no bool, so a throwing task counts as done.
    return result.isBool() ? result.toBool() : true;
  }
  LOG_ERROR("TaskRunner: dropped a task of type " << (task.typeName() ? task.typeName() : "none"));
  return true;
}
