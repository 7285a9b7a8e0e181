/*
 * Null callbacks are dropped on entry by both push and append, so executeAll can call each queued
 * entry without a check.
 */
#include "engine/render/GLCallbacks.h"

void GLCallbackQueue::push(std::unique_ptr<Callback> callback) {
  if (!callback)
    return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_callbacks.push_back(std::move(callback));
}

void GLCallbackQueue::append(CallbackList&& callbacks) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& callback : callbacks)
    if (callback)
      m_callbacks.push_back(std::move(callback));
  callbacks.clear();
}

void GLCallbackQueue::executeAll() {
  std::lock_guard<std::mutex> lock(m_mutex);
  while (!m_callbacks.empty()) {
    // The entry stays at the front while it runs, so an execute that throws leaves it queued.
    m_callbacks.front()->execute();
    m_callbacks.pop_front();
  }
}

std::size_t GLCallbackQueue::size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_callbacks.size();
}
