#pragma once
// What the foundation tests share (and the tests above them): vectors
// compared within a tolerance, byte strings and payloads, the bodies of
// transfers, file ages, an INI store that counts its loads, and the
// information log level for a scope.

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/math/Vector.h"
#include "engine/foundation/network/NetworkTransferHandle.h"
#include "engine/foundation/util/ByteBuffer.h"
#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/util/Log.h"

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <sys/stat.h>

namespace foundationtest {

template <typename T> struct Exactly {
  using type = T;
};

// Each component within tolerance. The expected vector may be written as
// a braced list: its type follows the first argument's.
template <typename T>
void expectNear(const Vector3<T>& got, const typename Exactly<Vector3<T>>::type& want,
                double tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// The bytes of the given values, each cut to a char.
inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values)
    s.push_back(static_cast<char>(v));
  return s;
}

// n bytes of a fixed pattern; another salt, another pattern.
inline std::string payload(std::size_t n, unsigned salt = 0) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<char>((i * 31 + 7 + salt) & 0xFF);
  return bytes;
}

inline std::uint32_t crcOf(const std::string& bytes) {
  return utils::calculateCrc32(bytes.data(), bytes.size());
}

// What a transfer into memory received.
inline std::string dataOf(const NetworkTransferHandle& handle) {
  const utils::ByteBuffer& data = handle.getData();
  return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

// Dates a file (a link itself, not its target) `days` days back.
inline void setAge(const boost::filesystem::path& path, int days) {
  const std::time_t when = std::time(nullptr) - static_cast<std::time_t>(days) * 24 * 3600;
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class CountingStore : public INIFile {
public:
  int loadedCalls = 0;

protected:
  void loaded() override { ++loadedCalls; }
};

// DEBUG_INFO_LEVEL for the life of the object.
struct InfoLevel {
  explicit InfoLevel(int level) : saved(DEBUG_INFO_LEVEL) { DEBUG_INFO_LEVEL = level; }
  ~InfoLevel() { DEBUG_INFO_LEVEL = saved; }
  int saved;
};

} // namespace foundationtest
