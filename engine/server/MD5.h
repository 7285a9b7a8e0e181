#pragma once
// The MD5 digest of RFC 1321 over one text. Kept for the partner log-in's
// key, which the partner's service defines; not for anything secret of ours.

#include <cstdint>
#include <string>

class MD5 {
public:
  explicit MD5(const std::string& text);

  MD5& finalize();
  // The 16 raw digest bytes.
  std::string data() const;

private:
  void update(const unsigned char* input, std::size_t length);
  void transform(const unsigned char* block);

  bool m_finalized = false;
  unsigned char m_buffer[64] = {};
  std::uint32_t m_count[2] = {0, 0};
  std::uint32_t m_state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  unsigned char m_digest[16] = {};
};
