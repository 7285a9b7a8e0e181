/*
 * Keeps a map from id to offset and length and answers lookups by cutting that range out of the
 * data file. load() fills the map first, then either copies the data file into m_data or keeps it
 * open in m_dataStream, never both. getData and enqueueRequest both go through readRecord, which
 * hides that choice. Offsets count from the start of the file, FourCC included, in both modes.
 */
#include "engine/shapes/shptoc/LocalShapeDataLoader.h"

#include "engine/foundation/util/BinaryStream.h"
#include "engine/foundation/util/FourCC.h"

#include <stdexcept>

namespace shptoc {

LocalShapeDataLoader::LocalShapeDataLoader(std::uint64_t wholeFileLimit)
    : m_wholeFileLimit(wholeFileLimit), m_callback(&ShapeDataLoader::NoOpCallback) {}

LocalShapeDataLoader::~LocalShapeDataLoader() {
  m_index.clear();
  closeData();
}

void LocalShapeDataLoader::closeData() {
  m_dataStream.reset();
  // Swapping with a temporary gives the memory back, where clear() could keep the buffer
  // allocated.
  std::string().swap(m_data);
  m_dataSize = 0;
  m_positionKnown = false;
}

void LocalShapeDataLoader::load(const std::string& indexPath, const std::string& dataPath) {
  m_index.clear();
  closeData();
  loadIndexFile(indexPath);
  auto stream = std::make_unique<std::ifstream>(dataPath, std::ios::in | std::ios::binary);
  std::uint32_t code = 0;
  long long size = -1;
  if (*stream) {
    // Measured before the FourCC is read, so the size covers the whole file and index offsets
    // compare with it directly.
    size = binarystream::detail::bytesLeft(*stream);
    binarystream::read(*stream, code);
  }
  if (!*stream || size < 4 || code != utils::makeFourCC("SDAT")) {
    m_index.clear();
    throw std::runtime_error("error reading data file: " + dataPath);
  }
  m_dataSize = static_cast<std::uint64_t>(size);
  if (m_dataSize <= m_wholeFileLimit) {
    std::string data(static_cast<std::size_t>(m_dataSize), '\0');
    stream->seekg(0, std::ios::beg);
    stream->read(&data[0], std::streamsize(data.size()));
    if (!*stream || stream->gcount() != std::streamsize(data.size())) {
      m_index.clear();
      m_dataSize = 0;
      throw std::runtime_error("error reading data file: " + dataPath);
    }
    m_data = std::move(data);
    return;
  }
  m_dataStream = std::move(stream);
  // The FourCC check left the stream at byte 4, so a first record placed there needs no seek.
  m_position = 4;
  m_positionKnown = true;
}

std::size_t LocalShapeDataLoader::recordsBeyondEnd() const {
  if (!hasDataStream())
    return 0;
  std::size_t beyond = 0;
  // Summed in 64 bits: offset 4294967295 with length 2 would wrap to 1 in 32 bits and pass as
  // inside the file. Empty records are skipped, as readRecord serves them without the file.
  for (const auto& entry : m_index)
    if (entry.second.second > 0 && std::uint64_t(entry.second.first) + entry.second.second > m_dataSize)
      ++beyond;
  return beyond;
}

void LocalShapeDataLoader::loadIndexFile(const std::string& indexPath) {
  std::ifstream in(indexPath, std::ios::in | std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot open index file: " + indexPath);
  std::uint32_t code = 0;
  binarystream::read(in, code);
  if (code != utils::makeFourCC("SIDX"))
    throw std::runtime_error("invalid FourCC in file: " + indexPath);
  std::int32_t count = 0;
  binarystream::read(in, count);
  if (in.fail() || in.bad())
    throw std::runtime_error("error reading from file: " + indexPath);
  // A count the file cannot hold fails as a short file would, without
  // walking billions of failed reads.
  if (count > 0 && !binarystream::detail::mayHold(in, std::uint64_t(count), 12)) {
    m_index.clear();
    throw std::runtime_error("error reading from file: " + indexPath);
  }
  // A positive count is backed by 12 bytes an entry here; a zero or negative one gives an empty
  // loop below.
  if (count > 0)
    m_index.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count && in; ++i) {
    std::uint32_t id = 0, offset = 0, length = 0;
    binarystream::read(in, id);
    binarystream::read(in, offset);
    if (binarystream::read(in, length))
      m_index[id] = std::make_pair(offset, length);
  }
  if (in.fail() || in.bad()) {
    m_index.clear();
    throw std::runtime_error("error reading from file: " + indexPath);
  }
}

std::string LocalShapeDataLoader::getData(std::uint32_t id) {
  const auto it = m_index.find(id);
  if (it == m_index.end())
    throw std::runtime_error("no shape data available for shape " + std::to_string(id));
  return readRecord(it);
}

std::string LocalShapeDataLoader::readRecord(Index::const_iterator entry) {
  const std::uint32_t offset = entry->second.first;
  const std::uint32_t length = entry->second.second;
  // Answered before the stream check, so an empty record succeeds even with no data loaded.
  if (length == 0)
    return std::string();
  if (!hasDataStream())
    throw std::runtime_error("error reading from data stream");
  // A record past the end of the file is refused before its buffer is made:
  // the length comes from the index and may be anything.
  if (std::uint64_t(offset) + length > m_dataSize) {
    if (m_dataStream)
      m_dataStream->clear();
    throw std::runtime_error("error reading from data stream");
  }
  if (holdsDataWhole())
    return m_data.substr(offset, length);
  std::string record(length, '\0');
  // A record at offset 4 of length 10 leaves m_position at 14: a next record at 14 is read
  // straight on, any other offset seeks.
  if (!m_positionKnown || m_position != offset)
    m_dataStream->seekg(std::streamoff(offset), std::ios::beg);
  m_dataStream->read(&record[0], std::streamsize(length));
  const bool complete =
      m_dataStream->gcount() == std::streamsize(length) && !m_dataStream->fail() && !m_dataStream->bad();
  // A short read sets the stream's error bits, which would fail every later read; with them
  // cleared and the position marked unknown, the next read seeks afresh.
  m_dataStream->clear();
  m_positionKnown = complete;
  m_position = std::uint64_t(offset) + length;
  if (!complete)
    throw std::runtime_error("error reading from data stream");
  return record;
}

void LocalShapeDataLoader::setCallback(Callback callback) {
  // An empty function becomes the no-op, so enqueueRequest can call m_callback unchecked.
  m_callback = callback ? std::move(callback) : Callback(&ShapeDataLoader::NoOpCallback);
}

void LocalShapeDataLoader::enqueueRequest(std::uint32_t id, float) {
  // Found once: a load asks for every record in turn.
  const auto entry = m_index.find(id);
  if (entry == m_index.end())
    return;
  std::string record = readRecord(entry);
  m_callback(id, std::move(record));
}

} // namespace shptoc
