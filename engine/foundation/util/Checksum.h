#pragma once
// CRC-32 as in zlib and PNG (CRC-32/ISO-HDLC), and small file and colour tests.

#include "engine/foundation/math/Vector.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <istream>

namespace utils {

// All bytes from the stream's current position to its end.
unsigned int calculateCrc32(std::istream& in);
// The whole file. Throws std::runtime_error "utils::calculateCrc32 (file
// '<path>'): <reason>" when it cannot be opened or read.
unsigned int calculateCrc32(const boost::filesystem::path& path);
unsigned int calculateCrc32(const void* data, unsigned long count);

// Continues a finished CRC over more bytes: updateCrc32(calculateCrc32(a), b)
// equals the CRC of a followed by b. Start with 0.
unsigned int updateCrc32(unsigned int crc, const void* data, unsigned long count);

// True when the file's size (modulo 2^32) is `size` and, when `checksum` is
// not 0, its CRC-32 is `checksum`. 0 means "no checksum known": it is also
// the CRC of an empty file, so nothing is lost by not comparing it. Any
// failure to read the file yields false.
bool verifyFileStats(const boost::filesystem::path& path, unsigned int checksum, unsigned int size);

// True when no component is below 0 or above 1 (NaN counts as inside).
bool isColor(const Vector4<float>& colour);

} // namespace utils
