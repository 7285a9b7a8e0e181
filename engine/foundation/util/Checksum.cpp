#include "engine/foundation/util/Checksum.h"

#include <boost/filesystem/operations.hpp>

#include <array>
#include <fstream>
#include <stdexcept>

namespace utils {

namespace {

// Reflected polynomial 0x04C11DB7. Eight tables let the loop take eight
// bytes per step (still one look-up per byte, fewer dependent steps); they
// are constants, so they are ready before any thread can ask for them.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables makeTables() {
  Tables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (std::uint32_t n = 0; n < 256; ++n)
    for (int k = 1; k < 8; ++k)
      t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
  return t;
}

constexpr Tables kTables = makeTables();

inline std::uint32_t update(std::uint32_t reg, const unsigned char* p, unsigned long count) {
  const auto& t = kTables;
  while (count >= 8) {
    const std::uint32_t a = reg ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                   std::uint32_t(p[3]) << 24);
    reg = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    count -= 8;
  }
  for (unsigned long i = 0; i < count; ++i)
    reg = t[0][(reg ^ p[i]) & 0xFFu] ^ (reg >> 8);
  return reg;
}

} // namespace

unsigned int updateCrc32(unsigned int crc, const void* data, unsigned long count) {
  if (!data)
    return crc;
  return update(crc ^ 0xFFFFFFFFu, static_cast<const unsigned char*>(data), count) ^ 0xFFFFFFFFu;
}

unsigned int calculateCrc32(const void* data, unsigned long count) { return updateCrc32(0, data, count); }

unsigned int calculateCrc32(std::istream& in) {
  std::uint32_t reg = 0xFFFFFFFFu;
  char block[64 * 1024];
  while (in) {
    in.read(block, sizeof block);
    const std::streamsize got = in.gcount();
    if (got <= 0)
      break;
    reg = update(reg, reinterpret_cast<const unsigned char*>(block), static_cast<unsigned long>(got));
  }
  return reg ^ 0xFFFFFFFFu;
}

unsigned int calculateCrc32(const boost::filesystem::path& path) {
  try {
    // A folder opens as a stream on Linux and reads as empty: refuse it.
    boost::system::error_code ec;
    if (boost::filesystem::is_directory(path, ec))
      throw std::runtime_error("cannot open file");
    std::ifstream in(path.string(), std::ios::in | std::ios::binary);
    if (!in)
      throw std::runtime_error("cannot open file");
    const unsigned int crc = calculateCrc32(in);
    if (in.bad())
      throw std::runtime_error("error reading file");
    return crc;
  } catch (const std::exception& e) {
    throw std::runtime_error("utils::calculateCrc32 (file '" + path.native() + "'): " + e.what());
  }
}

bool verifyFileStats(const boost::filesystem::path& path, unsigned int checksum, unsigned int size) {
  boost::system::error_code ec;
  const boost::uintmax_t actual = boost::filesystem::file_size(path, ec);
  if (ec || static_cast<std::uint32_t>(actual) != size)
    return false;
  if (checksum == 0)
    return true;
  try {
    return calculateCrc32(path) == checksum;
  } catch (const std::exception&) {
    return false;
  }
}

bool isColor(const Vector4<float>& colour) {
  for (int i = 0; i < 4; ++i)
    if (colour[i] < 0.0f || colour[i] > 1.0f)
      return false;
  return true;
}

} // namespace utils
