#pragma once
// Big-endian reader and writer over a byte buffer it does not own: every
// payload of the streaming protocol is built and parsed with it. Integers
// are 32 bits; a string is a 32-bit byte count followed by the bytes.

#include "engine/foundation/util/ByteBuffer.h"

#include <cstdint>
#include <string>

namespace korvaneNet {

class NetworkTranslator {
public:
  explicit NetworkTranslator(utils::ByteBuffer& buffer) : m_buffer(buffer) {}

  void seek(std::uint32_t position) { m_position = position; }
  std::uint32_t getPosition() const { return m_position; }

  // Grows the buffer where needed. False only when the position lies beyond
  // the buffer's end or the result would not fit in 32 bits.
  bool append(const std::string& text);
  bool append(std::uint32_t value);

  // False when the bytes run out; the position is then where it was.
  bool read(std::string& text);
  bool read(std::uint32_t& value);
  bool read(std::int32_t& value);

private:
  std::uint32_t remaining() const;
  bool makeRoom(std::uint64_t bytes);

  utils::ByteBuffer& m_buffer;
  std::uint32_t m_position = 0;
};

} // namespace korvaneNet
