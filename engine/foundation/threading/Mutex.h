#pragma once
// The engine's own locks. They are plain BasicLockable types, so
// std::lock_guard and std::unique_lock work on them; ConditionVariable waits
// on a Mutex directly.

#include <mutex>

class Mutex {
public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() { m_mutex.lock(); }
  void unlock() { m_mutex.unlock(); }
  bool try_lock() { return m_mutex.try_lock(); }

  std::mutex& native() { return m_mutex; }

private:
  std::mutex m_mutex;
};

class RecursiveMutex {
public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() { m_mutex.lock(); }
  void unlock() { m_mutex.unlock(); }
  bool try_lock() { return m_mutex.try_lock(); }

private:
  std::recursive_mutex m_mutex;
};
