/*
 * Reports at construction where the program runs and what the autostart file holds, then stands
 * between Qt and the receiver of an event. A file-open event is first handed to the start-up
 * options and followed by a queued call on the main window, and then delivered like the others.
 */
#include "app/Application.h"

#include "app/common/ResourcePaths.h"
#include "app/common/SecretMask.h"
#include "app/common/StartupOptions.h"
#include "engine/foundation/util/Log.h"

#include <QFile>
#include <QFileOpenEvent>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  LOG_INFO(0, "Qt reports the application file path: '" << applicationFilePath().toStdString() << "'");
  const std::string autostart = resource_paths::bundleFile("autostart.cfg").string();
  QFile file(QString::fromStdString(autostart));
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray content = file.readAll();
    LOG_INFO(0, "opened '" << autostart << "'");
    LOG_INFO(0, "content of that file: '" << maskSecrets(content.toStdString()) << "'");
  } else {
    LOG_INFO(0, "tried to open '" << autostart << "' and failed");
  }
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    if (event->type() == QEvent::FileOpen) {
      const std::string target = static_cast<QFileOpenEvent*>(event)->url().toString().toStdString();
      LOG_INFO(0, "received FileOpenEvent with target: '" << maskSecrets(target)
                                                          << "', mainWindow = " << m_mainWindow.data());
      // The options get the link before the window is told to retry. A link that comes while there
      // is no window still reaches the options.
      StartupOptions::instance()->openWebstart(target);
      // Whatever the link was: the window decides what to retry.
      if (m_mainWindow)
        QMetaObject::invokeMethod(m_mainWindow, "retryRemote", Qt::QueuedConnection);
    }
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    LOG_INFO(0, "unhandled exception: " << maskSecrets(e.what()));
  } catch (...) {
    LOG_INFO(0, "unknown exception");
  }
  // Reached only after an exception; false tells Qt that the event was not handled.
  return false;
}
