/*
 * Implements loading and positioning for the bit reader and the whole bit writer. Both work on
 * 32-bit words filled from the top bit down.
 */
#include "engine/terrain/patch/BitStream.h"

#include <algorithm>
#include <cstring>

BitStream::BitStream() : m_words(1, 0) {}

void BitStream::readFrom(const unsigned char* data, unsigned length) {
  // Rounds up to whole words: 5 bytes take two words, while the readable length stays 40 bits.
  m_words.assign((std::size_t(length) + 3) / 4, 0);
  if (length > 0)
    std::memcpy(m_words.data(), data, length); // little-endian host
  m_wordIndex = 0;
  m_bitPosition = 0;
  m_bitCount = std::uint64_t(length) * 8;
  m_current = m_words.empty() ? 0 : m_words[0];
}

void BitStream::seek(std::uint64_t bit) {
  const std::uint64_t word = bit / 32;
  m_wordIndex = word > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(word);
  m_bitPosition = static_cast<std::uint32_t>(bit % 32);
  // readBits takes its bits from this cached word, so it must follow the index.
  m_current = m_wordIndex < m_words.size() ? m_words[m_wordIndex] : 0;
}

void BitWriter::write(std::uint32_t value, unsigned n) {
  // Most significant bit first, as many bits at a time as the last word holds.
  while (n > 0) {
    const unsigned used = unsigned(m_bits % 32);
    if (used == 0)
      m_words.push_back(0);
    const unsigned room = 32 - used;
    const unsigned take = std::min(room, n);
    const std::uint32_t mask = take == 32 ? ~0u : (1u << take) - 1;
    // Writing 10110 at bit 30 puts 10 into the last two bits of the word, then 110 at the top of a
    // new one.
    m_words.back() |= ((value >> (n - take)) & mask) << (room - take);
    m_bits += take;
    n -= take;
  }
}

void BitWriter::append(const BitWriter& other) {
  const std::uint64_t whole = other.m_bits / 32;
  for (std::uint64_t w = 0; w < whole; ++w)
    write(other.m_words[w], 32);
  // The remaining bits sit at the top of the last word, so they are shifted down to the low end
  // that write expects.
  if (const unsigned rest = unsigned(other.m_bits % 32))
    write(other.m_words[whole] >> (32 - rest), rest);
}

void BitWriter::padTo(std::uint64_t bit) {
  while (m_bits < bit) {
    const std::uint64_t step = std::min<std::uint64_t>(32, bit - m_bits);
    write(0, static_cast<unsigned>(step));
  }
}

std::vector<unsigned char> BitWriter::bytes() const {
  std::vector<unsigned char> out(m_words.size() * 4);
  if (!out.empty())
    std::memcpy(out.data(), m_words.data(), out.size());
  return out;
}
