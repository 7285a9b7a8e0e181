#include "engine/foundation/util/Checksum.h"

#include <boost/filesystem/operations.hpp>
#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace utils {

// zlib's crc32 is the same CRC and runs about twice as fast as the
// table-driven loop we had (bench/crc_bench.cpp). crc32_z takes a size_t
// length, so blocks of 4 GiB and more need no splitting.

unsigned int updateCrc32(unsigned int crc, const void* data, unsigned long count) {
  // zlib answers a null buffer with its initial value, 0; keep the CRC instead.
  if (!data)
    return crc;
  return static_cast<unsigned int>(crc32_z(crc, static_cast<const Bytef*>(data), count));
}

unsigned int calculateCrc32(const void* data, unsigned long count) { return updateCrc32(0, data, count); }

unsigned int calculateCrc32(std::istream& in) {
  unsigned int crc = 0;
  char block[64 * 1024];
  while (in) {
    in.read(block, sizeof block);
    const std::streamsize got = in.gcount();
    if (got <= 0)
      break;
    crc = updateCrc32(crc, block, static_cast<unsigned long>(got));
  }
  return crc;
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
