#pragma once
// The point where file-update jobs would register and be told about updated
// files. No such job exists in this system: registering is refused and the
// notifications do nothing. Update reasons are single bits, so that they
// can be combined into a mask.

#include <set>
#include <string>

class FileUpdateJob;

class FileUpdateJobRegistry {
public:
  virtual ~FileUpdateJobRegistry() = default;

  // Always false.
  virtual bool registerJob(FileUpdateJob* job);
  virtual void unregisterJob(FileUpdateJob* job);
  virtual void notifyFileUpdate(const std::string& path);
  virtual void notifyUpdateStepFinished(unsigned int reason);

  // The one registry; never destroyed.
  static FileUpdateJobRegistry* instance();

  // 1, 2, 4, 8, ...; 0 once 32 have been handed out. Not locked: callers
  // take theirs during static initialisation.
  static unsigned int createUpdateReasonIdentifier();

private:
  std::set<FileUpdateJob*> m_jobs;

  static FileUpdateJobRegistry* s_instance;
  static unsigned int s_nextReasonIdentifier;
};
