#include "engine/foundation/registry/FileUpdateJobRegistry.h"

// Constant-initialised, so valid before any static initialiser runs.
unsigned int FileUpdateJobRegistry::s_nextReasonIdentifier = 1;
// Made during static initialisation, or earlier by a caller of instance()
// from another file's static initialisation.
FileUpdateJobRegistry* FileUpdateJobRegistry::s_instance = FileUpdateJobRegistry::instance();

bool FileUpdateJobRegistry::registerJob(FileUpdateJob*) { return false; }

void FileUpdateJobRegistry::unregisterJob(FileUpdateJob*) {}

void FileUpdateJobRegistry::notifyFileUpdate(const std::string&) {}

void FileUpdateJobRegistry::notifyUpdateStepFinished(unsigned int) {}

FileUpdateJobRegistry* FileUpdateJobRegistry::instance() {
  if (!s_instance)
    s_instance = new FileUpdateJobRegistry();
  return s_instance;
}

unsigned int FileUpdateJobRegistry::createUpdateReasonIdentifier() {
  const unsigned int id = s_nextReasonIdentifier;
  s_nextReasonIdentifier *= 2;
  return id;
}
