#pragma once
// A reader/writer lock that lets a waiting writer in before any reader that
// comes after it. std::shared_mutex on glibc prefers readers: a steady stream
// of them can keep a writer out for ever. Here new readers queue behind a
// waiting writer and the writer gets the lock once the readers already in
// leave. Shared locks do not nest: a thread that asks for a second shared lock
// while a writer waits waits for itself.
//
// It meets SharedMutex, so std::unique_lock and std::shared_lock work on it.

#include <condition_variable>
#include <mutex>

class SharedMutex {
public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

private:
  std::mutex m_state;
  std::condition_variable m_writerTurn;
  std::condition_variable m_readerTurn;
  unsigned m_readers = 0;
  unsigned m_waitingWriters = 0;
  bool m_writing = false;
};
