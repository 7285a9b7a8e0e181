#pragma once
// A counting pool of tokens: jobs run between grabToken() and returnToken(),
// so at most size() of them at once; grabAll() ... returnAll() gains
// exclusive use (it waits until no job runs and keeps new jobs out).

#include "engine/foundation/threading/Mutex.h"

#include <cstdint>
#include <semaphore.h>

class TokenPool {
public:
  explicit TokenPool(unsigned int count);
  TokenPool(const TokenPool&) = delete;
  TokenPool& operator=(const TokenPool&) = delete;
  virtual ~TokenPool();

  // Lock-free with respect to each other, so jobs proceed in parallel.
  void grabToken();
  void returnToken();

  // Each holds the pool's lock for its whole run, waits included: one
  // grabAll() at a time, and a size change waits until it has ended.
  void grabAll();
  void returnAll();
  void increaseTokenPool(unsigned int n);
  // Refused (logged) when n exceeds the pool's size; it would wait for ever.
  void decreaseTokenPool(unsigned int n);

  // Waits while one of the four operations above runs.
  unsigned int size() const;

private:
  void take(); // waits for one token; a signal does not end the wait
  void release();

  mutable Mutex m_mutex;
  sem_t m_tokens;
  std::uint32_t m_size = 0;
};
