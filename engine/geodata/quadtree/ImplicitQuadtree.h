#pragma once
// A complete quadtree of L levels plus E extra levels, one element array per
// level: the block of every sparse-quadtree subtree. Level i < L is a full
// quadtree level; every extra level has the size of level L - 1. Arrays are
// either all allocated in one piece (read from storage) or allocated one by
// one on first store.

#include "engine/geodata/quadtree/QuadtreeShape.h"

#include <algorithm>
#include <memory>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "quadtree elements are stored as their in-memory bytes");

template <typename T, typename IsEmpty>
class ImplicitQuadtree {
  static_assert(std::is_trivially_copyable<T>::value, "quadtree elements are raw bytes");

public:
  ImplicitQuadtree() = default;
  ImplicitQuadtree(const ImplicitQuadtree&) = delete;
  ImplicitQuadtree& operator=(const ImplicitQuadtree&) = delete;

  // Frees the old storage and makes a new level table. Sparse: every array
  // absent. Dense: every array present, contents undefined until filled.
  // A shape we cannot hold leaves the block without levels.
  void alloc_tree(unsigned levels, unsigned extraLevels, bool sparse) {
    release();
    std::uint64_t elements = 0;
    if (!quadtree::blockElements(levels, extraLevels, elements))
      return;
    m_levels = levels;
    m_extraLevels = extraLevels;
    // A sparse block grows its level table as arrays appear, so a shape with
    // many crown levels costs nothing until they hold data.
    if (!sparse) {
      m_arrays.assign(std::size_t(levels) + extraLevels, nullptr);
      m_piece.reset(new T[elements]);
      T* next = m_piece.get();
      for (unsigned i = 0; i < levelCount(); ++i) {
        m_arrays[i] = next;
        next += elementsAt(i);
      }
    }
    m_modified = true;
  }

  // u32 L, u32 E, then every level array. The shape is checked and the arrays
  // must be present in the stream before anything is allocated.
  bool read(seekable_io& io) {
    return read(io, quadtree::kMaxBlockLevels, 0xFFFFFFFFu);
  }

  bool read(seekable_io& io, unsigned maxLevels, unsigned maxExtraLevels) {
    std::uint32_t levels = 0, extra = 0;
    if (!quadtree::readLE(io, levels) || !quadtree::readLE(io, extra))
      return false;
    std::uint64_t elements = 0, bytes = 0;
    if (levels > maxLevels || extra > maxExtraLevels ||
        !quadtree::blockElements(levels, extra, elements) ||
        !quadtree::checkedMul(elements, sizeof(T), bytes))
      return false;
    const std::uint64_t position = io.tell_pos();
    const std::uint64_t size = quadtree::streamSize(io);
    if (position > size || bytes > size - position)
      return false;
    return readArrays(io, levels, extra);
  }

  // Reads the arrays of a block whose shape the caller has checked against
  // the bytes present.
  bool readArrays(seekable_io& io, unsigned levels, unsigned extraLevels) {
    alloc_tree(levels, extraLevels, false);
    if (m_levels != levels) {
      release();
      return false;
    }
    std::uint64_t bytes = arrayBytes();
    if (bytes && !io.read(reinterpret_cast<char*>(m_piece.get()), bytes)) {
      release();
      return false;
    }
    m_modified = false;
    return true;
  }

  // u32 L, u32 E, then every array; an absent array as empty elements.
  bool write(seekable_io& io) const {
    return quadtree::writeLE<std::uint32_t>(io, m_levels) &&
           quadtree::writeLE<std::uint32_t>(io, m_extraLevels) && writeArrays(io);
  }

  bool writeArrays(seekable_io& io) const {
    std::vector<T> empty;
    for (unsigned i = 0; i < levelCount(); ++i) {
      const std::uint64_t n = elementsAt(i);
      const T* data = array(i);
      if (!data) {
        if (empty.size() < n)
          empty.assign(n, quadtree::emptyValue<T>());
        data = empty.data();
      }
      if (!io.write(reinterpret_cast<const char*>(data), n * sizeof(T)))
        return false;
    }
    return true;
  }

  // Refuses when both counts would change. Otherwise reallocates densely
  // with every element empty and keeps the first min(old, new) arrays.
  bool resize(unsigned levels, unsigned extraLevels) {
    if (levels != m_levels && extraLevels != m_extraLevels)
      return false;
    ImplicitQuadtree old;
    swap(old);
    alloc_tree(levels, extraLevels, false);
    if (m_levels != levels) {
      swap(old);
      return false;
    }
    fillEmpty(m_piece.get(), arrayElements());
    const unsigned common = std::min(levelCount(), old.levelCount());
    for (unsigned i = 0; i < common; ++i)
      if (old.array(i))
        std::copy_n(old.array(i), std::min(old.elementsAt(i), elementsAt(i)), m_arrays[i]);
    m_modified = true;
    return true;
  }

  void release() {
    m_arrays.clear();
    m_piece.reset();
    m_separate.clear();
    m_levels = 0;
    m_extraLevels = 0;
  }

  unsigned levels() const { return m_levels; }
  unsigned extraLevels() const { return m_extraLevels; }
  unsigned levelCount() const { return m_levels + m_extraLevels; }

  std::uint64_t elementsAt(unsigned level) const {
    return quadtree::levelElements(level, m_levels);
  }
  std::uint64_t arrayElements() const {
    std::uint64_t elements = 0;
    quadtree::blockElements(m_levels, m_extraLevels, elements);
    return m_levels ? elements : 0;
  }
  std::uint64_t arrayBytes() const { return arrayElements() * sizeof(T); }

  bool hasArray(unsigned level) const { return array(level) != nullptr; }
  const T* array(unsigned level) const {
    return level < m_arrays.size() ? m_arrays[level] : nullptr;
  }

  // The element of (x, y) on a level, empty when its array is absent. The
  // position must lie on the level's grid.
  T get(unsigned x, unsigned y, unsigned level) const {
    const T* data = array(level);
    if (!data)
      return quadtree::emptyValue<T>();
    return data[index(x, y, level)];
  }

  // Stores an element, allocating the level's array (all empty) on first use.
  void set(unsigned x, unsigned y, unsigned level, const T& value) {
    if (level >= levelCount())
      return;
    if (level >= m_arrays.size())
      m_arrays.resize(std::size_t(level) + 1, nullptr);
    if (!m_arrays[level]) {
      const std::uint64_t n = elementsAt(level);
      m_separate.emplace_back(new T[n]);
      m_arrays[level] = m_separate.back().get();
      fillEmpty(m_arrays[level], n);
    }
    m_arrays[level][index(x, y, level)] = value;
    m_modified = true;
  }

  std::uint64_t index(unsigned x, unsigned y, unsigned level) const {
    const unsigned l = std::min(level, m_levels - 1);
    return std::uint64_t(x) + (std::uint64_t(y) << l);
  }

  bool modified() const { return m_modified; }
  void setModified(bool modified) { m_modified = modified; }

  void swap(ImplicitQuadtree& other) {
    std::swap(m_modified, other.m_modified);
    std::swap(m_levels, other.m_levels);
    std::swap(m_extraLevels, other.m_extraLevels);
    m_arrays.swap(other.m_arrays);
    m_piece.swap(other.m_piece);
    m_separate.swap(other.m_separate);
  }

private:
  static void fillEmpty(T* data, std::uint64_t n) {
    if (data && n)
      std::memset(static_cast<void*>(data), 0xFF, n * sizeof(T));
  }

  bool m_modified = false;
  unsigned m_levels = 0;
  unsigned m_extraLevels = 0;
  std::vector<T*> m_arrays;
  // One piece for blocks read or resized, separate arrays for blocks built
  // cell by cell; the level table points into either.
  std::unique_ptr<T[]> m_piece;
  std::vector<std::unique_ptr<T[]>> m_separate;
};
