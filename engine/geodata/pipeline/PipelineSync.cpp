/*
 * Implements a gate from a mutex and a condition, and a request counter that closes the gate on
 * every registration and opens it when the count falls back to zero.
 */
#include "engine/geodata/pipeline/PipelineSync.h"

#include <mutex>

Sync::~Sync() = default;

void Gate::close() {
  std::lock_guard<Mutex> lock(m_mutex);
  m_closed = true;
}

void Gate::open() {
  std::lock_guard<Mutex> lock(m_mutex);
  m_closed = false;
  m_condition.broadcast();
}

bool Gate::isOpen() const {
  std::lock_guard<Mutex> lock(m_mutex);
  return !m_closed;
}

void Gate::wait() {
  std::lock_guard<Mutex> lock(m_mutex);
  while (m_closed)
    m_condition.wait(m_mutex);
}

bool Gate::wait(float seconds) {
  std::lock_guard<Mutex> lock(m_mutex);
  float remaining = seconds;
  while (m_closed) {
    if (!m_condition.wait(m_mutex, remaining, remaining))
      return !m_closed;
  }
  return true;
}

void PipelineSyncSet::registerRequest() {
  std::lock_guard<Mutex> lock(m_countMutex);
  ++m_count;
  m_gate.close();
}

void PipelineSyncSet::completeRequest(bool delivered) {
  std::lock_guard<Mutex> lock(m_countMutex);
  if (!delivered)
    ++m_undelivered;
  // The gate opens while the count lock is still held, so a registration cannot slip in between
  // and have its close undone. A surplus completion at zero leaves the count and the gate alone.
  if (m_count > 0 && --m_count == 0)
    m_gate.open();
}

std::int32_t PipelineSyncSet::count() const {
  std::lock_guard<Mutex> lock(m_countMutex);
  return m_count;
}

std::int32_t PipelineSyncSet::undelivered() const {
  std::lock_guard<Mutex> lock(m_countMutex);
  return m_undelivered;
}
