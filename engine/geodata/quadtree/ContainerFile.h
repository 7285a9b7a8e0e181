#pragma once
// Small helpers over C file streams shared by the container formats.

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace quadtree {

// The file's size, or 0 when it cannot be told.
inline std::uint64_t fileSize(std::FILE* file) {
  struct stat info;
  if (!file || std::fflush(file) != 0 || fstat(fileno(file), &info) != 0 || info.st_size < 0)
    return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

inline bool seekTo(std::FILE* file, std::uint64_t offset) {
  return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
         fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Moves to the end and tells where that is.
inline bool seekToEnd(std::FILE* file, std::uint64_t& end) {
  if (fseeko(file, 0, SEEK_END) != 0)
    return false;
  const off_t position = ftello(file);
  if (position < 0)
    return false;
  end = static_cast<std::uint64_t>(position);
  return true;
}

inline bool readExact(std::FILE* file, void* data, std::size_t bytes) {
  return std::fread(data, 1, bytes, file) == bytes;
}

// Reads at an absolute offset without moving the stream; every write of
// ours is flushed before anything reads it back, so stdio's buffer holds
// nothing newer than the file.
inline bool preadExact(std::FILE* file, void* data, std::size_t bytes, std::uint64_t offset) {
  char* next = static_cast<char*>(data);
  while (bytes) {
    const ssize_t n = pread(fileno(file), next, bytes, static_cast<off_t>(offset));
    if (n <= 0)
      return false;
    next += n;
    bytes -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

inline bool writeExact(std::FILE* file, const void* data, std::size_t bytes) {
  return std::fwrite(data, 1, bytes, file) == bytes;
}

} // namespace quadtree
