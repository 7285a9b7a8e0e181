#include "app/common/LogSlot.h"

#include <boost/filesystem/operations.hpp>
#include <boost/interprocess/sync/file_lock.hpp>

#include <fstream>
#include <ostream>
#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace {

bool inodeOf(const fs::path& path, ino_t& inode) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0)
    return false;
  inode = info.st_ino;
  return true;
}

} // namespace

FileLock::FileLock() = default;

FileLock::~FileLock() {
  if (!m_lock)
    return;
  boost::system::error_code ec;
  fs::remove(m_path, ec);
  m_lock.reset();
}

bool FileLock::tryLock(const fs::path& lockFile) {
  m_path = lockFile;
  // A holder that quits deletes the file it locked; a process that opened
  // that file just before would lock a name nobody else sees. Such a lock is
  // dropped and the slot tried again on the file that is there now.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!fs::exists(lockFile))
      std::ofstream(lockFile.string(), std::ios::app);
    ino_t before = 0;
    const bool existed = inodeOf(lockFile, before);
    auto lock = std::make_unique<boost::interprocess::file_lock>(lockFile.c_str());
    m_lock.reset();
    if (!lock->try_lock())
      return false;
    m_lock = std::move(lock);
    ino_t after = 0;
    if (existed && inodeOf(lockFile, after) && after == before)
      return true;
    m_lock.reset();
  }
  return false;
}

std::string getLogSuffix(const fs::path& dataDirectory, FileLock& lock) {
  for (unsigned long n = 0;; ++n) {
    const std::string suffix = n == 0 ? std::string() : "-" + std::to_string(n);
    if (lock.tryLock(dataDirectory / ("~log" + suffix + ".lock")))
      return suffix;
  }
}

StreamRedirecter::StreamRedirecter(std::ostream& stream, const fs::path& file)
    : m_stream(stream), m_previous(nullptr),
      m_file(std::make_unique<std::ofstream>(file.string(), std::ios::out | std::ios::trunc)) {
  m_previous = m_stream.rdbuf(m_file->rdbuf());
  m_stream.clear();
}

StreamRedirecter::~StreamRedirecter() {
  m_stream.flush();
  m_stream.rdbuf(m_previous);
  m_stream.clear();
  m_file->close();
}
