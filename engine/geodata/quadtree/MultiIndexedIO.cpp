/*
 * Keeps the cells of one channel as records in a shared container file, each a 32-bit length
 * followed by its bytes. open checks the header against the file size and loads the channel's
 * index; reads look up an offset there, and writes append a record and then repoint the index in
 * memory. Changed offsets reach the disk only through commit, which the destructor also calls.
 * m_mutex guards the stream and the index, and the methods ending in Locked expect it to be held
 * already.
 */
#include "engine/geodata/quadtree/MultiIndexedIO.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/quadtree/ContainerFile.h"

#include <cerrno>
#include <cstring>

namespace {

void printSystemError() {
  PRINT_OUT(std::strerror(errno) << '\n');
}

} // namespace

// The argument is only a starting value: a header of version 2 or later switches the object to
// sparse indexes.
MultiIndexedIO::MultiIndexedIO(bool sparseIndex) : m_sparseIndex(sparseIndex) {}

MultiIndexedIO::~MultiIndexedIO() {
  stopAsyncThread();
  // m_initialized is set at the very end of open, so an object whose open failed never writes to
  // the file.
  if (m_file && m_initialized && !m_readOnly && !commit())
    LOG_ERROR("Could not store the header and index of channel " << m_channel << " of "
                                                                 << m_path);
  closeFile();
}

// Clears the fields that open tests, so the object can be opened again. A dense index holds the
// same stream but does not close it.
void MultiIndexedIO::closeFile() {
  if (m_file)
    std::fclose(m_file);
  m_file = nullptr;
  m_index.reset();
  m_channels.clear();
  m_channelCount = 0;
  m_auxHeaderSize = 0;
  m_initialized = false;
}

// For "area.dat" and channel 2 this gives "area_c2.idx"; a path without a dot gets the suffix at
// its end.
std::string MultiIndexedIO::getIndexFileName(const std::string& path, int channel) {
  const std::size_t dot = path.rfind('.');
  const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
  return stem + "_c" + std::to_string(channel) + ".idx";
}

unsigned MultiIndexedIO::trunk_levels() const {
  return m_channel < m_channels.size() ? m_channels[m_channel].trunkLevels : 0;
}

unsigned MultiIndexedIO::crown_levels() const {
  return m_channel < m_channels.size() ? m_channels[m_channel].crownLevels : 0;
}

// With 3 channels and 100-byte blocks, channel 2 has its block at 20 + 24 + 200 = 244.
std::uint64_t MultiIndexedIO::auxHeaderOffset() const {
  return kHeaderSize + 8ull * m_channelCount + std::uint64_t(m_auxHeaderSize) * m_channel;
}

// Refuses a null path or an object that is already open. Failures after the file was opened go
// through closeFile, so no half-open state remains.
bool MultiIndexedIO::open(const char* path, unsigned channel, bool readOnly) {
  if (m_file || m_initialized || !path)
    return false;
  m_path = path;
  m_channel = channel;
  m_readOnly = readOnly;
  m_file = std::fopen(path, readOnly ? "rb" : "r+b");
  if (!m_file)
    return false;
  if (!read_header() || channel >= m_channelCount) {
    closeFile();
    return false;
  }

  const ChannelEntry& entry = m_channels[channel];
  if (!quadtree::validLevelCounts(entry.trunkLevels, entry.crownLevels)) {
    LOG_ERROR("Channel " << channel << " of " << m_path << " has " << entry.trunkLevels
                         << " trunk levels and " << entry.crownLevels << " crown levels");
    closeFile();
    return false;
  }

  // Taken only now because read_header locks the same mutex itself, and a std::mutex must not be
  // locked twice by one thread.
  std::lock_guard<std::mutex> lock(m_mutex);
  bool indexRead = false;
  if (m_sparseIndex) {
    m_index.reset(new SparseFileIndexTable(getIndexFileName(m_path, channel).c_str()));
    indexRead = m_index->read(entry.trunkLevels, entry.crownLevels);
  } else {
    // Dense tables follow the auxiliary blocks in channel order. With 2 channels, no auxiliary
    // data and a 72-byte table for channel 0, the table of channel 1 starts at 20 + 16 + 72 = 108.
    std::uint64_t offset = kHeaderSize + 8ull * m_channelCount +
                           std::uint64_t(m_auxHeaderSize) * m_channelCount;
    bool fits = true;
    for (unsigned c = 0; c < channel && fits; ++c) {
      const std::uint64_t size =
          FileIndexTableV1::getIndexSize(m_channels[c].trunkLevels, m_channels[c].crownLevels);
      fits = size != UINT64_MAX && quadtree::checkedAdd(offset, size, offset);
    }
    if (!fits || offset > m_fileSize) {
      LOG_ERROR("The index of channel " << channel << " lies outside " << m_path);
      closeFile();
      return false;
    }
    // commit writes the table back to this place. Its size depends only on the level counts, so it
    // cannot grow into the records behind it.
    m_indexOffset = offset;
    if (!quadtree::seekTo(m_file, offset)) {
      printSystemError();
      closeFile();
      return false;
    }
    // The table reads from the stream's current position, so the seek has to come first.
    m_index.reset(new FileIndexTableV1(m_file));
    indexRead = m_index->read(entry.trunkLevels, entry.crownLevels);
  }
  if (!indexRead) {
    closeFile();
    return false;
  }
  m_initialized = true;
  return true;
}

bool MultiIndexedIO::read_header() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return readHeaderLocked();
}

bool MultiIndexedIO::readHeaderLocked() {
  if (!m_file)
    return false;
  m_fileSize = quadtree::fileSize(m_file);
  char header[kHeaderSize];
  if (!quadtree::seekTo(m_file, 0) || !quadtree::readExact(m_file, header, sizeof header)) {
    if (std::ferror(m_file))
      printSystemError();
    std::clearerr(m_file);
    return false;
  }
  // A foreign magic number fails without a log message, as createIO tries this class first on
  // files of either kind.
  if (quadtree::getLE<std::uint64_t>(header) != kMagic)
    return false;
  m_version = quadtree::getLE<std::uint32_t>(header + 8);
  m_auxHeaderSize = quadtree::getLE<std::uint32_t>(header + 12);
  // The count is tested against the file size before use: 3 channels with 100-byte blocks need (8
  // + 100) * 3 = 324 bytes behind the header.
  const std::uint32_t count = quadtree::getLE<std::uint32_t>(header + 16);
  if (m_version >= 2)
    m_sparseIndex = true;
  // The channel table must be in the file before we make room for it.
  // The channel table and the auxiliary headers must be in the file before
  // we (or a dataset reading its header block) make room for them.
  if ((8ull + m_auxHeaderSize) * count > m_fileSize - kHeaderSize)
    return false;
  std::vector<char> table(8ull * count);
  if (!quadtree::readExact(m_file, table.data(), table.size())) {
    std::clearerr(m_file);
    return false;
  }
  m_channelCount = count;
  m_channels.resize(count);
  for (std::uint32_t c = 0; c < count; ++c) {
    m_channels[c].trunkLevels = quadtree::getLE<std::uint32_t>(table.data() + 8 * c);
    m_channels[c].crownLevels = quadtree::getLE<std::uint32_t>(table.data() + 8 * c + 4);
  }
  return true;
}

bool MultiIndexedIO::write_header() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return writeHeaderLocked();
}

// Split from write_header so that commit can call it while holding the mutex.
bool MultiIndexedIO::writeHeaderLocked() {
  if (!m_file)
    return false;
  std::vector<char> bytes(kHeaderSize + 8ull * m_channels.size());
  quadtree::putLE<std::uint64_t>(bytes.data(), kMagic);
  quadtree::putLE<std::uint32_t>(bytes.data() + 8, m_sparseIndex ? 2 : 1);
  quadtree::putLE<std::uint32_t>(bytes.data() + 12, m_auxHeaderSize);
  quadtree::putLE<std::uint32_t>(bytes.data() + 16, static_cast<std::uint32_t>(m_channels.size()));
  for (std::size_t c = 0; c < m_channels.size(); ++c) {
    quadtree::putLE<std::uint32_t>(bytes.data() + kHeaderSize + 8 * c, m_channels[c].trunkLevels);
    quadtree::putLE<std::uint32_t>(bytes.data() + kHeaderSize + 8 * c + 4,
                                   m_channels[c].crownLevels);
  }
  // The flush brings out write errors here instead of at some later call.
  bool ok = quadtree::seekTo(m_file, 0) && quadtree::writeExact(m_file, bytes.data(), bytes.size()) &&
            std::fflush(m_file) == 0;
  if (!ok)
    std::clearerr(m_file);
  return ok;
}

// Without a writable open channel there is nothing to store, and the result only tells whether an
// earlier write failed.
bool MultiIndexedIO::commit() {
  if (!m_file || !m_initialized || m_readOnly)
    return !m_writeFailed;
  std::lock_guard<std::mutex> lock(m_mutex);
  bool ok = writeHeaderLocked();
  if (!ok)
    writeFailed("header");
  // Runs even when the header failed, so that as much as possible is stored. An index nobody
  // changed is left alone.
  if (m_index && m_index->wasModified()) {
    bool stored = false;
    if (m_sparseIndex) {
      stored = m_index->write();
    } else {
      stored = quadtree::seekTo(m_file, m_indexOffset) && m_index->write();
    }
    if (!stored)
      writeFailed("index");
  }
  if (std::fflush(m_file) != 0 || std::ferror(m_file)) {
    std::clearerr(m_file);
    writeFailed("file");
  }
  // m_writeFailed also covers earlier cells and auxiliary headers, so one lost record makes commit
  // return false even if everything here worked.
  return ok && !m_writeFailed;
}

void MultiIndexedIO::writeFailed(const std::string& what) {
  LOG_ERROR("Write error (" << what << ") in channel " << m_channel << " of " << m_path << ": "
                            << std::strerror(errno));
  m_writeFailed = true;
}

bool MultiIndexedIO::hasCellData(unsigned x, unsigned y, unsigned level) {
  if (!m_initialized || level >= levels())
    return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_index->hasData(x, y, level);
}

// The caller owns the returned array and gives it back through releaseCellData. A missing cell and
// a failed read both give null with size 0.
char* MultiIndexedIO::readCellData(unsigned x, unsigned y, unsigned level, unsigned& size) {
  size = 0;
  // hasCellData locks the mutex itself, so it must be called before the lock below.
  if (!m_initialized || !hasCellData(x, y, level))
    return nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::uint64_t offset = m_index->getOffset(x, y, level);
  char count[4];
  // Subtracting avoids the overflow that offset + 4 could have. In a file of 1000 bytes, offset
  // 998 leaves 2 bytes, too few for the length.
  if (offset >= m_fileSize || m_fileSize - offset < 4 ||
      !quadtree::preadExact(m_file, count, 4, offset)) {
    LOG_ERROR("Cell " << x << "," << y << "@" << level << " of " << m_path
                      << ": record offset " << offset << " lies outside the file");
    return nullptr;
  }
  const std::uint32_t bytes = quadtree::getLE<std::uint32_t>(count);
  // Tested before the allocation, so a damaged length cannot ask for more memory than the file has
  // bytes. With 1000 bytes and a record at 900, at most 96 are accepted.
  if (bytes > m_fileSize - offset - 4) {
    LOG_ERROR("Cell " << x << "," << y << "@" << level << " of " << m_path << ": record of "
                      << bytes << " bytes at " << offset << " runs past the end of the file");
    return nullptr;
  }
  std::unique_ptr<char[]> data(new char[bytes]);
  if (!quadtree::preadExact(m_file, data.get(), bytes, offset + 4))
    return nullptr;
  size = bytes;
  return data.release();
}

void MultiIndexedIO::releaseCellData(unsigned, unsigned, unsigned, char* data) {
  delete[] data;
}

// Records are only ever appended: writing a cell again adds a new record and moves the index to
// it, while the old bytes stay in the file.
void MultiIndexedIO::writeCellData(unsigned x, unsigned y, unsigned level, char* data,
                                   unsigned size) {
  if (!m_initialized || m_readOnly)
    return;
  std::lock_guard<std::mutex> lock(m_mutex);
  std::uint64_t end = 0;
  char count[4];
  quadtree::putLE<std::uint32_t>(count, size);
  // An empty cell still gets its length word, so it has an offset and counts as present.
  const bool ok = quadtree::seekToEnd(m_file, end) && quadtree::writeExact(m_file, count, 4) &&
                  (size == 0 || quadtree::writeExact(m_file, data, size)) &&
                  std::fflush(m_file) == 0;
  // The index is untouched on this path, so the cell keeps its former record or stays absent.
  if (!ok) {
    std::clearerr(m_file);
    writeFailed("cell " + std::to_string(x) + "," + std::to_string(y) + "@" +
                std::to_string(level));
    return;
  }
  // The index points at the record only once the record is there.
  m_index->setOffset(x, y, level, end);
  // readCellData checks against this size, so without the update it would reject the new record. A
  // 50-byte cell appended at 1000 moves the end to 1054.
  m_fileSize = std::max(m_fileSize, end + 4 + size);
}

// The block must have room for m_auxHeaderSize bytes; a container without auxiliary data returns
// false.
bool MultiIndexedIO::readAuxHeader(void* block) {
  if (!m_file || m_auxHeaderSize == 0 || !block)
    return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool ok = quadtree::seekTo(m_file, auxHeaderOffset()) &&
                  quadtree::readExact(m_file, block, m_auxHeaderSize);
  if (!ok)
    std::clearerr(m_file);
  return ok;
}

// Overwrites the channel's reserved block in place and flushes at once, without waiting for
// commit.
bool MultiIndexedIO::writeAuxHeader(void* block) {
  if (!m_file || !block || m_readOnly)
    return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool ok = quadtree::seekTo(m_file, auxHeaderOffset()) &&
                  quadtree::writeExact(m_file, block, m_auxHeaderSize) && std::fflush(m_file) == 0;
  if (!ok) {
    std::clearerr(m_file);
    writeFailed("auxiliary header");
  }
  return ok;
}
