#pragma once
// A map from addresses (any, null included) to non-null pointers, kept in
// one flat array with linear probing. The cache looks up every instance it
// hands out and takes back, several times a frame for every visible cell:
// a node-based hash map costs a dependent cache miss per node on that path.
// Removal shifts the following records back, so no tombstones build up.

#include <cstddef>
#include <cstdint>
#include <vector>

template <class T>
class PointerMap {
public:
  // The value of key, or null.
  T* find(const void* key) const {
    if (m_slots.empty())
      return nullptr;
    for (std::size_t i = home(key);; i = next(i)) {
      const Slot& slot = m_slots[i];
      if (!slot.value)
        return nullptr;
      if (slot.key == key)
        return slot.value;
    }
  }

  // Sets key's value (value must not be null).
  void set(const void* key, T* value) {
    if ((m_size + 1) * 2 > m_slots.size())
      grow();
    for (std::size_t i = home(key);; i = next(i)) {
      Slot& slot = m_slots[i];
      if (!slot.value) {
        slot = Slot{key, value};
        ++m_size;
        return;
      }
      if (slot.key == key) {
        slot.value = value;
        return;
      }
    }
  }

  // False when key was not there.
  bool erase(const void* key) {
    if (m_slots.empty())
      return false;
    std::size_t hole = home(key);
    for (;; hole = next(hole)) {
      if (!m_slots[hole].value)
        return false;
      if (m_slots[hole].key == key)
        break;
    }
    // Moves back every following record whose probe passed the hole.
    for (std::size_t i = next(hole); m_slots[i].value; i = next(i)) {
      const std::size_t wanted = home(m_slots[i].key);
      const bool passedHole = hole <= i ? (wanted <= hole || wanted > i)
                                        : (wanted <= hole && wanted > i);
      if (passedHole) {
        m_slots[hole] = m_slots[i];
        hole = i;
      }
    }
    m_slots[hole] = Slot{};
    --m_size;
    return true;
  }

  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  void clear() {
    m_slots.clear();
    m_size = 0;
    m_bits = 0;
  }

private:
  struct Slot {
    const void* key = nullptr;
    T* value = nullptr; // null: free
  };

  // Fibonacci hashing: allocations share their low bits, the top bits of
  // the product spread them.
  std::size_t home(const void* key) const {
    const std::uint64_t product =
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(product >> (64 - m_bits));
  }
  std::size_t next(std::size_t i) const { return (i + 1) & (m_slots.size() - 1); }

  void grow() {
    std::vector<Slot> old;
    old.swap(m_slots);
    m_bits = old.empty() ? 4 : m_bits + 1;
    m_slots.assign(std::size_t{1} << m_bits, Slot{});
    m_size = 0;
    for (const Slot& slot : old)
      if (slot.value)
        set(slot.key, slot.value);
  }

  std::vector<Slot> m_slots; // a power of two long, at most half full
  std::size_t m_size = 0;
  unsigned m_bits = 0;
};
