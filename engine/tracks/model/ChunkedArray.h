#pragma once
// A sequence stored in chunks of a fixed number of elements. Growing never
// moves what is stored in a whole chunk, and a long run costs one
// allocation per chunk rather than one per handful of elements (what
// std::deque does). The first chunk starts at kFirstChunk elements and
// doubles (moving its elements) until it is whole: a track of many
// one-point segments took a whole chunk, and a page of memory, per point.
// The first chunk's pointer is held apart from the others, so that a short
// sequence costs one block, not a second one for the list of chunks.
// Removal at the front hands an emptied chunk back for reuse at the end, so
// a sliding window settles at a fixed set of chunks. Elements must be
// trivially copyable: nothing runs when one is moved or goes.
// Not thread-safe; the owner serialises access.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

template <typename T, std::size_t ChunkSize>
class ChunkedArray {
  static_assert(ChunkSize > 0 && (ChunkSize & (ChunkSize - 1)) == 0, "chunk size: a power of two");
  static_assert(ChunkSize <= (std::size_t{1} << 31), "a place in a chunk fits 32 bits");
  static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                "elements are moved by copying their bytes");

  template <bool Const>
  class Iter {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const T*, T*>;
    using reference = std::conditional_t<Const, const T&, T&>;
    using Owner = std::conditional_t<Const, const ChunkedArray, ChunkedArray>;

    Iter() = default;
    Iter(Owner* owner, std::size_t index) : m_owner(owner), m_index(index) {}
    // A mutable iterator passes where a const one is asked for.
    template <bool C = Const, typename = std::enable_if_t<C>>
    Iter(const Iter<false>& o) : m_owner(o.m_owner), m_index(o.m_index) {}

    reference operator*() const { return (*m_owner)[m_index]; }
    pointer operator->() const { return &(*m_owner)[m_index]; }
    reference operator[](difference_type n) const { return (*m_owner)[m_index + n]; }

    Iter& operator++() { ++m_index; return *this; }
    Iter operator++(int) { Iter t = *this; ++m_index; return t; }
    Iter& operator--() { --m_index; return *this; }
    Iter operator--(int) { Iter t = *this; --m_index; return t; }
    Iter& operator+=(difference_type n) { m_index += n; return *this; }
    Iter& operator-=(difference_type n) { m_index -= n; return *this; }
    friend Iter operator+(Iter i, difference_type n) { return i += n; }
    friend Iter operator+(difference_type n, Iter i) { return i += n; }
    friend Iter operator-(Iter i, difference_type n) { return i -= n; }
    friend difference_type operator-(const Iter& a, const Iter& b) {
      return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.m_index == b.m_index; }
    friend bool operator!=(const Iter& a, const Iter& b) { return a.m_index != b.m_index; }
    friend bool operator<(const Iter& a, const Iter& b) { return a.m_index < b.m_index; }
    friend bool operator>(const Iter& a, const Iter& b) { return a.m_index > b.m_index; }
    friend bool operator<=(const Iter& a, const Iter& b) { return a.m_index <= b.m_index; }
    friend bool operator>=(const Iter& a, const Iter& b) { return a.m_index >= b.m_index; }

    std::size_t index() const { return m_index; }

  private:
    friend class Iter<!Const>;
    Owner* m_owner = nullptr;
    std::size_t m_index = 0;
  };

public:
  using value_type = T;
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  ChunkedArray() = default;
  ~ChunkedArray() { release(); }
  ChunkedArray(const ChunkedArray&) = delete;
  ChunkedArray& operator=(const ChunkedArray&) = delete;

  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  // Elements the first chunk starts with, before it grows to a whole one;
  // chunks of up to 16 elements are small enough to start whole. One: a
  // track of a million one-point segments holds a million of these.
  static constexpr std::size_t kFirstChunk = ChunkSize <= 16 ? ChunkSize : 1;

  std::size_t capacity() const { return m_head ? m_tail.size() * ChunkSize + m_firstCapacity : 0; }

  T& operator[](std::size_t i) { return *slot(m_first + i); }
  const T& operator[](std::size_t i) const { return *slot(m_first + i); }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }
  T& back() { return (*this)[m_size - 1]; }
  const T& back() const { return (*this)[m_size - 1]; }

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, m_size); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, m_size); }

  void push_back(const T& value) {
    const std::size_t p = m_first + m_size;
    // A copy first: growing the first chunk moves what `value` may refer to.
    const T copy = value;
    if (p == capacity()) grow(p + 1);
    std::memcpy(static_cast<void*>(slot(p)), &copy, sizeof(T));
    ++m_size;
  }

  void append(const T* values, std::size_t count) {
    reserveChunks(m_first + m_size + count);
    while (count > 0) {
      const std::size_t p = m_first + m_size;
      if (p == capacity()) grow(p + count);
      const std::size_t n = std::min({count, capacity() - p, ChunkSize - p % ChunkSize});
      std::memcpy(static_cast<void*>(slot(p)), values, n * sizeof(T));
      m_size += n;
      values += n;
      count -= n;
    }
  }

  // Appends count elements that fill(T* place, std::size_t n) makes in
  // place, n of them at a time, each run contiguous: nothing is copied
  // through a buffer on the way.
  template <typename Fill> void appendWith(std::size_t count, Fill&& fill) {
    reserveChunks(m_first + m_size + count);
    while (count > 0) {
      const std::size_t p = m_first + m_size;
      if (p == capacity()) grow(p + count);
      const std::size_t n = std::min({count, capacity() - p, ChunkSize - p % ChunkSize});
      fill(slot(p), n);
      m_size += n;
      count -= n;
    }
  }

  void pop_front() {
    if (m_size == 0) throw std::out_of_range("pop_front on an empty sequence");
    --m_size;
    if (++m_first == ChunkSize) {
      if (!m_tail.empty()) {
        T* emptied = m_head;
        m_head = m_tail.front();
        std::rotate(m_tail.begin(), m_tail.begin() + 1, m_tail.end());
        m_tail.back() = emptied;
      }
      m_first = 0;
    }
  }

  // Everything from at on moves one place back; returns the new element.
  iterator insert(const_iterator at, const T& value) {
    const std::size_t k = at.index();
    push_back(value);
    if (k + 1 < m_size) {
      moveElements(k, k + 1, m_size - 1 - k);
      (*this)[k] = value;
    }
    return iterator(this, k);
  }

  iterator erase(const_iterator first, const_iterator last) {
    const std::size_t from = first.index();
    const std::size_t gone = last.index() - from;
    if (gone > 0) {
      moveElements(from + gone, from, m_size - from - gone);
      m_size -= gone;
    }
    return iterator(this, from);
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }

  // Gives every chunk back.
  void clear() { release(); }

private:
  T* slot(std::size_t p) const {
    const std::size_t c = p / ChunkSize;
    return (c == 0 ? m_head : m_tail[c - 1]) + p % ChunkSize;
  }

  // Room in the list of chunks for `places` places in all.
  void reserveChunks(std::size_t places) {
    const std::size_t chunks = (places + ChunkSize - 1) / ChunkSize;
    if (chunks > 1) m_tail.reserve(chunks - 1);
  }

  // Room for at least one more place, and up to `wanted` places in all
  // while the first chunk is the only one: it doubles (at least) until it
  // is whole; then whole chunks follow, and nothing moves any more.
  void grow(std::size_t wanted) {
    if (m_head && m_firstCapacity == ChunkSize) {
      m_tail.push_back(std::allocator<T>().allocate(ChunkSize));
      return;
    }
    std::size_t next = std::max<std::size_t>(kFirstChunk, 2 * std::size_t{m_firstCapacity});
    while (next < wanted && next < ChunkSize) next *= 2;
    next = std::min(next, ChunkSize);
    T* chunk = std::allocator<T>().allocate(next);
    if (m_head) {
      std::memcpy(static_cast<void*>(chunk + m_first), m_head + m_first, m_size * sizeof(T));
      std::allocator<T>().deallocate(m_head, m_firstCapacity);
    }
    m_head = chunk;
    m_firstCapacity = static_cast<std::uint32_t>(next);
  }

  void release() {
    // Only a lone first chunk may be smaller than a whole one.
    if (m_head) std::allocator<T>().deallocate(m_head, m_firstCapacity);
    for (T* c : m_tail) std::allocator<T>().deallocate(c, ChunkSize);
    m_head = nullptr;
    m_tail.clear();
    m_tail.shrink_to_fit();
    m_firstCapacity = 0;
    m_first = 0;
    m_size = 0;
  }

  // Copies count elements from index from to index to (ranges may overlap),
  // one contiguous run within both chunks at a time.
  void moveElements(std::size_t from, std::size_t to, std::size_t count) {
    if (count == 0 || from == to) return;
    if (to < from) {
      std::size_t done = 0;
      while (done < count) {
        const std::size_t s = m_first + from + done, d = m_first + to + done;
        const std::size_t n =
            std::min({count - done, ChunkSize - s % ChunkSize, ChunkSize - d % ChunkSize});
        std::memmove(static_cast<void*>(slot(d)), slot(s), n * sizeof(T));
        done += n;
      }
    } else {
      std::size_t left = count; // elements not yet copied, taken from the end
      while (left > 0) {
        const std::size_t s = m_first + from + left - 1, d = m_first + to + left - 1;
        const std::size_t n = std::min({left, s % ChunkSize + 1, d % ChunkSize + 1});
        std::memmove(static_cast<void*>(slot(d - n + 1)), slot(s - n + 1), n * sizeof(T));
        left -= n;
      }
    }
  }

  T* m_head = nullptr;     // the first chunk
  std::vector<T*> m_tail;  // the chunks after it, each whole
  std::uint32_t m_firstCapacity = 0; // of m_head; ChunkSize once there are more
  std::uint32_t m_first = 0;         // place of element 0 in the first chunk
  std::size_t m_size = 0;
};
