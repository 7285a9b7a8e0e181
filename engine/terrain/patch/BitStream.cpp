#include "engine/terrain/patch/BitStream.h"

#include <algorithm>
#include <cstring>

BitStream::BitStream() : m_words(1, 0) {}

void BitStream::readFrom(const unsigned char* data, unsigned length) {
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
  m_current = m_wordIndex < m_words.size() ? m_words[m_wordIndex] : 0;
}

void BitWriter::write(std::uint32_t value, unsigned n) {
  for (unsigned i = n; i-- > 0;) {
    const std::uint64_t word = m_bits / 32;
    if (word >= m_words.size())
      m_words.push_back(0);
    if ((value >> i) & 1u)
      m_words[word] |= 1u << (31 - m_bits % 32);
    ++m_bits;
  }
}

void BitWriter::append(const BitWriter& other) {
  for (std::uint64_t b = 0; b < other.m_bits; ++b)
    write((other.m_words[b / 32] >> (31 - b % 32)) & 1u, 1);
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
