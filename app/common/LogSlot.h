#pragma once
// Log slots: several running copies of the program each write their own
// log files in the same data folder. Slot n owns "~log<suffix>.lock",
// "out<suffix>.log" and "err<suffix>.log", the suffix being "" for slot 0
// and "-n" otherwise. A slot is held by an OS advisory lock on its lock file
// for the holder's whole life, so a slot whose holder died is free again,
// whether or not its lock file is still there.
//
// The locks belong to the process: two FileLocks of one process never
// exclude each other, so tests take slots from separate processes.

#include <boost/filesystem/path.hpp>

#include <iosfwd>
#include <memory>
#include <string>

namespace boost {
namespace interprocess {
class file_lock;
}
} // namespace boost

class FileLock {
public:
  FileLock();
  // When a lock is held: deletes the lock file, then releases the lock.
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates the file when missing and takes a non-blocking exclusive lock on
  // it, giving up any lock held before. False when another process holds
  // it. Throws when the file cannot be created or opened.
  bool tryLock(const boost::filesystem::path& lockFile);

private:
  boost::filesystem::path m_path;
  std::unique_ptr<boost::interprocess::file_lock> m_lock; // only while held
};

// Locks the first free slot in `dataDirectory` into `lock` and returns its suffix.
std::string getLogSuffix(const boost::filesystem::path& dataDirectory, FileLock& lock);

// Points `stream` at a freshly truncated `file` until destroyed. A file that
// cannot be opened is not reported: what is written to the stream is lost.
class StreamRedirecter {
public:
  StreamRedirecter(std::ostream& stream, const boost::filesystem::path& file);
  ~StreamRedirecter();
  StreamRedirecter(const StreamRedirecter&) = delete;
  StreamRedirecter& operator=(const StreamRedirecter&) = delete;

private:
  std::ostream& m_stream;
  std::streambuf* m_previous;
  std::unique_ptr<std::ofstream> m_file;
};
