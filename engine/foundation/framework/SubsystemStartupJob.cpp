/*
 * Runs a start-up order on one thread while other threads poll or wait for the outcome. execute()
 * walks the members, checks the dependencies of each before initializing it, and publishes
 * messages, progress and errors under one mutex. The waiting methods sleep on a condition variable
 * that is notified after a member has started or the job has failed, and they test the shared
 * state again on each wake-up. The error flag is also atomic, so it can be read without the mutex.
 */
#include "engine/foundation/framework/SubsystemStartupJob.h"

#include "engine/foundation/framework/Subsystem.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/util/Log.h"

#include <chrono>

namespace {

const char* const kUnhandled = "Unhandled exception during subsystem startup!";

// The steady clock keeps a wait unaffected by changes to the system time. For example, 1.5 seconds
// becomes 1500000 microseconds.
std::chrono::steady_clock::time_point deadlineAfter(float timeoutSeconds) {
  const auto micros = static_cast<long long>(static_cast<double>(timeoutSeconds) * 1000000.0);
  return std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
}

} // namespace

SubsystemStartupJob::SubsystemStartupJob(const std::vector<std::shared_ptr<Subsystem>>& order,
                                         SubsystemManager& manager)
    : m_manager(manager), m_subsystems(order) {
  for (const auto& subsystem : m_subsystems)
    if (!subsystem->isInitialized())
      m_total += 1;
}

// A total of 1 with no progress keeps the ratio at 0, so a job that failed at construction never
// looks complete.
SubsystemStartupJob::SubsystemStartupJob(const std::string& errorText, SubsystemManager& manager)
    : m_manager(manager), m_error(true), m_errorText(errorText), m_total(1) {}

bool SubsystemStartupJob::execute() {
  // A job that failed at construction has nothing to run.
  if (hasError())
    return false;

  // The requested subsystem comes last in the order, after all it requires, so the last name tells
  // whose start-up failed.
  const std::string root = m_subsystems.empty() ? std::string() : m_subsystems.back()->getSubsystemName();
  for (const auto& subsystem : m_subsystems) {
    const std::string name = subsystem->getSubsystemName();
    try {
      step("Subsystem " + name + " starting...");

      std::vector<std::string> uninitialized, unregistered;
      if (!m_manager.areDependenciesInitialized(name, uninitialized, unregistered)) {
        LOG_ERROR("Could not start subsystem " << name << ", because not all dependencies are initialized.");
        for (const auto& dependency : uninitialized)
          LOG_ERROR("Uninitialized: " << dependency);
        for (const auto& dependency : unregistered)
          LOG_ERROR("Not registered: " << dependency);
        fail("Could not start subsystem " + name + ", because not all dependencies are initialized:\n");
        return false;
      }

      // The short circuit keeps initialize() from being called again on a member that an earlier
      // start-up has already initialized.
      if (subsystem->isInitialized() || subsystem->initialize()) {
        const std::string started = "Subsystem " + name + " successfully started.";
        LOG_INFO(10, started);
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_stepMessage = started;
          m_progress += 1;
        }
        m_condition.notify_all();
        continue;
      }

      const std::string failure = "Subsystem " + name + " failed to initialize, startup of " + root + " failed.";
      // A provider that failed without saying why still leaves the reader a reason.
      const std::string lastError = subsystem->getLastError();
      LOG_ERROR(failure);
      fail(lastError.empty() ? failure : lastError);
      return false;
    } catch (const std::exception& e) {
      LOG_ERROR(kUnhandled);
      // Waiters learn of the end of the start-up; they must not wait for ever.
      fail(*e.what() ? std::string(e.what()) : std::string(kUnhandled));
      return false;
    } catch (...) {
      LOG_ERROR(kUnhandled);
      fail(kUnhandled);
      return false;
    }
  }

  std::lock_guard<std::mutex> lock(m_mutex);
  m_progress = m_total;
  m_error = false;
  m_errorText.clear();
  return true;
}

// Nobody is notified here: a new message changes neither the progress nor the error flag, which
// are what the waiters test.
void SubsystemStartupJob::step(const std::string& message) {
  LOG_INFO(10, message);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stepMessage = message;
}

std::string SubsystemStartupJob::getStepMessage() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_stepMessage;
}

void SubsystemStartupJob::fail(const std::string& errorText) {
  {
    // Set under the mutex, so a waiter that has just tested the flag cannot
    // miss the wake-up below.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errorText = errorText;
    m_error = true;
  }
  m_condition.notify_all();
}

float SubsystemStartupJob::ratio() const {
  // A job whose members were all started already has nothing left to do.
  return m_total > 0 ? m_progress / m_total : 1.0f;
}

// Passing false is for a caller that already holds the mutex; locking it a second time on the same
// thread would be undefined behaviour.
float SubsystemStartupJob::getProgress(bool lock) const {
  if (!lock)
    return ratio();
  std::lock_guard<std::mutex> guard(m_mutex);
  return ratio();
}

bool SubsystemStartupJob::isStartupComplete() const { return getProgress() >= 1; }

std::string SubsystemStartupJob::getError() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_errorText;
}

// Completion is tested before the error, and both before the first sleep, so a finished job
// answers at once. A timeout of zero therefore works as a poll. The deadline is fixed once, so
// repeated wake-ups do not lengthen the wait.
bool SubsystemStartupJob::waitForCompletion(float timeoutSeconds) {
  const auto deadline = deadlineAfter(timeoutSeconds);
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (ratio() >= 1)
      return true;
    if (m_error)
      return false;
    if (m_condition.wait_until(lock, deadline) == std::cv_status::timeout)
      return false;
  }
}

// False means either failure or timeout; hasError() tells them apart. Unlike waitForCompletion, a
// timeout of zero or less waits without limit.
bool SubsystemStartupJob::waitForProgressUpdate(float timeoutSeconds) {
  const auto deadline = deadlineAfter(timeoutSeconds);
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_error)
    return false;
  // Noted under the same lock that the wait releases, so no progress made in between can be
  // missed. A spurious wake-up finds the value unchanged and sleeps again.
  const float noted = m_progress;
  if (ratio() >= 1)
    return true;
  for (;;) {
    if (timeoutSeconds > 0) {
      if (m_condition.wait_until(lock, deadline) == std::cv_status::timeout)
        return false;
    } else {
      m_condition.wait(lock);
    }
    if (m_error)
      return false;
    if (m_progress != noted)
      return true;
  }
}

// The negative value selects the branch that waits without a deadline.
bool SubsystemStartupJob::waitForProgressUpdate() { return waitForProgressUpdate(-1.0f); }
