#pragma once
// Relays the events of one engine start-up to the GUI thread: progress,
// messages, warnings and the error, then ends. Its end (finished()) is the
// only completion signal, for success and failure alike.
//
// Threads: run() reads the splash service on its own thread; the signals
// reach receivers on the GUI thread queued.

#include <QString>
#include <QThread>

#include <memory>

class SplashScreenAPI;

class SplashThread : public QThread {
  Q_OBJECT

public:
  explicit SplashThread(std::shared_ptr<SplashScreenAPI> splash);

signals:
  void receivedMessage(const QString& message);
  void receivedProgress(float progress);
  void receivedOpenGLCallback();
  void receivedWarning(const QString& message);
  void receivedError(const QString& message);

protected:
  void run() override;

private:
  std::shared_ptr<SplashScreenAPI> m_splash;
};
