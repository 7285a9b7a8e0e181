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
// The runner knows the window's and the viewer's classes by name only: the
// viewer makes its runner, and the window sits above the viewer.
//
// GUI thread only.

#include <QJSValue>
#include <QObject>
#include <QPointer>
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

  MainWindow* mainWindow() const;
  void setMainWindow(MainWindow* window);
  // The window the viewer's item entered: the main window when it is one,
  // else none.
  void setMainWindowFrom(QObject* window);
  KorvaneViewer* korvaneViewer() const;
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
  // Held as a plain object: the window tells its items it goes from within
  // its base class's destructor, when it is no longer a MainWindow, and a
  // pointer of that type must not even be formed then.
  QPointer<QObject> m_mainWindow;
  QPointer<QObject> m_viewer;
};

Q_DECLARE_METATYPE(TaskRunner::TaskFunctionType)
