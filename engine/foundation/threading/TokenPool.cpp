/*
 * Counts tokens twice: m_tokens holds those free now, m_size all that belong to the pool. Jobs
 * touch only the semaphore. Whole-pool operations also hold m_mutex, since two collectors could
 * otherwise each hold part of the tokens and wait for ever.
 */
#include "engine/foundation/threading/TokenPool.h"

#include "engine/foundation/util/Log.h"

#include <cerrno>
#include <mutex>

TokenPool::TokenPool(unsigned int count) {
  // Starts at zero because increaseTokenPool() posts the tokens; starting at `count` would give
  // twice as many.
  sem_init(&m_tokens, 0, 0);
  if (count != 0)
    increaseTokenPool(count);
}

TokenPool::~TokenPool() { sem_destroy(&m_tokens); }

void TokenPool::take() {
  while (sem_wait(&m_tokens) != 0 && errno == EINTR) {
  }
}

void TokenPool::release() { sem_post(&m_tokens); }

void TokenPool::grabToken() { take(); }

void TokenPool::returnToken() { release(); }

void TokenPool::grabAll() {
  std::lock_guard<Mutex> lock(m_mutex);
  for (std::uint32_t i = 0; i < m_size; ++i)
    take();
}

void TokenPool::returnAll() {
  std::lock_guard<Mutex> lock(m_mutex);
  for (std::uint32_t i = 0; i < m_size; ++i)
    release();
}

void TokenPool::increaseTokenPool(unsigned int n) {
  std::lock_guard<Mutex> lock(m_mutex);
  m_size += n;
  for (unsigned int i = 0; i < n; ++i)
    release();
}

void TokenPool::decreaseTokenPool(unsigned int n) {
  std::lock_guard<Mutex> lock(m_mutex);
  CHECK_CONDITION(n <= m_size);
  m_size -= n;
  // With 4 tokens and 3 in use, n = 2 takes one at once and waits for a job to return the other.
  for (unsigned int i = 0; i < n; ++i)
    take();
}

unsigned int TokenPool::size() const {
  std::lock_guard<Mutex> lock(m_mutex);
  return m_size;
}
