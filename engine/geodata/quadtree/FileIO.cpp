/*
 * Runs seekable_io calls on a C stream, with a failed seek blocking reads and writes until a later
 * seek succeeds or clear_error() is called.
 */
#include "engine/geodata/quadtree/FileIO.h"

#include <cstdint>
#include <sys/types.h>

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

void file_io::close() {
  if (m_file)
    std::fclose(m_file);
  m_file = nullptr;
}

void file_io::seek(unsigned long long position) {
  if (!m_file)
    return;
  // The range is tested before the cast, since a larger value would not fit the signed off_t.
  m_seekFailed = position > static_cast<unsigned long long>(INT64_MAX) ||
                 fseeko(m_file, static_cast<off_t>(position), SEEK_SET) != 0;
}

void file_io::seek_end() {
  if (m_file)
    m_seekFailed = fseeko(m_file, 0, SEEK_END) != 0;
}

std::uint64_t file_io::tell_pos() const {
  if (!m_file)
    return 0;
  const off_t position = ftello(m_file);
  // A failed ftello reports 0, the same value as the start of the file.
  return position < 0 ? 0 : static_cast<std::uint64_t>(position);
}

bool file_io::write(const char* data, unsigned long count) {
  return m_file && !m_seekFailed && std::fwrite(data, 1, count, m_file) == count;
}

bool file_io::read(char* data, unsigned long count) {
  return m_file && !m_seekFailed && std::fread(data, 1, count, m_file) == count;
}

bool file_io::error() {
  return m_file && (m_seekFailed || std::ferror(m_file));
}

void file_io::clear_error() {
  m_seekFailed = false;
  if (m_file)
    std::clearerr(m_file);
}
