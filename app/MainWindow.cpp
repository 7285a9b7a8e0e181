#include "app/MainWindow.h"

#include "app/InstanceGuard.h"
#include "app/common/Translator.h"
#include "engine/foundation/util/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlError>

MainWindow::MainWindow(QWindow* parent) : QQuickView(parent) {
  setResizeMode(QQuickView::SizeRootObjectToView);
  Translator::installIn(engine());
  setSource(QUrl("qrc:/qml/welcome.qml"));
  InstanceGuard* guard = InstanceGuard::instance();
  connect(guard, &InstanceGuard::activateMessageReceived, this, &MainWindow::bringToFront);
  connect(guard, &InstanceGuard::terminateMessageReceived, this, &MainWindow::endForAnotherInstance);
  if (status() == QQuickView::Error) {
    for (const QQmlError& error : errors())
      LOG_ERROR("main window: " << error.toString().toStdString());
  }
}

void MainWindow::retryRemote() { LOG_INFO(10, "main window: no remote dataset to retry"); }

void MainWindow::bringToFront() {
  LOG_INFO(0, "main window: brought to the front for another start");
  showMinimized();
  showMaximized();
  raise();
  requestActivate();
}

void MainWindow::endForAnotherInstance() {
  if (m_ending)
    return;
  m_ending = true;
  LOG_INFO(0, "main window: ending for another instance");
  InstanceGuard::instance()->sendTerminationMark();
  // Hiding stops the scene graph's rendering of this window before the
  // event loop ends; the window itself goes after exec() returns.
  hide();
  QCoreApplication::exit(0);
}

void MainWindow::exposeEvent(QExposeEvent* event) {
  QQuickView::exposeEvent(event);
  if (!m_shown && isExposed()) {
    m_shown = true;
    InstanceGuard::instance()->startMessageChecking();
    LOG_INFO(0, "the main window shows '" << source().toString().toStdString() << "' in the working directory '"
                                          << QDir::currentPath().toStdString() << "'");
  }
}
