#pragma once
// A counted pointer whose count lives in a separate record guarded by its own
// mutex, so copies may be made and dropped on different threads. The pointee
// itself is not guarded.

#include <cstdint>
#include <mutex>

template <typename T> class ref_ptr {
public:
  ref_ptr() = default;
  // Takes ownership of a new object (may be null: then nothing is counted).
  explicit ref_ptr(T* object) {
    if (object)
      m_record = new Record(object);
  }
  ref_ptr(const ref_ptr& other) : m_record(other.m_record) { acquire(); }
  ref_ptr& operator=(const ref_ptr& other) {
    if (m_record != other.m_record) {
      release();
      m_record = other.m_record;
      acquire();
    }
    return *this;
  }
  ~ref_ptr() { release(); }

  T* get() const { return m_record ? m_record->object : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return m_record != nullptr; }

  std::uint32_t use_count() const {
    if (!m_record)
      return 0;
    std::lock_guard<std::mutex> guard(m_record->mutex);
    return m_record->count;
  }

  void reset() { release(); }

private:
  struct Record {
    explicit Record(T* o) : object(o) {}
    std::mutex mutex;
    std::uint32_t count = 1;
    T* object;
  };

  void acquire() {
    if (!m_record)
      return;
    std::lock_guard<std::mutex> guard(m_record->mutex);
    ++m_record->count;
  }

  void release() {
    if (!m_record)
      return;
    bool last = false;
    {
      std::lock_guard<std::mutex> guard(m_record->mutex);
      last = --m_record->count == 0;
    }
    if (last) {
      delete m_record->object;
      delete m_record;
    }
    m_record = nullptr;
  }

  Record* m_record = nullptr;
};
