#pragma once
// Starts an ordered group of subsystems one after the other, stops at the
// first failure and lets other threads wait on its progress.

#include "engine/foundation/framework/SubsystemStartupProgress.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Subsystem;
class SubsystemManager;

class SubsystemStartupJob : public SubsystemStartupProgress {
public:
  // A job over a start-up order; counts the members not yet Initialized.
  SubsystemStartupJob(const std::vector<std::shared_ptr<Subsystem>>& order, SubsystemManager& manager);
  // A job that has failed from the start with the given text.
  SubsystemStartupJob(const std::string& errorText, SubsystemManager& manager);

  // Runs the start-up on the calling thread; true when every member ended
  // Initialized. Never throws: an exception ends the job as failed.
  bool execute();

  bool waitForCompletion(float timeoutSeconds) override;
  bool waitForProgressUpdate(float timeoutSeconds) override;
  bool waitForProgressUpdate() override;
  bool isStartupComplete() const override;
  float getProgress() const override { return getProgress(true); }
  float getProgress(bool lock) const;
  float getEstimatedStartupDuration() const override { return m_total; }
  bool hasError() const override { return m_error.load(); }
  std::string getError() const override;
  std::string getStepMessage() const override;

private:
  // Ratio of the progress counter to the total; the mutex is held by the caller.
  float ratio() const;
  void fail(const std::string& errorText);
  // Logs the step as an information line and keeps it for the splash.
  void step(const std::string& message);

  SubsystemManager& m_manager;
  std::atomic<bool> m_error{false};
  std::string m_errorText;
  std::string m_stepMessage;
  std::vector<std::shared_ptr<Subsystem>> m_subsystems;
  float m_progress = 0;
  float m_total = 0;
  mutable std::mutex m_mutex;
  std::condition_variable m_condition;
};
