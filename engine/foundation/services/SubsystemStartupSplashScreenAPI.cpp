/*
 * Runs the engine's start-up as a background job and answers the host from that job's state; no
 * events are queued here. The constructor creates the root, sets its callback and then starts the
 * group. Without a job, the host sees an Error event, zero progress and a start-up that has ended.
 */
#include "engine/foundation/services/SubsystemStartupSplashScreenAPI.h"

#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemStartupProgress.h"
#include "engine/foundation/registry/Image.h"
#include "engine/foundation/util/Log.h"

namespace {

// Bound as the root's callback instead of the member: the background start
// may reach the root after this service has been destroyed.
bool appEngineInitialized() {
  LOG_INFO(10, "AppEngine initialized.");
  return true;
}

} // namespace

SubsystemStartupSplashScreenAPI::SubsystemStartupSplashScreenAPI(std::vector<std::string> requiredServices,
                                                                 SubsystemManager& manager)
    : m_lastImage(std::make_shared<Image>(320, 160, Image::ThreeBytesPerPixel)), m_manager(manager) {
  m_root = m_manager.createSubsystem("appEngine", requiredServices, {});
  // Set before the start below, which may reach the root on another thread at once.
  m_root->setInitializationCallback(&appEngineInitialized);
  m_job = m_manager.startupSubsystemInBackground("appEngine");
  // Read while the start already runs; a bad file counts as a missing one.
  m_startupSettings.load(m_manager.getParameters().startupSettingsPath());
}

SubsystemStartupSplashScreenAPI::~SubsystemStartupSplashScreenAPI() = default;

bool SubsystemStartupSplashScreenAPI::waitForSplashEvent(EventType& event) {
  // A start that has already failed is reported without a wait.
  if (!m_job || m_job->hasError()) {
    event = Error;
    return true;
  }
  // The step that ended the wait may have been the last, so completion is checked before plain
  // Progress is reported.
  if (m_job->waitForProgressUpdate(m_progressWaitSeconds)) {
    event = m_job->isStartupComplete() ? Finished : Progress;
    return true;
  }
  // The start can also fail during the wait; this second check keeps that from being logged as a
  // slow step.
  if (m_job->hasError()) {
    event = Error;
    return true;
  }
  LOG_WARNING(10, "waitForSplashEvent took over 30 seconds.");
  event = m_job->isStartupComplete() ? Finished : Progress;
  return true;
}

SplashScreenAPI::EventType SubsystemStartupSplashScreenAPI::waitForSplashEvent() {
  EventType event = Progress;
  waitForSplashEvent(event);
  return event;
}

float SubsystemStartupSplashScreenAPI::getProgress() { return m_job ? m_job->getProgress() : 0.0f; }

std::string SubsystemStartupSplashScreenAPI::getLastMessage() {
  if (!m_job)
    return "timeout";
  // The failure text goes before the step message; "timeout" stands in when there is neither.
  if (m_job->hasError())
    return m_job->getError();
  // The step the start is at, so a load screen can show it.
  const std::string step = m_job->getStepMessage();
  return step.empty() ? "timeout" : step;
}

std::shared_ptr<Image> SubsystemStartupSplashScreenAPI::getLastImage() { return m_lastImage; }

std::string SubsystemStartupSplashScreenAPI::getParameter(const std::string& key) {
  return m_startupSettings.get(key);
}

bool SubsystemStartupSplashScreenAPI::executeOpenGLThreadCallback() {
  LOG_INFO(10, "OpenGL function called.");
  return true;
}

bool SubsystemStartupSplashScreenAPI::initializeAppEngine() { return appEngineInitialized(); }

bool SubsystemStartupSplashScreenAPI::startupEnded() const {
  // Without a job there is nothing to wait for, so that counts as ended too.
  return !m_job || m_job->hasError() || m_job->isStartupComplete();
}
