#pragma once
// Bit-level reading and writing of patch blobs. A blob is a sequence of
// little-endian 32-bit words; inside a word bits go from bit 31 down to bit
// 0, and a value is stored most significant bit first, continuing at bit 31
// of the next word when it crosses a word boundary.

#include <cstdint>
#include <vector>

class BitStream {
public:
  BitStream();
  virtual ~BitStream() = default;

  // Copies the blob; a final partial word holds its bytes in its low-order
  // bytes. Position to bit 0.
  void readFrom(const unsigned char* data, unsigned length);

  // n from 0 to 32. A read past the blob's end yields 0 and leaves the
  // position where it was; a read of 0 bits yields 0.
  std::uint32_t readBits(unsigned n) {
    if (n == 0 || position() + n > m_bitCount)
      return 0;
    const unsigned available = 32 - m_bitPosition;
    if (n < available) {
      m_bitPosition += n;
      return (m_current >> (available - n)) & mask(n);
    }
    std::uint32_t value = m_current & mask(available);
    const unsigned rest = n - available;
    ++m_wordIndex;
    m_bitPosition = 0;
    m_current = m_wordIndex < m_words.size() ? m_words[m_wordIndex] : 0;
    if (rest == 0)
      return value;
    m_bitPosition = rest;
    return (value << rest) | (m_current >> (32 - rest));
  }

  void seek(std::uint64_t bit);
  std::uint64_t position() const { return std::uint64_t(m_wordIndex) * 32 + m_bitPosition; }
  std::uint64_t bitCount() const { return m_bitCount; }

private:
  static std::uint32_t mask(unsigned n) { return n >= 32 ? ~0u : (1u << n) - 1; }

  std::vector<std::uint32_t> m_words;
  std::uint32_t m_wordIndex = 0;
  std::uint32_t m_bitPosition = 0; // bits consumed from the current word
  std::uint64_t m_bitCount = 0;
  std::uint32_t m_current = 0;
};

// The writing side, for the patch encoder.
class BitWriter {
public:
  // n from 0 to 32; bits of value above n must be 0.
  void write(std::uint32_t value, unsigned n);
  // Appends the bits of another writer.
  void append(const BitWriter& other);
  // Zero bits up to the given position (no-op when already past it).
  void padTo(std::uint64_t bit);
  std::uint64_t size() const { return m_bits; }
  // Whole little-endian words; unused low bits of the last word are 0.
  std::vector<unsigned char> bytes() const;

private:
  std::vector<std::uint32_t> m_words;
  std::uint64_t m_bits = 0;
};
