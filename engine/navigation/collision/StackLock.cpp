/*
 * Wraps a pthread reader-writer lock that prefers writers, with exclusive and shared locking.
 */
#include "engine/navigation/collision/StackLock.h"

#include <stdexcept>

StackLock::StackLock() {
  pthread_rwlockattr_t attributes;
  pthread_rwlockattr_init(&attributes);
  // The init call below takes its settings from the attributes, so the kind has to be set first.
  pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  const int result = pthread_rwlock_init(&m_lock, &attributes);
  pthread_rwlockattr_destroy(&attributes);
  if (result != 0)
    throw std::runtime_error("Could not create the iso field lock.");
}

StackLock::~StackLock() { pthread_rwlock_destroy(&m_lock); }

void StackLock::lock() { pthread_rwlock_wrlock(&m_lock); }
void StackLock::unlock() { pthread_rwlock_unlock(&m_lock); }
void StackLock::lock_shared() { pthread_rwlock_rdlock(&m_lock); }
void StackLock::unlock_shared() { pthread_rwlock_unlock(&m_lock); }
