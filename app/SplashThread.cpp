/*
 * Turns splash events into Qt signals in one loop on the thread; Error is signalled before the
 * loop ends, while Finished ends it without a signal of its own.
 */
#include "app/SplashThread.h"

#include "engine/foundation/services/SplashScreenAPI.h"

SplashThread::SplashThread(std::shared_ptr<SplashScreenAPI> splash) : m_splash(std::move(splash)) {}

void SplashThread::run() {
  const auto text = [this] { return QString::fromStdString(m_splash->getLastMessage()); };
  for (;;) {
    SplashScreenAPI::EventType event = SplashScreenAPI::Progress;
    // On false there is no event to relay, so the switch is skipped and the wait starts again.
    if (!m_splash->waitForSplashEvent(event))
      continue;
    switch (event) {
    case SplashScreenAPI::Message:
      emit receivedMessage(text());
      break;
    case SplashScreenAPI::Progress:
      emit receivedProgress(m_splash->getProgress());
      break;
    case SplashScreenAPI::OpenGLCallback:
      emit receivedOpenGLCallback();
      break;
    case SplashScreenAPI::Warning:
      emit receivedWarning(text());
      break;
    case SplashScreenAPI::Error:
      emit receivedError(text());
      return;
    case SplashScreenAPI::Finished:
      return;
    }
  }
}
