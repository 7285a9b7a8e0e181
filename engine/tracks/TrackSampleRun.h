#pragma once
// The samples of one track segment, oldest first, in one block of memory.
// Dropping the oldest (a span kept by a temporary track) only moves a start
// mark; the block is compacted once the dropped part outweighs the rest.
// A loaded segment reserves its whole record count at once, where a deque
// made one allocation per 16 samples. No locking: the owner's.

#include <cstddef>
#include <vector>

template <typename Sample> class TrackSampleRun {
public:
  using iterator = typename std::vector<Sample>::iterator;
  using const_iterator = typename std::vector<Sample>::const_iterator;

  iterator begin() { return m_block.begin() + static_cast<std::ptrdiff_t>(m_head); }
  iterator end() { return m_block.end(); }
  const_iterator begin() const { return m_block.begin() + static_cast<std::ptrdiff_t>(m_head); }
  const_iterator end() const { return m_block.end(); }

  std::size_t size() const { return m_block.size() - m_head; }
  bool empty() const { return m_block.size() == m_head; }
  Sample& operator[](std::size_t i) { return m_block[m_head + i]; }
  const Sample& operator[](std::size_t i) const { return m_block[m_head + i]; }
  const Sample& front() const { return m_block[m_head]; }
  const Sample& back() const { return m_block.back(); }

  void reserve(std::size_t count) { m_block.reserve(m_head + count); }
  void push_back(const Sample& sample) { m_block.push_back(sample); }
  void append(const Sample* first, const Sample* last) { m_block.insert(m_block.end(), first, last); }
  iterator insert(iterator at, const Sample& sample) { return m_block.insert(at, sample); }
  iterator erase(iterator at) { return m_block.erase(at); }
  iterator erase(iterator first, iterator last) { return m_block.erase(first, last); }
  void pop_front() {
    if (++m_head == m_block.size()) {
      clear();
    } else if (m_head >= kCompactAfter && m_head * 2 >= m_block.size()) {
      m_block.erase(m_block.begin(), m_block.begin() + static_cast<std::ptrdiff_t>(m_head));
      m_head = 0;
    }
  }
  void clear() {
    m_block.clear();
    m_head = 0;
  }

private:
  static constexpr std::size_t kCompactAfter = 1024;

  std::vector<Sample> m_block;
  std::size_t m_head = 0; // samples before it are dropped
};
