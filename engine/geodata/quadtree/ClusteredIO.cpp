/*
 * Packs quadtree cells as length-prefixed records into clusters and finds them again through an
 * index tree and a cluster table in the same file. open loads the header, tree and table before
 * cells can be used. Writes gather in m_writeBuffer, whose cluster number is the current table
 * size; a flush appends the buffer and its table entry, and commit then stores the tree, the table
 * and the channel entry. Reads load whole clusters, shared by reference count until released. The
 * Locked helpers expect m_mutex to be held.
 */
#include "engine/geodata/quadtree/ClusteredIO.h"

#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/geodata/quadtree/ContainerFile.h"
#include "engine/geodata/quadtree/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

// ---------------------------------------------------------------- cluster table

bool ClusterOffsets::readFrom(std::FILE* file, std::uint64_t firstChunk) {
  // Each failure below clears the table again, so a caller sees either the whole chain or no
  // entries.
  clear();
  const std::uint64_t size = quadtree::fileSize(file);
  std::set<std::uint64_t> visited;
  for (std::uint64_t chunk = firstChunk; chunk;) {
    char head[12];
    // The order matters: chunk > size is tested first so that size - chunk cannot wrap. The
    // visited set ends a chain that links back to itself, which would otherwise loop forever.
    if (chunk > size || size - chunk < sizeof head || !visited.insert(chunk).second ||
        !quadtree::seekTo(file, chunk) || !quadtree::readExact(file, head, sizeof head)) {
      std::clearerr(file);
      clear();
      return false;
    }
    const std::uint64_t next = quadtree::getLE<std::uint64_t>(head);
    const std::uint32_t count = quadtree::getLE<std::uint32_t>(head + 8);
    // The entries must be in the file before we make room for them.
    if (16ull * count > size - chunk - sizeof head) {
      clear();
      return false;
    }
    std::vector<char> bytes(16ull * count);
    if (!quadtree::readExact(file, bytes.data(), bytes.size())) {
      std::clearerr(file);
      clear();
      return false;
    }
    // Records the full extent of the chunk, which writableLocked later checks for overlaps; a
    // chunk of 2 entries takes 12 + 32 = 44 bytes.
    m_chunks.push_back({chunk, sizeof head + bytes.size()});
    for (std::uint32_t i = 0; i < count; ++i)
      m_entries.push_back({quadtree::getLE<std::uint64_t>(bytes.data() + 16 * i),
                           quadtree::getLE<std::uint64_t>(bytes.data() + 16 * i + 8)});
    chunk = next;
  }
  return true;
}

// Entries are only ever appended, so those already in the file are a prefix of m_entries, and
// adding up the chunk counts tells how long it is. With chunks of 3 and 2 entries and a table of
// 9, stored becomes 5 and one new chunk of 12 + 64 = 76 bytes takes entries 5 to 8.
bool ClusterOffsets::writeTo(std::FILE* file, std::uint64_t& firstChunk) {
  std::uint64_t stored = 0, last = 0;
  std::set<std::uint64_t> visited;
  for (std::uint64_t chunk = firstChunk; chunk && stored < m_entries.size();) {
    char head[12];
    if (!visited.insert(chunk).second || !quadtree::seekTo(file, chunk) ||
        !quadtree::readExact(file, head, sizeof head)) {
      std::clearerr(file);
      return false;
    }
    stored += quadtree::getLE<std::uint32_t>(head + 8);
    last = chunk;
    chunk = quadtree::getLE<std::uint64_t>(head);
  }
  // Also the way out for an empty table, which gets no chunk and leaves firstChunk at 0.
  if (stored >= m_entries.size())
    return true;

  const std::uint64_t count = m_entries.size() - stored;
  if (count > 0xFFFFFFFFu)
    return false;
  std::vector<char> bytes(12 + 16 * count);
  quadtree::putLE<std::uint64_t>(bytes.data(), 0);
  quadtree::putLE<std::uint32_t>(bytes.data() + 8, static_cast<std::uint32_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    quadtree::putLE<std::uint64_t>(bytes.data() + 12 + 16 * i, m_entries[stored + i].offset);
    quadtree::putLE<std::uint64_t>(bytes.data() + 20 + 16 * i, m_entries[stored + i].length);
  }
  // The new chunk is written before anything points to it, so a failed write here leaves the
  // existing chain as it was.
  std::uint64_t chunk = 0;
  if (!quadtree::seekToEnd(file, chunk) || !quadtree::writeExact(file, bytes.data(), bytes.size())) {
    std::clearerr(file);
    return false;
  }
  // Without a chain there is no chunk to link from. The new offset goes back through firstChunk,
  // and the caller has to store it in the channel entry.
  if (!last) {
    firstChunk = chunk;
    return true;
  }
  // The walk stopped at a chunk whose next field is 0, so last is the tail. That field is its
  // first 8 bytes, and its count and entries stay untouched.
  char link[8];
  quadtree::putLE<std::uint64_t>(link, chunk);
  if (!quadtree::seekTo(file, last) || !quadtree::writeExact(file, link, sizeof link)) {
    std::clearerr(file);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- container

ClusteredIO::ClusteredIO() = default;

// The commit has to come before closeFile, which drops the write buffer, tree and table without
// storing them. A channel that never finished opening, or is read-only, writes nothing.
ClusteredIO::~ClusteredIO() {
  stopAsyncThread();
  if (m_file && m_initialized && !m_readOnly && !commit())
    LOG_ERROR("Could not store the index and cluster table of channel " << m_channel << " of "
                                                                        << m_path);
  closeFile();
}

void ClusteredIO::closeFile() {
  if (m_file)
    std::fclose(m_file);
  m_file = nullptr;
  m_initialized = false;
  m_loaded.clear();
  m_clusters.clear();
  m_tree.release();
  m_writeBuffer.clear();
  m_channels.clear();
  m_channelCount = 0;
}

const ClusteredIO::ChannelEntry* ClusteredIO::channelEntry() const {
  return m_channel < m_channels.size() ? &m_channels[m_channel] : nullptr;
}

unsigned ClusteredIO::trunk_levels() const {
  const ChannelEntry* entry = channelEntry();
  return entry ? entry->trunkLevels : 0;
}

unsigned ClusteredIO::crown_levels() const {
  const ChannelEntry* entry = channelEntry();
  return entry ? entry->crownLevels : 0;
}

// m_auxHeaderSize keeps its value after closeFile, so the empty channel list is what makes a
// closed container report 0.
unsigned ClusteredIO::getAuxHeaderSize() const {
  return m_channels.empty() ? 0 : m_auxHeaderSize;
}

std::size_t ClusteredIO::loadedClusters() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_loaded.size();
}

// Works once per opened file: a second call fails while a file is open. Failures after the fopen
// go through closeFile, which leaves the object ready for another try. Writing uses "r+b", so the
// file must already exist.
bool ClusteredIO::open(const char* path, unsigned channel, bool readOnly) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_file || !path || m_initialized)
    return false;
  m_path = path;
  m_channel = channel;
  m_readOnly = readOnly;
  m_file = std::fopen(path, readOnly ? "rb" : "r+b");
  if (!m_file)
    return false;
  if (!readHeaderLocked() || channel >= m_channelCount) {
    closeFile();
    return false;
  }
  // Auxiliary headers follow the channel table, one block per channel. With 3 channels, 100-byte
  // blocks and channel 2, the offset is 20 + 72 + 200 = 292.
  m_auxHeaderOffset = kHeaderSize + std::uint64_t(kChannelEntrySize) * m_channelCount +
                      std::uint64_t(m_auxHeaderSize) * channel;

  const ChannelEntry& entry = m_channels[channel];
  if (!quadtree::validLevelCounts(entry.trunkLevels, entry.crownLevels)) {
    LOG_ERROR("Channel " << channel << " of " << m_path << " has " << entry.trunkLevels
                         << " trunk levels and " << entry.crownLevels << " crown levels");
    closeFile();
    return false;
  }
  // An offset of 0 means that no tree is stored for the channel, so an empty one is set up with
  // the channel's level counts.
  if (entry.treeOffset) {
    file_io io(m_file);
    if (!m_tree.read(io, entry.treeOffset)) {
      closeFile();
      return false;
    }
  } else {
    m_tree.init(6, entry.trunkLevels, entry.crownLevels);
  }
  if (!m_clusters.readFrom(m_file, entry.firstChunk)) {
    closeFile();
    return false;
  }
  if (!readOnly && !writableLocked()) {
    closeFile();
    return false;
  }
  // Set last, because cellIndex and the write paths refuse to work until the tree and the table
  // are complete.
  m_initialized = true;
  return true;
}

namespace {

struct ByteRange {
  std::uint64_t start;
  std::uint64_t end;
};

// The records of a subtree read from the file and of its children.
void collectRecords(const ClusteredIO::IndexTree::subtree* node, std::vector<ByteRange>& out) {
  if (!node)
    return;
  // A node without a file offset takes up no bytes there, but its children are still visited. The
  // child table holds 8 bytes for each of 4^levels slots, so 3 levels give 8 << 6 = 512 bytes.
  if (node->fileOffset()) {
    const std::uint64_t arrays = node->block() ? node->block()->arrayBytes() : 0;
    const std::uint64_t table = node->hasChildren() ? std::uint64_t(8) << (2 * node->levels()) : 0;
    out.push_back({node->fileOffset(), node->fileOffset() + 9 + arrays + table});
  }
  for (std::uint64_t slot = 0; slot < node->childSlots(); ++slot)
    collectRecords(node->child(slot), out);
}

} // namespace

bool ClusteredIO::writableLocked() const {
  const ChannelEntry& entry = m_channels[m_channel];
  if (m_tree.trunkLevels() != entry.trunkLevels || m_tree.crownLevels() != entry.crownLevels) {
    // Cells the tree cannot address would be dropped on the way in.
    LOG_ERROR("Channel " << m_channel << " of " << m_path << " has " << entry.trunkLevels
                         << " trunk and " << entry.crownLevels << " crown levels, its index tree "
                         << m_tree.trunkLevels() << " and " << m_tree.crownLevels()
                         << "; not opened for writing");
    return false;
  }
  std::vector<ByteRange> ranges;
  ranges.push_back({0, kHeaderSize + (std::uint64_t(kChannelEntrySize) + m_auxHeaderSize) *
                                         m_channelCount});
  if (entry.treeOffset) {
    ranges.push_back({entry.treeOffset, entry.treeOffset + IndexTree::kHeaderSize});
    collectRecords(m_tree.getRoot(), ranges);
  }
  for (const ClusterOffsets::cluster_offset_t& chunk : m_clusters.chunks())
    ranges.push_back({chunk.offset, chunk.offset + chunk.length});
  // Once sorted by start, comparing neighbours is enough: if a range reaches into a later one, it
  // also reaches into the one right after it. Ranges may touch, so 0 to 92 followed by 92 to 120
  // passes, while a start of 91 is refused.
  std::sort(ranges.begin(), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].start < ranges[i - 1].end) {
      // Storing one of them would overwrite the other.
      LOG_ERROR("Channel " << m_channel << " of " << m_path << ": bytes " << ranges[i].start
                           << " to " << ranges[i].end << " of its index or cluster table overlap "
                           << "other stored data; not opened for writing");
      return false;
    }
  }
  return true;
}

bool ClusteredIO::read_header() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return readHeaderLocked();
}

// Can run again on an open file through read_header. The channel count and entries are replaced
// only after the whole table has been read.
bool ClusteredIO::readHeaderLocked() {
  if (!m_file)
    return false;
  m_fileSize = quadtree::fileSize(m_file);
  char header[kHeaderSize];
  if (!quadtree::seekTo(m_file, 0) || !quadtree::readExact(m_file, header, sizeof header) ||
      quadtree::getLE<std::uint64_t>(header) != kMagic) {
    std::clearerr(m_file);
    return false;
  }
  m_version = quadtree::getLE<std::uint32_t>(header + 8);
  m_auxHeaderSize = quadtree::getLE<std::uint32_t>(header + 12);
  const std::uint32_t count = quadtree::getLE<std::uint32_t>(header + 16);
  // The channel table and the auxiliary headers must be in the file before
  // we (or a dataset reading its header block) make room for them.
  if ((std::uint64_t(kChannelEntrySize) + m_auxHeaderSize) * count > m_fileSize - kHeaderSize)
    return false;
  std::vector<char> table(std::uint64_t(kChannelEntrySize) * count);
  // No seek is needed, as reading the 20 header bytes left the stream at the start of the channel
  // table.
  if (!quadtree::readExact(m_file, table.data(), table.size())) {
    std::clearerr(m_file);
    return false;
  }
  m_channelCount = count;
  m_channels.resize(count);
  for (std::uint32_t c = 0; c < count; ++c) {
    const char* entry = table.data() + kChannelEntrySize * c;
    m_channels[c].trunkLevels = quadtree::getLE<std::uint32_t>(entry);
    m_channels[c].crownLevels = quadtree::getLE<std::uint32_t>(entry + 4);
    m_channels[c].treeOffset = quadtree::getLE<std::uint64_t>(entry + 8);
    m_channels[c].firstChunk = quadtree::getLE<std::uint64_t>(entry + 16);
  }
  return true;
}

// Needs m_mutex held, since even a lookup touches the tree's cache. On false, index is either
// unset or the empty marker and must not be used.
bool ClusteredIO::cellIndex(unsigned x, unsigned y, unsigned level, cluster_idx_t& index) const {
  if (!m_initialized)
    return false;
  index = m_tree.getData(x, y, level);
  return !cluster_is_empty_functor()(index);
}

bool ClusteredIO::hasCellData(unsigned x, unsigned y, unsigned level) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  cluster_idx_t index;
  return cellIndex(x, y, level, index);
}

// Takes one reference per successful call, which page_out must give back. A cluster that fails to
// load never enters m_loaded, so the caller then has nothing to release.
char* ClusteredIO::page_in(unsigned cluster) {
  auto loaded = m_loaded.find(cluster);
  if (loaded != m_loaded.end()) {
    ++loaded->second.references;
    return loaded->second.bytes.get();
  }
  if (cluster >= m_clusters.size())
    return nullptr;
  const ClusterOffsets::cluster_offset_t& where = m_clusters[cluster];
  // Scrambling and in-cluster offsets are 32-bit; the cluster must also lie
  // inside the file before we make room for it.
  if (where.length > 0xFFFFFFFFu || where.offset > m_fileSize ||
      where.length > m_fileSize - where.offset) {
    LOG_ERROR("Cluster " << cluster << " of " << m_path << " (" << where.length << " bytes at "
                         << where.offset << ") lies outside the file");
    return nullptr;
  }
  cluster_info_t info;
  info.length = where.length;
  // An empty cluster still gets one byte, so the returned pointer is never null on success.
  info.bytes.reset(new char[where.length ? where.length : 1]);
  if (!quadtree::preadExact(m_file, info.bytes.get(), where.length, where.offset)) {
    LOG_ERROR("Cannot read cluster " << cluster << " of " << m_path);
    return nullptr;
  }
  if (m_scrambled)
    ndCrypt::_decryptUCHAR_P(reinterpret_cast<unsigned char*>(info.bytes.get()),
                             static_cast<unsigned>(where.length), cluster);
  info.references = 1;
  // Taken before the move empties info. The array itself does not move, so pointers into it stay
  // valid while other clusters come and go in the map.
  char* bytes = info.bytes.get();
  m_loaded.emplace(cluster, std::move(info));
  return bytes;
}

// The bytes are freed with the last reference: after two cells of one cluster were read, the first
// release leaves it loaded and the second erases it.
void ClusteredIO::page_out(unsigned cluster) {
  auto loaded = m_loaded.find(cluster);
  if (loaded == m_loaded.end())
    return;
  if (--loaded->second.references == 0)
    m_loaded.erase(loaded);
}

// A non-null result holds a reference to the cluster until releaseCellData is called for the same
// cell. A stored cell of 0 bytes gives a non-null pointer with size 0, so callers must test the
// pointer to learn whether the cell exists.
char* ClusteredIO::readCellData(unsigned x, unsigned y, unsigned level, unsigned& size) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  size = 0;
  cluster_idx_t index;
  if (!cellIndex(x, y, level, index))
    return nullptr;
  const std::size_t flushed = m_clusters.size();
  // The table size is the number the buffered cluster will get, so equality means that the record
  // is still in m_writeBuffer and not in the file.
  if (index.cluster == flushed) {
    LOG_ERROR("Trying to read a non-flushed cluster. This is unsupported.");
    LOG_ERROR("Don't intermix reading and writing using the ClusteredIO driver!");
    return nullptr;
  }
  if (index.cluster > flushed)
    return nullptr;
  char* cluster = page_in(index.cluster);
  if (!cluster)
    return nullptr;
  const std::uint64_t length = m_loaded[index.cluster].length;
  // The first two tests keep the subtractions from wrapping and the 4-byte count inside the
  // cluster. In a cluster of 100 bytes, a record at offset 90 may hold at most 100 - 90 - 4 = 6
  // bytes.
  if (index.offset > length || length - index.offset < 4 ||
      quadtree::getLE<std::uint32_t>(cluster + index.offset) > length - index.offset - 4) {
    LOG_ERROR("Cell " << x << "," << y << "@" << level << " of " << m_path
                      << ": its record does not fit cluster " << index.cluster);
    // Gives back the reference page_in took, because the caller gets null and will not release the
    // cell.
    page_out(index.cluster);
    return nullptr;
  }
  size = quadtree::getLE<std::uint32_t>(cluster + index.offset);
  return cluster + index.offset + 4;
}

// Finds the cluster through the index again and ignores the pointer, so the cell's index entry
// must be the same as at the read. One release too many would drop a reference that another reader
// still relies on.
void ClusteredIO::releaseCellData(unsigned x, unsigned y, unsigned level, char*) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  cluster_idx_t index;
  if (cellIndex(x, y, level, index))
    page_out(index.cluster);
}

void ClusteredIO::writeCellData(unsigned x, unsigned y, unsigned level, char* data,
                                unsigned size) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_initialized || m_readOnly)
    return;
  if (!m_tree.validAddress(x, y, level))
    return;
  // A repeated write only warns and goes on: the cell gets a new record, and the bytes of the
  // earlier one stay in their cluster.
  cluster_idx_t existing;
  if (cellIndex(x, y, level, existing))
    LOG_WARNING(10, "ClusteredIO multiple write of same cell index. This is a misuse of the "
                    "ClusteredIO format.");
  // Flushes first when the record would pass the limit: 60000 buffered bytes plus 6000 + 4 exceed
  // 65536, so the cell starts the next cluster at offset 0. A single cell above the limit is still
  // accepted and makes an oversized cluster.
  if (m_cellsInBuffer >= kClusterCellLimit ||
      std::uint64_t(m_writeBuffer.size()) + size + 4 > kClusterByteLimit) {
    flushClusterLocked();
    m_cellsInBuffer = 0;
  }
  // Cluster numbers stop below 0xFFFFFFFF, which marks an empty cell, and offsets in a cluster
  // must fit 32 bits.
  if (m_clusters.size() >= 0xFFFFFFFFu || std::uint64_t(m_writeBuffer.size()) + size + 4 > 0xFFFFFFFFu) {
    writeFailed("cell " + std::to_string(x) + "," + std::to_string(y) + "@" +
                std::to_string(level) + " does not fit a cluster");
    return;
  }
  // Must come after the flush above, which adds a table entry and empties the buffer and so
  // changes both numbers.
  const cluster_idx_t index{static_cast<std::uint32_t>(m_clusters.size()),
                            static_cast<std::uint32_t>(m_writeBuffer.size())};
  char count[4];
  quadtree::putLE<std::uint32_t>(count, size);
  m_writeBuffer.insert(m_writeBuffer.end(), count, count + 4);
  if (size)
    m_writeBuffer.insert(m_writeBuffer.end(), data, data + size);
  m_tree.setData(x, y, level, index);
  ++m_cellsInBuffer;
}

unsigned ClusteredIO::flushCluster() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return flushClusterLocked();
}

// Returns 0 both when there is nothing to write and when the write fails; only m_writeFailed tells
// the two apart.
unsigned ClusteredIO::flushClusterLocked() {
  if (!m_initialized || m_readOnly || m_writeBuffer.empty())
    return 0;
  const unsigned cluster = static_cast<unsigned>(m_clusters.size());
  const std::uint64_t length = m_writeBuffer.size();
  std::uint64_t end = 0;
  const bool positioned = quadtree::seekToEnd(m_file, end);
  // The entry is kept even when the write fails: cells already carry this
  // cluster's number, and the next cluster must not take it over.
  m_clusters.append({end, length});
  if (m_scrambled)
    ndCrypt::_encryptUCHAR_P(reinterpret_cast<unsigned char*>(m_writeBuffer.data()),
                             static_cast<unsigned>(length), cluster);
  // The flush to the file is needed because page_in reads with pread, which does not see bytes
  // still in the stream's buffer.
  const bool ok = positioned && quadtree::writeExact(m_file, m_writeBuffer.data(), length) &&
                  std::fflush(m_file) == 0;
  m_writeBuffer.clear();
  m_cellsInBuffer = 0;
  if (!ok) {
    std::clearerr(m_file);
    writeFailed("cluster " + std::to_string(cluster));
    return 0;
  }
  // page_in checks clusters against m_fileSize, so without this step it would refuse the new
  // cluster as lying outside the file.
  m_fileSize = std::max(m_fileSize, end + length);
  return static_cast<unsigned>(length);
}

bool ClusteredIO::update_header() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return updateHeaderLocked();
}

// The tree and the table chunks go first because they determine the offsets in the channel entry.
// A failed step clears ok, but the entry is still written and flushed.
bool ClusteredIO::updateHeaderLocked() {
  if (m_channel >= m_channels.size() || !m_file)
    return false;
  ChannelEntry& entry = m_channels[m_channel];
  file_io io(m_file);
  bool ok = m_tree.write(io);
  entry.treeOffset = ok ? m_tree.fileOffset() : 0;
  if (ok && !m_clusters.writeTo(m_file, entry.firstChunk))
    ok = false;
  char bytes[kChannelEntrySize];
  quadtree::putLE<std::uint32_t>(bytes, entry.trunkLevels);
  quadtree::putLE<std::uint32_t>(bytes + 4, entry.crownLevels);
  quadtree::putLE<std::uint64_t>(bytes + 8, entry.treeOffset);
  quadtree::putLE<std::uint64_t>(bytes + 16, entry.firstChunk);
  // Rewrites only this channel's entry; for channel 2 it starts at 20 + 48 = 68.
  if (!quadtree::seekTo(m_file, kHeaderSize + std::uint64_t(kChannelEntrySize) * m_channel) ||
      !quadtree::writeExact(m_file, bytes, sizeof bytes))
    ok = false;
  if (std::fflush(m_file) != 0)
    ok = false;
  if (std::ferror(m_file)) {
    std::clearerr(m_file);
    ok = false;
  }
  // Measured again, since the tree and the cluster table may have made the file longer.
  m_fileSize = quadtree::fileSize(m_file);
  return ok;
}

bool ClusteredIO::commit() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_file || !m_initialized || m_readOnly)
    return !m_writeFailed;
  // Must run before the header update: it adds the last cluster to the table, and the tree already
  // holds cells that refer to that cluster.
  flushClusterLocked();
  if (!updateHeaderLocked())
    writeFailed("index tree and cluster table");
  return !m_writeFailed;
}

// The flag is sticky: nothing in this class resets it, so one failed write makes each later commit
// return false.
void ClusteredIO::writeFailed(const std::string& what) {
  LOG_ERROR("Write error (" << what << ") in channel " << m_channel << " of " << m_path << ": "
                            << std::strerror(errno));
  m_writeFailed = true;
}

// The block must have room for getAuxHeaderSize() bytes. A container without auxiliary headers
// gives false and leaves the block alone.
bool ClusteredIO::readAuxHeader(void* block) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_initialized || !block || m_auxHeaderSize == 0)
    return false;
  const bool ok = quadtree::seekTo(m_file, m_auxHeaderOffset) &&
                  quadtree::readExact(m_file, block, m_auxHeaderSize);
  if (!ok)
    std::clearerr(m_file);
  return ok;
}

// Writes exactly m_auxHeaderSize bytes, so the block must be that long; the next channel's header
// follows directly. It reaches the file at once and does not wait for commit.
bool ClusteredIO::writeAuxHeader(void* block) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_initialized || m_readOnly || !block)
    return false;
  const bool ok = quadtree::seekTo(m_file, m_auxHeaderOffset) &&
                  quadtree::writeExact(m_file, block, m_auxHeaderSize) && std::fflush(m_file) == 0;
  if (!ok) {
    std::clearerr(m_file);
    writeFailed("auxiliary header");
  }
  return ok;
}
