#pragma once
// The Qt application object of the program. It logs where it runs from and
// the shipped autostart file, hands links delivered as file-open events to
// the start-up options, and keeps exceptions thrown while delivering an
// event from ending the program: they are logged and the event loop goes on.

#include "app/MainWindow.h"

#include <QApplication>
#include <QPointer>

class Application : public QApplication {
  Q_OBJECT

public:
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  MainWindow* mainWindow() const { return m_mainWindow; }
  // Set by main once the window is shown.
  void setMainWindow(MainWindow* window) { m_mainWindow = window; }

private:
  QPointer<MainWindow> m_mainWindow;
};
