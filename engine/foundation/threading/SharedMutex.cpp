/*
 * Guards three counters with one short-held mutex and parks writers and readers on separate
 * conditions, so that each unlock wakes only the side whose turn it is.
 */
#include "engine/foundation/threading/SharedMutex.h"

void SharedMutex::lock() {
  std::unique_lock<std::mutex> state(m_state);
  // Counted before the wait, so new readers are held back from now on.
  ++m_waitingWriters;
  m_writerTurn.wait(state, [this] { return !m_writing && m_readers == 0; });
  --m_waitingWriters;
  m_writing = true;
}

bool SharedMutex::try_lock() {
  std::lock_guard<std::mutex> state(m_state);
  // Ignores waiting writers and may overtake one; that writer tests again and is notified by the
  // next unlock().
  if (m_writing || m_readers != 0)
    return false;
  m_writing = true;
  return true;
}

void SharedMutex::unlock() {
  std::lock_guard<std::mutex> state(m_state);
  m_writing = false;
  // A waiting writer goes next; readers wake once no writer is left.
  if (m_waitingWriters != 0)
    m_writerTurn.notify_one();
  else
    m_readerTurn.notify_all();
}

void SharedMutex::lock_shared() {
  std::unique_lock<std::mutex> state(m_state);
  m_readerTurn.wait(state, [this] { return !m_writing && m_waitingWriters == 0; });
  ++m_readers;
}

bool SharedMutex::try_lock_shared() {
  std::lock_guard<std::mutex> state(m_state);
  if (m_writing || m_waitingWriters != 0)
    return false;
  ++m_readers;
  return true;
}

void SharedMutex::unlock_shared() {
  std::lock_guard<std::mutex> state(m_state);
  // Readers need no wake-up here: they wait only for writers.
  if (--m_readers == 0 && m_waitingWriters != 0)
    m_writerTurn.notify_one();
}
