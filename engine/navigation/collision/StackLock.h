#pragma once
// A reader-writer lock that lets a waiting writer in before new readers.
// The iso field is read in tight loops from several threads; with the
// default reader preference a region's activation could wait forever.
// Not recursive: a reader never takes it twice.

#include <pthread.h>

class StackLock {
public:
  StackLock();
  ~StackLock();
  StackLock(const StackLock&) = delete;
  StackLock& operator=(const StackLock&) = delete;

  void lock();
  void unlock();
  void lock_shared();
  void unlock_shared();

private:
  pthread_rwlock_t m_lock;
};
