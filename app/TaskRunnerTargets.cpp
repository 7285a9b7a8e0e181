// The task runner's window and viewer: the one source of the runner that
// sees their classes whole, so that neither its header nor the viewer's
// needs the other's.

#include "app/KorvaneViewer.h"
#include "app/MainWindow.h"
#include "app/TaskRunner.h"

void TaskRunner::setMainWindow(MainWindow* window) {
  if (window == m_mainWindow)
    return;
  disconnect(m_mainWindowGone);
  m_mainWindow = window;
  if (window)
    m_mainWindowGone = connect(window, &QObject::destroyed, this, [this] { m_mainWindow = nullptr; });
  emit mainWindowChanged();
}

void TaskRunner::setMainWindowFrom(QObject* window) {
  // A window in its base class's destructor answers with that class's
  // meta-object, so it is none here and is never taken for a MainWindow.
  setMainWindow(qobject_cast<MainWindow*>(window));
}

void TaskRunner::setKorvaneViewer(KorvaneViewer* viewer) {
  if (viewer == m_viewer)
    return;
  disconnect(m_viewerGone);
  m_viewer = viewer;
  if (viewer)
    m_viewerGone = connect(viewer, &QObject::destroyed, this, [this] { m_viewer = nullptr; });
  emit korvaneViewerChanged();
}
