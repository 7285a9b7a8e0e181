#include "app/MainWindow.h"

#include "app/common/Translator.h"
#include "engine/foundation/util/Log.h"

#include <QDir>
#include <QQmlError>

MainWindow::MainWindow(QWindow* parent) : QQuickView(parent) {
  setResizeMode(QQuickView::SizeRootObjectToView);
  Translator::installIn(engine());
  setSource(QUrl("qrc:/qml/welcome.qml"));
  if (status() == QQuickView::Error) {
    for (const QQmlError& error : errors())
      LOG_ERROR("main window: " << error.toString().toStdString());
  }
}

void MainWindow::retryRemote() { LOG_INFO(10, "main window: no remote dataset to retry"); }

void MainWindow::exposeEvent(QExposeEvent* event) {
  QQuickView::exposeEvent(event);
  if (!m_shown && isExposed()) {
    m_shown = true;
    LOG_INFO(0, "the main window shows '" << source().toString().toStdString() << "' in the working directory '"
                                          << QDir::currentPath().toStdString() << "'");
  }
}
