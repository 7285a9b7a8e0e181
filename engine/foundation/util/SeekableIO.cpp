#include "engine/foundation/util/SeekableIO.h"

#include <cstring>

bool memory_io::write(const char* data, unsigned long count) {
  const std::uint64_t limit = UINT32_MAX;
  if (m_position > limit || count > limit - m_position) {
    m_error = true;
    return false;
  }
  const std::uint64_t end = m_position + count;
  const std::uint32_t oldSize = m_buffer->size();
  if (end > oldSize) {
    m_buffer->resize(static_cast<std::uint32_t>(end));
    // A write after a seek past the end leaves a gap: zero it rather than
    // expose whatever the block held before.
    if (m_position > oldSize)
      std::memset(m_buffer->data() + oldSize, 0, static_cast<std::size_t>(m_position - oldSize));
  }
  if (count)
    std::memcpy(m_buffer->data() + m_position, data, count);
  m_position = end;
  return true;
}

bool memory_io::read(char* data, unsigned long count) {
  const std::uint64_t size = m_buffer->size();
  if (m_position > size || count > size - m_position)
    return false;
  if (count)
    std::memcpy(data, m_buffer->data() + m_position, count);
  m_position += count;
  return true;
}
