#include "app/TaskRunner.h"

#include "engine/foundation/util/Log.h"

#include <QMetaObject>
#include <QMetaType>
#include <QVariant>

namespace {

// The object behind a pointer of a class known here by name only: the
// meta-type system knows the class as a QObject once its pointer type is
// registered (its QML registration does that, so does the class itself).
template <class T>
QObject* objectOf(T* pointer, const char* pointerTypeName) {
  if (!pointer)
    return nullptr;
  const int type = QMetaType::type(pointerTypeName);
  if (type == QMetaType::UnknownType || !(QMetaType::typeFlags(type) & QMetaType::PointerToQObject)) {
    LOG_ERROR("TaskRunner: " << pointerTypeName << " is no registered object pointer; it is not held");
    return nullptr;
  }
  return QVariant(type, &pointer).value<QObject*>();
}

// The object as that class (by its meta-object), or null.
template <class T>
T* classOf(QObject* object, const char* className) {
  return object ? static_cast<T*>(object->qt_metacast(className)) : nullptr;
}

} // namespace

TaskRunner::TaskRunner(QObject* parent) : QObject(parent) {}

void TaskRunner::registerMetaType() { qRegisterMetaType<TaskFunctionType>("TaskRunner::TaskFunctionType"); }

MainWindow* TaskRunner::mainWindow() const { return classOf<MainWindow>(m_mainWindow.data(), "MainWindow"); }

void TaskRunner::setMainWindow(MainWindow* window) {
  QObject* object = objectOf(window, "MainWindow*");
  if (object == m_mainWindow.data())
    return;
  m_mainWindow = object;
  emit mainWindowChanged();
}

void TaskRunner::setMainWindowFrom(QObject* window) {
  QObject* object = classOf<MainWindow>(window, "MainWindow") ? window : nullptr;
  if (object == m_mainWindow.data())
    return;
  m_mainWindow = object;
  emit mainWindowChanged();
}

KorvaneViewer* TaskRunner::korvaneViewer() const { return classOf<KorvaneViewer>(m_viewer.data(), "KorvaneViewer"); }

void TaskRunner::setKorvaneViewer(KorvaneViewer* viewer) {
  QObject* object = objectOf(viewer, "KorvaneViewer*");
  if (object == m_viewer.data())
    return;
  m_viewer = object;
  emit korvaneViewerChanged();
}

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
  m_scheduled = false;
  if (m_queue.empty())
    return;
  const QVariant task = m_queue.front();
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
    return result.isBool() ? result.toBool() : true;
  }
  LOG_ERROR("TaskRunner: dropped a task of type " << (task.typeName() ? task.typeName() : "none"));
  return true;
}
