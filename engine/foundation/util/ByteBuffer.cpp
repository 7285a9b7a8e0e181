/*
 * Manages the shared storage record behind byte buffers. Each constructor creates a record, so
 * m_array can be used without a null test. Operations that change size or block first look at the
 * use count: a shared buffer moves to a fresh record, and the other holders keep the old one
 * untouched. A sole user works on its record in place.
 */
#include "engine/foundation/util/ByteBuffer.h"

#include "engine/foundation/util/Log.h"

#include <algorithm>
#include <cstring>

namespace utils {

ByteBuffer::ByteBuffer(unsigned int size) : m_array(new uchar_array()) { allocate(size); }

ByteBuffer::ByteBuffer(unsigned char* data, unsigned int size, bool takeOwnership)
    : m_array(new uchar_array()) {
  m_array->data = data;
  // Null data gives an empty buffer that owns nothing, whatever `size` says.
  m_array->size = data ? size : 0;
  m_array->capacity = m_array->size;
  m_array->ownsData = takeOwnership && data;
}

ByteBuffer ByteBuffer::copyOf(const void* data, unsigned int size) {
  ByteBuffer buffer(size);
  if (size)
    std::memcpy(buffer.data(), data, size);
  return buffer;
}

void ByteBuffer::allocate(unsigned int size) {
  if (m_array.use_count() >= 2) {
    LOG_WARNING(1, "allocate with multiple users!");
    // The fresh record has capacity 0, so any size above 0 gets a new block below.
    m_array = ref_ptr<uchar_array>(new uchar_array());
  }
  uchar_array& a = *m_array;
  if (a.capacity < size) {
    a.freeBlock();
    a.data = new unsigned char[size];
    a.ownsData = true;
    a.capacity = size;
  }
  a.size = size;
}

void ByteBuffer::resize(unsigned int size) {
  if (m_array.use_count() >= 2) {
    LOG_WARNING(1, "resize with multiple users!");
    ref_ptr<uchar_array> fresh(new uchar_array());
    if (size > 0) {
      fresh->data = new unsigned char[size];
      fresh->ownsData = true;
      const std::uint32_t keep = std::min(size, m_array->size);
      if (keep)
        std::memcpy(fresh->data, m_array->data, keep);
    }
    fresh->size = fresh->capacity = size;
    m_array = fresh;
    return;
  }

  uchar_array& a = *m_array;
  const std::uint32_t s = a.size;
  const std::uint32_t c = a.capacity;
  std::uint32_t newCapacity;
  if (size > s) {
    // Room left by an earlier growth or a smaller allocate() is used without copying; the added
    // bytes hold whatever was there.
    if (size <= c) {
      a.size = size;
      return;
    }
    // Computed wide so that a huge buffer's quarter cannot wrap.
    const std::uint64_t grown = std::uint64_t(s) + s / 4;
    // From 1000 bytes, resize(1001) takes a capacity of 1250, while resize(2000) takes exactly
    // 2000.
    newCapacity = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(size, std::min<std::uint64_t>(grown, UINT32_MAX)));
  } else {
    if (size == c)
      return;
    // Not growing trims the block to fit: size 1001 in a capacity of 1250, resized to 1001, moves
    // to a block of 1001.
    newCapacity = size;
  }

  unsigned char* block = newCapacity ? new unsigned char[newCapacity] : nullptr;
  const std::uint32_t keep = std::min(s, size);
  if (keep)
    std::memcpy(block, a.data, keep);
  // Only now may the old block go, since the copy above reads from it. A block borrowed from a
  // caller is left alone, and the buffer owns its replacement.
  a.freeBlock();
  a.data = block;
  a.ownsData = block != nullptr;
  a.capacity = newCapacity;
  a.size = size;
}

} // namespace utils
