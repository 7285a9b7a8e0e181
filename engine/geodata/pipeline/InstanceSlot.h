#pragma once
// The requester's variable that a cache delivers a decoded instance into.
// A pipeline thread stores into it under the cache lock while the render
// thread reads it without one (a timed synchronisation that gave up leaves
// deliveries landing while it draws), so it is atomic: the store publishes
// the finished instance, and a read that sees the pointer sees everything
// the decoder wrote. Slots do not move or copy while a request may write
// them.

#include <atomic>

class InstanceSlot {
public:
  InstanceSlot() = default;
  InstanceSlot(const InstanceSlot&) = delete;
  InstanceSlot& operator=(const InstanceSlot&) = delete;

  void* load() const { return m_instance.load(std::memory_order_acquire); }
  void store(void* instance) { m_instance.store(instance, std::memory_order_release); }
  template <typename T> T* as() const { return static_cast<T*>(load()); }

  // Reads and writes like the plain pointer it stands for.
  operator void*() const { return load(); }
  InstanceSlot& operator=(void* instance) {
    store(instance);
    return *this;
  }

private:
  std::atomic<void*> m_instance{nullptr};
};
