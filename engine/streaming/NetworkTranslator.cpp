/*
 * Reads and writes 32-bit big-endian integers and length-prefixed strings at a moving position in
 * a borrowed buffer. Writers go through makeRoom(), which grows the buffer, and readers check
 * remaining() first. The position moves only after a complete value, so after a failed call it
 * still points at the same place.
 */
#include "engine/streaming/BigEndian.h"
#include "engine/streaming/NetworkTranslator.h"

#include <cstring>

namespace korvaneNet {

namespace {

void putU32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

using bigendian::getU32;

} // namespace

std::uint32_t NetworkTranslator::remaining() const {
  return m_position < m_buffer.size() ? m_buffer.size() - m_position : 0;
}

// A write in the middle overwrites what is there and never shrinks the buffer. The sum is taken in
// 64 bits so that it cannot wrap before the limit test.
bool NetworkTranslator::makeRoom(std::uint64_t bytes) {
  if (m_position > m_buffer.size())
    return false;
  const std::uint64_t end = std::uint64_t(m_position) + bytes;
  if (end > 0xFFFFFFFFull)
    return false;
  if (end > m_buffer.size())
    m_buffer.resize(static_cast<std::uint32_t>(end));
  return true;
}

bool NetworkTranslator::append(const std::string& text) {
  if (!makeRoom(4 + std::uint64_t(text.size())))
    return false;
  putU32(m_buffer.data() + m_position, static_cast<std::uint32_t>(text.size()));
  if (!text.empty())
    std::memcpy(m_buffer.data() + m_position + 4, text.data(), text.size());
  m_position += 4 + static_cast<std::uint32_t>(text.size());
  return true;
}

bool NetworkTranslator::append(std::uint32_t value) {
  if (!makeRoom(4))
    return false;
  putU32(m_buffer.data() + m_position, value);
  m_position += 4;
  return true;
}

bool NetworkTranslator::read(std::string& text) {
  if (remaining() < 4)
    return false;
  const std::uint32_t length = getU32(m_buffer.data() + m_position);
  // The length is checked against the bytes present before any is copied.
  if (remaining() - 4 < length)
    return false;
  const char* begin = reinterpret_cast<const char*>(m_buffer.data() + m_position + 4);
  text.assign(begin, length);
  // The length prefix counts too: a 3-byte string moves the position by 7.
  m_position += 4 + length;
  return true;
}

bool NetworkTranslator::read(std::uint32_t& value) {
  if (remaining() < 4)
    return false;
  value = getU32(m_buffer.data() + m_position);
  m_position += 4;
  return true;
}

bool NetworkTranslator::read(std::int32_t& value) {
  std::uint32_t raw = 0;
  if (!read(raw))
    return false;
  // Reinterprets the same 32 bits, so 0xFFFFFFFF reads as -1.
  value = static_cast<std::int32_t>(raw);
  return true;
}

} // namespace korvaneNet
