/*
 * Moves whole files between disk and memory, and turns paths into log text or a comparable form.
 * Reading fills the caller's string and trims it to the bytes that really arrived. Writing goes to
 * a neighbour file, which is renamed over the target only once it is closed without error.
 * Failures to open, read or write surface as std::runtime_error with fixed texts, while a failed
 * rename throws Boost's own error.
 */
#include "engine/tracks/storage/TrackFiles.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <stdexcept>

#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace trackFiles {

namespace {
const char* const kOpenReadError = "IStreamWrapper: error opening file stream";
const char* const kOpenWriteError = "OStreamWrapper: error opening file stream";
const char* const kWriteError = "OStreamWrapper::write: error during output";
} // namespace

std::string quoted(const fs::path& path) {
  std::string out = "\"";
  for (char c : path.string()) {
    // The name a&b comes out as "a&&b", quotes included.
    if (c == '"' || c == '&') out.push_back('&');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string readWholeFile(const fs::path& path) {
  std::string bytes;
  readWholeFile(path, bytes);
  return bytes;
}

void readWholeFile(const fs::path& path, std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    bytes.clear();
    throw std::runtime_error(kOpenReadError);
  }
  // One read of the size the open file has now, then whatever it grew by.
  // A buffer kept from the file before is resized, not cleared first: the
  // read overwrites it, so zeroing it would be wasted work.
  struct stat status;
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
      std::uintmax_t(status.st_size) < (std::uintmax_t(1) << 31))
    bytes.resize(static_cast<std::size_t>(status.st_size));
  else
    bytes.clear();
  // A file that shrank since fstat gives a short count, and this resize cuts the stale tail off.
  bytes.resize(std::fread(&bytes[0], 1, bytes.size(), file));
  char chunk[1 << 16];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw std::runtime_error(ReadError);
}

void writeFileAtomically(const fs::path& path, const std::string& bytes) {
  const fs::path temporary = path.string() + TemporarySuffix;
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) throw std::runtime_error(kOpenWriteError);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may leave the process only in fclose, so a full disk can show up here rather
  // than in fwrite.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    boost::system::error_code ignored;
    fs::remove(temporary, ignored);
    throw std::runtime_error(kWriteError);
  }
  fs::rename(temporary, path);
}

fs::path normalForm(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  // Boost may normalise "/a/b/" to "/a/b/."; dropping the dot and then the slash makes it equal to
  // "/a/b", while "/" stays whole.
  if (!normal.empty() && normal.filename() == ".") normal.remove_filename();
  std::string text = normal.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

} // namespace trackFiles
