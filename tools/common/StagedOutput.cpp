#include "StagedOutput.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace toolcli {

namespace {

// Data of a file (or folder entry) on the disk, not only in the page cache:
// a disk that filled up late reports it here. A file goes a slice at a
// time, so that `flushed` can tell how far it is.
int syncPath(const std::string& path, bool folder,
             const std::function<void(std::uint64_t)>& flushed = nullptr) {
  const int fd = ::open(path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  struct stat status {};
  if (!folder && flushed && ::fstat(fd, &status) == 0) {
    constexpr off_t kSlice = off_t(64) << 20;
    for (off_t offset = 0; offset < status.st_size; offset += kSlice) {
      const off_t length = std::min<off_t>(kSlice, status.st_size - offset);
      if (::sync_file_range(fd, offset, length,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
        break; // fsync below still does it all and reports
      flushed(std::uint64_t(length));
    }
  }
  int result = ::fsync(fd) == 0 ? 0 : errno;
  // Some file systems refuse fsync on a folder; that loses nothing.
  if (folder && (result == EINVAL || result == EBADF))
    result = 0;
  ::close(fd);
  return result;
}

// Staging folders alive now, which a stop by a signal removes.
std::mutex s_liveMutex;
std::set<std::string> s_live;

// Ctrl-C, kill or a closed terminal would end the tool where it stands and
// leave its staging folder behind. The signals wait for one thread of ours
// (blocked everywhere else, so threads started later inherit that), which
// removes what is staged and then lets the signal end the process as it
// would have.
void watchStopSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
      sigaddset(&stops, signal);
    if (pthread_sigmask(SIG_BLOCK, &stops, nullptr) != 0)
      return;
    std::thread([stops] {
      int signal = 0;
      if (sigwait(&stops, &signal) != 0)
        return;
      {
        std::lock_guard<std::mutex> lock(s_liveMutex);
        std::error_code ec;
        for (const std::string& folder : s_live)
          fs::remove_all(folder, ec);
      }
      std::signal(signal, SIG_DFL);
      pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
      std::raise(signal);
    }).detach();
  });
}

// What a run of the tool that was killed outright (no signal handler runs
// on SIGKILL, or the out-of-memory killer) left staged in the folder: the
// folders named for a process that no longer runs.
void removeAbandoned(const std::string& folder, const std::string& tool) {
  const std::string prefix = "." + tool + ".", suffix = ".partial";
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const long pid = std::stol(digits);
    if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
}

} // namespace

StagedOutput::StagedOutput(std::string tool) : m_tool(std::move(tool)) {}

StagedOutput::~StagedOutput() { discard(); }

std::string StagedOutput::folderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

std::string StagedOutput::nameOf(const std::string& path) { return fs::path(path).filename().string(); }

bool StagedOutput::prepare(const std::string& targetFolder, std::string& error) {
  discard();
  m_target = targetFolder.empty() ? std::string(".") : targetFolder;
  std::error_code ec;
  fs::create_directories(m_target, ec);
  if (ec) {
    error = "cannot create the folder " + m_target + ": " + ec.message();
    return false;
  }
  const std::string staging =
      (fs::path(m_target) / ("." + m_tool + "." + std::to_string(::getpid()) + ".partial")).string();
  fs::remove_all(staging, ec);
  removeAbandoned(m_target, m_tool);
  watchStopSignals();
  std::lock_guard<std::mutex> lock(s_liveMutex);
  if (::mkdir(staging.c_str(), 0755) != 0) {
    error = "cannot write into " + m_target + ": " + std::strerror(errno);
    return false;
  }
  m_staging = staging;
  s_live.insert(m_staging);
  return true;
}

std::string StagedOutput::path(const std::string& name) const { return (fs::path(m_staging) / name).string(); }

std::string StagedOutput::unstage(std::string message) const {
  if (m_staging.empty())
    return message;
  for (std::size_t at = message.find(m_staging); at != std::string::npos;
       at = message.find(m_staging, at + m_target.size()))
    message.replace(at, m_staging.size(), m_target);
  return message;
}

bool StagedOutput::flush(std::string& error, const Progress& progress) {
  if (m_staging.empty()) {
    error = "nothing was staged";
    return false;
  }
  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(m_staging, ec))
    files.push_back(entry.path());
  if (ec) {
    error = "cannot read " + m_staging + ": " + ec.message();
    discard();
    return false;
  }
  std::uint64_t total = 0, done = 0;
  if (progress)
    for (const fs::path& file : files)
      if (fs::is_regular_file(file, ec))
        total += fs::file_size(file, ec);
  const std::function<void(std::uint64_t)> flushed = [&](std::uint64_t bytes) {
    done += bytes;
    progress(done, total);
  };
  for (const fs::path& file : files)
    if (const int failed = syncPath(file.string(), fs::is_directory(file), progress ? flushed : nullptr)) {
      error = "cannot write " + (fs::path(m_target) / file.filename()).string() + ": " + std::strerror(failed);
      discard();
      return false;
    }
  return true;
}

bool StagedOutput::place(const std::string& name, std::string& error) {
  const fs::path target = fs::path(m_target) / name;
  if (m_staging.empty() || ::rename(path(name).c_str(), target.c_str()) != 0) {
    error = "cannot put " + target.string() + " in place: " + std::strerror(m_staging.empty() ? ENOENT : errno);
    return false;
  }
  syncPath(m_target, true);
  return true;
}

bool StagedOutput::commit(std::string& error, const Progress& progress) {
  if (!flush(error, progress))
    return false;
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(m_staging, ec))
    names.push_back(entry.path().filename().string());
  for (const std::string& name : names) {
    const fs::path target = fs::path(m_target) / name;
    if (::rename(path(name).c_str(), target.c_str()) != 0) {
      error = "cannot put " + target.string() + " in place: " + std::strerror(errno);
      discard();
      return false;
    }
  }
  syncPath(m_target, true);
  discard();
  return true;
}

void StagedOutput::discard() {
  if (m_staging.empty())
    return;
  std::lock_guard<std::mutex> lock(s_liveMutex);
  std::error_code ec;
  fs::remove_all(m_staging, ec);
  s_live.erase(m_staging);
  m_staging.clear();
}

} // namespace toolcli
