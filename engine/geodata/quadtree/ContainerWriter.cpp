/*
 * Lays down an empty container file and then fills it cell by cell through the same back ends that
 * read it. createContainer writes the header, channel table, auxiliary blocks and index space;
 * ContainerWriter calls it from create(), then opens one back end per channel when that channel is
 * first used. Writes go to that back end, and real write errors are collected in m_failed. The
 * order is create(), any number of writes, then finish(), which commits and closes each opened
 * channel and reports the collected result.
 */
#include "engine/geodata/quadtree/ContainerWriter.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/quadtree/ClusteredIO.h"
#include "engine/geodata/quadtree/ContainerFile.h"
#include "engine/geodata/quadtree/FileIndexTable.h"
#include "engine/geodata/quadtree/MultiIndexedIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quadtree {

namespace {

// One block of at most 1 MiB is reused for the whole run: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
// Zero bytes writes nothing and succeeds.
bool writeFilled(std::FILE* file, std::uint64_t bytes, unsigned char value) {
  const std::vector<char> block(std::min<std::uint64_t>(bytes, 1 << 20), static_cast<char>(value));
  while (bytes) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, block.size()));
    if (!writeExact(file, block.data(), n))
      return false;
    bytes -= n;
  }
  return true;
}

bool validShapes(const std::vector<ChannelShape>& channels) {
  return std::all_of(channels.begin(), channels.end(), [](const ChannelShape& shape) {
    return validLevelCounts(shape.trunkLevels, shape.crownLevels);
  });
}

} // namespace

bool createContainer(const std::string& path, ContainerFormat format,
                     const std::vector<ChannelShape>& channels, unsigned auxHeaderSize) {
  if (!validShapes(channels) || channels.size() > 0xFFFFFFFFu) {
    LOG_ERROR("Cannot create " << path << ": a channel has no valid level counts");
    return false;
  }
  const bool clustered = format == ContainerFormat::Clustered;
  const std::size_t entrySize = clustered ? ClusteredIO::kChannelEntrySize : 8;
  // The 20 fixed bytes are magic (8), version, auxiliary size and channel count (4 each). Three
  // channels with 8-byte entries make 44 bytes.
  std::vector<char> head(20 + entrySize * channels.size(), 0);
  putLE<std::uint64_t>(head.data(), clustered ? ClusteredIO::kMagic : MultiIndexedIO::kMagic);
  putLE<std::uint32_t>(head.data() + 8,
                       clustered ? kClusteredVersion
                                 : (format == ContainerFormat::MultiIndexedSparse ? 2 : 1));
  putLE<std::uint32_t>(head.data() + 12, auxHeaderSize);
  putLE<std::uint32_t>(head.data() + 16, static_cast<std::uint32_t>(channels.size()));
  for (std::size_t c = 0; c < channels.size(); ++c) {
    // Clustered entries add a tree offset and a first chunk, both 0 (none yet).
    putLE<std::uint32_t>(head.data() + 20 + entrySize * c, channels[c].trunkLevels);
    putLE<std::uint32_t>(head.data() + 24 + entrySize * c, channels[c].crownLevels);
  }

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    LOG_ERROR("Cannot create " << path << ": " << std::strerror(errno));
    return false;
  }
  // The order is part of the format: MultiIndexedIO::open finds a dense table by adding up
  // everything stored before it.
  bool ok = writeExact(file, head.data(), head.size()) &&
            writeFilled(file, std::uint64_t(auxHeaderSize) * channels.size(), 0);
  // Bytes of 0xFF make each stored offset equal kNoCell. A channel with 3 trunk levels and 1 crown
  // level has 1 + 4 + 16 + 16 = 37 entries, so 296 bytes.
  if (format == ContainerFormat::MultiIndexedDense)
    for (const ChannelShape& shape : channels)
      ok = ok && writeFilled(file, FileIndexTableV1::getIndexSize(shape.trunkLevels,
                                                                  shape.crownLevels),
                             0xFF);
  // Buffered bytes may reach the file only here, so a failed close counts as a write error.
  if (std::fclose(file) != 0)
    ok = false;

  if (format == ContainerFormat::MultiIndexedSparse) {
    for (std::size_t c = 0; c < channels.size() && ok; ++c) {
      SparseFileIndexTable index(MultiIndexedIO::getIndexFileName(path, static_cast<int>(c)).c_str());
      index.init(channels[c].trunkLevels, channels[c].crownLevels, kNewSubtreeLevels);
      ok = index.write();
    }
  }
  if (!ok)
    LOG_ERROR("Cannot create " << path << ": write error");
  return ok;
}

ContainerWriter::ContainerWriter(std::string path, ContainerFormat format,
                                 std::vector<ChannelShape> channels, unsigned auxHeaderSize,
                                 bool scramble)
    : m_path(std::move(path)), m_format(format), m_channels(std::move(channels)),
      m_auxHeaderSize(auxHeaderSize), m_scramble(scramble) {}

ContainerWriter::~ContainerWriter() {
  if (m_created && !m_finished && !finish())
    LOG_ERROR("Writing " << m_path << " failed");
}

// Old back ends are destroyed before the file is truncated, because a MultiIndexedIO still open
// would commit its old header and index into the new file.
bool ContainerWriter::create() {
  m_io.clear();
  m_io.resize(m_channels.size());
  m_created = createContainer(m_path, m_format, m_channels, m_auxHeaderSize);
  m_finished = false;
  m_failed = !m_created;
  return m_created;
}

// Returns null before create(), after finish() and for an unknown channel without marking the
// writer failed; a back end that won't open does mark it. The slot then stays empty, so the next
// call tries again.
MultiChannelIO* ContainerWriter::channel(unsigned channel) {
  if (!m_created || m_finished || channel >= m_io.size())
    return nullptr;
  if (!m_io[channel]) {
    std::unique_ptr<MultiChannelIO> io;
    if (m_format == ContainerFormat::Clustered)
      io.reset(new ClusteredIO);
    else
      io.reset(new MultiIndexedIO(m_format == ContainerFormat::MultiIndexedSparse));
    io->setEncryption(m_scramble);
    if (!io->open(m_path.c_str(), channel, false)) {
      LOG_ERROR("Cannot open channel " << channel << " of " << m_path << " for writing");
      m_failed = true;
      return nullptr;
    }
    m_io[channel] = std::move(io);
  }
  return m_io[channel].get();
}

// The cast holds because channel() picks the concrete class from the same m_format, which must not
// change once a back end exists.
bool ContainerWriter::failed(MultiChannelIO* io) const {
  if (m_format == ContainerFormat::Clustered)
    return static_cast<ClusteredIO*>(io)->hasWriteError();
  return static_cast<MultiIndexedIO*>(io)->hasWriteError();
}

bool ContainerWriter::commit(MultiChannelIO* io) const {
  if (m_format == ContainerFormat::Clustered)
    return static_cast<ClusteredIO*>(io)->commit();
  return static_cast<MultiIndexedIO*>(io)->commit();
}

// The block must hold m_auxHeaderSize bytes. A null block is refused without marking the writer
// failed.
bool ContainerWriter::writeAuxHeader(unsigned c, const void* block) {
  MultiChannelIO* io = channel(c);
  if (!io || !block)
    return false;
  if (!io->writeAuxHeader(const_cast<void*>(block))) {
    m_failed = true;
    return false;
  }
  return true;
}

// Refused arguments return false but leave m_failed alone, so finish() can still succeed. An empty
// cell may come with a null pointer.
bool ContainerWriter::writeCell(unsigned c, unsigned x, unsigned y, unsigned level,
                                const void* data, unsigned size) {
  if (c >= m_channels.size() || (size && !data))
    return false;
  const ChannelShape& shape = m_channels[c];
  // Crown levels share the grid of the last trunk level. With 3 trunk and 2 crown levels, level 4
  // gives r = 2, so x and y run from 0 to 3, and level 5 is refused.
  const unsigned r = std::min(level, shape.trunkLevels - 1);
  if (level >= shape.trunkLevels + shape.crownLevels || (x >> r) || (y >> r))
    return false;
  MultiChannelIO* io = channel(c);
  if (!io)
    return false;
  io->writeCellData(x, y, level, static_cast<char*>(const_cast<void*>(data)), size);
  // writeCellData returns nothing, so the back end's error flag is the only sign of a failed
  // write.
  if (failed(io)) {
    m_failed = true;
    return false;
  }
  return true;
}

bool ContainerWriter::finish() {
  if (!m_created || m_finished)
    return !m_failed && m_created;
  // Set before the commits, so the destructor does not run finish() a second time after a failure.
  m_finished = true;
  // Channels nobody wrote to stay as created.
  for (std::unique_ptr<MultiChannelIO>& io : m_io) {
    if (!io)
      continue;
    // A failure is noted but the loop goes on, so the remaining channels still get their indexes
    // stored. Committing here rather than leaving it to the back end's destructor lets the failure
    // reach the return value.
    if (!commit(io.get()))
      m_failed = true;
    io.reset();
  }
  return !m_failed;
}

} // namespace quadtree
