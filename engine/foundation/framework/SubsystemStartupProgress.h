#pragma once
// How other threads follow a background start-up: progress, completion and
// the first failure.

#include <string>

class SubsystemStartupProgress {
public:
  virtual ~SubsystemStartupProgress() = default;

  // True once complete; false on failure or when the time runs out.
  virtual bool waitForCompletion(float timeoutSeconds) = 0;
  // True on the next progress step (or when already complete); false on
  // failure or time-out. A timeout of 0 or less waits without limit.
  virtual bool waitForProgressUpdate(float timeoutSeconds) = 0;
  virtual bool waitForProgressUpdate() = 0;
  virtual bool isStartupComplete() const = 0;
  // The fraction of the group started so far.
  virtual float getProgress() const = 0;
  // The number of subsystems the start has to bring up; no time unit.
  virtual float getEstimatedStartupDuration() const = 0;
  virtual bool hasError() const = 0;
  virtual std::string getError() const = 0;
  // What the start is doing or last did ("Subsystem NavigationAPI
  // starting..."); empty before the first step.
  virtual std::string getStepMessage() const = 0;
};
