#pragma once
// A queue of tasks that run one at a time on the GUI thread, each retried
// until it reports success: a task answering false stays at the head and
// runs again at the next process() (from processLater(), a later enqueue or
// a signal connected to process()); the tasks behind it wait. A task never
// runs from inside enqueue, and one process() runs at most one task.
//
// A task is a native TaskFunctionType (called with the main window and the
// viewer, null when gone or unset) or a QML function (called without
// arguments; any result but false counts as done). Anything else in the
// QVariant is dropped, as is an empty native task, with an error line.
//
// This header knows the window's and the viewer's classes by name only:
// the viewer makes its runner, and the window sits above the viewer. The
// runner's one source that sees them whole (TaskRunnerTargets.cpp) sets
// them; each is dropped, without a signal, when its object is destroyed.
//
// GUI thread only.

#include <QJSValue>
#include <QObject>
#include <QMetaObject>
#include <QVariant>

#include <deque>
#include <functional>

class KorvaneViewer;
class MainWindow;

class TaskRunner : public QObject {
  Q_OBJECT
  Q_PROPERTY(MainWindow* mainWindow READ mainWindow WRITE setMainWindow NOTIFY mainWindowChanged)
  Q_PROPERTY(KorvaneViewer* korvaneViewer READ korvaneViewer WRITE setKorvaneViewer NOTIFY korvaneViewerChanged)

public:
  using TaskFunctionType = std::function<bool(MainWindow*, KorvaneViewer*)>;

  explicit TaskRunner(QObject* parent = nullptr);

  // Registers "TaskRunner::TaskFunctionType" with Qt's meta-types.
  static void registerMetaType();

  MainWindow* mainWindow() const { return m_mainWindow; }
  void setMainWindow(MainWindow* window);
  // The window the viewer's item entered: the main window when it is one,
  // else none. The window may be in its base class's destructor, no
  // longer a MainWindow: it is then none.
  void setMainWindowFrom(QObject* window);
  KorvaneViewer* korvaneViewer() const { return m_viewer; }
  void setKorvaneViewer(KorvaneViewer* viewer);

  void enqueue(const TaskFunctionType& task);
  std::size_t pendingTasks() const { return m_queue.size(); }

public slots:
  void enqueue(const QVariant& task);
  void enqueue(const QJSValue& task);
  void process();
  void processLater();

signals:
  void mainWindowChanged();
  void korvaneViewerChanged();

private:
  void append(const QVariant& task);
  void scheduleProcess();
  // True when the task is done (or cannot run and is dropped).
  bool run(const QVariant& task);

  bool m_scheduled = false;
  std::deque<QVariant> m_queue;
  MainWindow* m_mainWindow = nullptr;
  KorvaneViewer* m_viewer = nullptr;
  QMetaObject::Connection m_mainWindowGone;
  QMetaObject::Connection m_viewerGone;
};

Q_DECLARE_METATYPE(TaskRunner::TaskFunctionType)
