/*
 * Keeps raster rows in a nameless file and spreads banded work over threads. A raster gets its
 * descriptor from open() or adopt(), and one of them must succeed before rows are written or read.
 * The file's name is removed while the descriptor stays open, so the disk space lasts until the
 * destructor closes it. Reads and writes carry their own offset and share no file position, which
 * lets the threads of forEachBand() work on different bands of one raster.
 */
#include "TexelHeights.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace datasetbuilder {

namespace {

std::string systemError() { return std::strerror(errno); }

} // namespace

ScratchRaster::ScratchRaster(unsigned columns, unsigned rows, unsigned texelBytes, std::string what)
    : m_columns(columns), m_rows(rows), m_texelBytes(texelBytes), m_what(std::move(what)) {}

ScratchRaster::~ScratchRaster() {
  if (m_fd >= 0)
    ::close(m_fd);
}

bool ScratchRaster::open(const std::string& output, std::string& error) {
  // The output's folder, which the build makes in any case.
  const std::filesystem::path folder = std::filesystem::path(output).parent_path();
  std::error_code ec;
  // A failure here is not reported by itself: without the folder mkstemp below fails and gives the
  // reason.
  if (!folder.empty())
    std::filesystem::create_directories(folder, ec);
  std::string path = output + ".scratch.XXXXXX";
  // mkstemp writes the chosen name over the XXXXXX in place, so path names the real file when it
  // is unlinked.
  m_fd = ::mkstemp(&path[0]);
  if (m_fd < 0) {
    error = "cannot make a scratch file beside " + output + ": " + systemError();
    return false;
  }
  ::unlink(path.c_str());
  return true;
}

bool ScratchRaster::adopt(const std::string& path, std::string& error) {
  m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (m_fd < 0) {
    error = "cannot open the scratch file " + path + ": " + systemError();
    return false;
  }
  ::unlink(path.c_str());
  struct stat status {};
  // The size must match to the byte, since offsets are computed from the columns alone: 4097 x
  // 4097 texels of 4 bytes take 67141636 bytes.
  if (::fstat(m_fd, &status) != 0 ||
      std::uint64_t(status.st_size) != std::uint64_t(m_columns) * m_rows * m_texelBytes) {
    error = "the scratch file " + path + " does not hold the " + m_what;
    return false;
  }
  return true;
}

bool ScratchRaster::writeBytes(unsigned first, const void* data, std::size_t bytes, std::string& error) const {
  // Widened before multiplying, as row 70000 of 70000 columns is texel 4900000000, too large for
  // 32 bits.
  const off_t offset = off_t(first) * m_columns * off_t(m_texelBytes);
  std::size_t written = 0;
  while (written < bytes) {
    const ssize_t n = ::pwrite(m_fd, static_cast<const char*>(data) + written, bytes - written,
                               offset + off_t(written));
    // A signal may interrupt the call before anything is written; the same piece is then tried
    // again.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      error = "cannot write the " + m_what + ": " + systemError();
      return false;
    }
    written += std::size_t(n);
  }
  return true;
}

bool ScratchRaster::readBytes(unsigned first, void* data, std::size_t bytes, std::string& error) const {
  const off_t offset = off_t(first) * m_columns * off_t(m_texelBytes);
  std::size_t read = 0;
  while (read < bytes) {
    const ssize_t n = ::pread(m_fd, static_cast<char*>(data) + read, bytes - read, offset + off_t(read));
    if (n < 0 && errno == EINTR)
      continue;
    // Zero means the file ends before the band does and sets no errno, so it gets its own wording.
    if (n <= 0) {
      error = "cannot read the " + m_what + " back: " + (n == 0 ? std::string("short file") : systemError());
      return false;
    }
    read += std::size_t(n);
  }
  return true;
}

bool forEachBand(unsigned rows, unsigned bandRows,
                 const std::function<bool(unsigned first, unsigned count, std::string& error)>& work,
                 const std::function<void(unsigned done, unsigned bands)>& done, std::string& error) {
  if (bandRows == 0)
    bandRows = 1;
  // Rounded up so a short last band counts: 10 rows in bands of 4 make 3 bands, the last with 2
  // rows.
  const unsigned bands = (rows + bandRows - 1) / bandRows;
  std::atomic<unsigned> next{0}, finished{0};
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  auto run = [&] {
    // The shared counter hands each band to one thread. After a failure no new band is begun, but
    // bands already running finish.
    for (unsigned band; !failed && (band = next++) < bands;) {
      const unsigned first = band * bandRows;
      std::string why;
      if (!work(first, std::min(bandRows, rows - first), why)) {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (!failed.exchange(true))
          error = why;
        return;
      }
      const unsigned count = ++finished;
      if (done)
        done(count, bands);
    }
  };
  // hardware_concurrency() may return 0, hence the floor of 1. The calling thread is one of the
  // workers, so the pool holds one fewer.
  const unsigned threads = std::max(1u, std::min(bands, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i)
    pool.emplace_back(run);
  run();
  for (std::thread& t : pool)
    t.join();
  return !failed;
}

} // namespace datasetbuilder
