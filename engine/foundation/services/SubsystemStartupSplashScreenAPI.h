#pragma once
// The splash service of an engine start: creates the root subsystem
// "appEngine" over the required services, starts its whole dependency group
// in the background and turns the start-up job into events. Sends only
// Progress, Error and Finished.
//
// Threads: the GUI thread constructs it and reads parameters; the host's
// splash thread and the facade's accessors wait on events; the background
// start-up thread runs the root's initialization, which needs nothing of
// this object, so the service may go while the start goes on.

#include "engine/foundation/services/SplashScreenAPI.h"
#include "engine/foundation/services/SubsystemStartupSplashScreenSettings.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class Subsystem;
class SubsystemManager;
class SubsystemStartupProgress;

class SubsystemStartupSplashScreenAPI : public SplashScreenAPI {
public:
  // Throws std::runtime_error when the manager refuses "appEngine".
  SubsystemStartupSplashScreenAPI(std::vector<std::string> requiredServices, SubsystemManager& manager);
  ~SubsystemStartupSplashScreenAPI() override;

  // Progress (1) on a step or after a wait without one, Error (5) once the
  // start failed, Finished (6) once it completed. Always true.
  bool waitForSplashEvent(EventType& event) override;
  EventType waitForSplashEvent() override;
  float getProgress() override;
  // The failure text once the start failed, "timeout" until then.
  std::string getLastMessage() override;
  std::shared_ptr<Image> getLastImage() override;
  std::string getParameter(const std::string& key) override;
  bool executeOpenGLThreadCallback() override;

  // The root subsystem's initialization: all of the group has started.
  bool initializeAppEngine();

  std::shared_ptr<Subsystem> getRootSubsystem() const { return m_root; }

  // Whether the background start has ended, completed or failed: its thread
  // then no longer reaches the manager.
  bool startupEnded() const;
  // The background start itself, for a holder that must outlive it without
  // keeping this service.
  std::shared_ptr<SubsystemStartupProgress> getStartupProgress() const { return m_job; }

  // How long one wait for a progress step lasts; 30 seconds unless changed.
  void setProgressWaitSeconds(float seconds) { m_progressWaitSeconds = seconds; }

private:
  SubsystemStartupSplashScreenSettings m_startupSettings;
  std::shared_ptr<Subsystem> m_root;
  std::shared_ptr<SubsystemStartupProgress> m_job;
  std::shared_ptr<Image> m_lastImage;
  SubsystemManager& m_manager;
  std::atomic<float> m_progressWaitSeconds{30.0f};
};
