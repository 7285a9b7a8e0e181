/*
 * Computes the 16-byte MD5 digest of one text. The constructor does all the work: it feeds the
 * text to update and then calls finalize, so data can be read as soon as the object exists. update
 * hands full 64-byte blocks to transform, which mixes them into m_state, and keeps the remainder
 * in m_buffer. finalize sends the padding and the length through the same update, so m_count and
 * m_buffer must stay in step until the digest is copied out.
 */
#include "engine/server/MD5.h"

#include <cstring>

namespace {

// n must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined; the entries of
// kShift run from 4 to 23.
inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

const std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

} // namespace

MD5::MD5(const std::string& text) {
  update(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  finalize();
}

void MD5::update(const unsigned char* input, std::size_t length) {
  std::size_t index = (m_count[0] >> 3) & 0x3f;
  // The length is counted in bits as one 64-bit number, so a carry out of the low word m_count[0]
  // reaches m_count[1].
  const std::uint64_t bits = (static_cast<std::uint64_t>(m_count[1]) << 32 | m_count[0]) +
                             (static_cast<std::uint64_t>(length) << 3);
  m_count[0] = static_cast<std::uint32_t>(bits);
  m_count[1] = static_cast<std::uint32_t>(bits >> 32);
  const std::size_t space = 64 - index;
  std::size_t i = 0;
  // With 60 bytes held, space is 4: 10 new bytes complete one block and the last 6 start the next.
  if (length >= space) {
    std::memcpy(&m_buffer[index], input, space);
    transform(m_buffer);
    for (i = space; i + 63 < length; i += 64)
      transform(&input[i]);
    index = 0;
  }
  std::memcpy(&m_buffer[index], &input[i], length - i);
}

MD5& MD5::finalize() {
  static const unsigned char padding[64] = {0x80};
  // The constructor has already been here, so a later call must not pad again and change the
  // digest.
  if (m_finalized)
    return *this;
  // Saved before the padding goes in, since update adds the padding to m_count as well.
  unsigned char bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<unsigned char>(m_count[0] >> (8 * i));
    bits[i + 4] = static_cast<unsigned char>(m_count[1] >> (8 * i));
  }
  const std::size_t index = (m_count[0] >> 3) & 0x3f;
  // Leaves exactly 8 bytes of a block for the length, and always pads at least one byte: 3 held
  // bytes get 53, while 60 held bytes get 60 and run into a second block (60 + 60 + 8 = 128).
  const std::size_t padLength = index < 56 ? 56 - index : 120 - index;
  update(padding, padLength);
  update(bits, 8);
  for (int i = 0; i < 16; ++i)
    m_digest[i] = static_cast<unsigned char>(m_state[i / 4] >> (8 * (i % 4)));
  std::memset(m_buffer, 0, sizeof m_buffer);
  m_count[0] = m_count[1] = 0;
  m_finalized = true;
  return *this;
}

std::string MD5::data() const { return std::string(reinterpret_cast<const char*>(m_digest), 16); }

void MD5::transform(const unsigned char* block) {
  std::uint32_t x[16];
  // Joining the bytes by shifts, lowest first, gives the same words whatever the machine's byte
  // order.
  for (int i = 0; i < 16; ++i)
    x[i] = static_cast<std::uint32_t>(block[4 * i]) | static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
           static_cast<std::uint32_t>(block[4 * i + 2]) << 16 | static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
  std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    if (i < 16) {
      f = F(b, c, d);
      g = i;
    } else if (i < 32) {
      f = G(b, c, d);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = H(b, c, d);
      g = (3 * i + 5) % 16;
    } else {
      f = I(b, c, d);
      g = (7 * i) % 16;
    }
    // Computed before the four variables move along, because it needs the old a and b.
    const std::uint32_t next = b + rotl(a + f + kSine[i] + x[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}
