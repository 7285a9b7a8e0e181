/*
 * Wraps std::mutex and records the holder's id right after taking it, so that lock can abort on a
 * second take by the same thread, where try_lock merely answers false.
 */
#include "engine/renderer/FrameMutex.h"

#include <cstdio>
#include <cstdlib>

void FrameMutex::lock() {
  if (heldByThisThread()) {
    std::fputs("The renderer's frame lock was taken again by the thread that holds it.\n", stderr);
    std::abort();
  }
  m_mutex.lock();
  m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool FrameMutex::try_lock() {
  if (heldByThisThread() || !m_mutex.try_lock()) return false;
  m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return true;
}

void FrameMutex::unlock() {
  // Cleared while still locked: after the unlock this store could wipe out the next holder's id.
  m_holder.store(std::thread::id(), std::memory_order_relaxed);
  m_mutex.unlock();
}

bool FrameMutex::heldByThisThread() const {
  return m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
}
