/*
 * Implements the two tables that map a cell to its record offset. The dense one keeps an array per
 * level and moves it to or from the container's stream at the current position, so the caller must
 * seek first. The sparse one hands lookups to a quadtree and opens its own file for each read or
 * write. Both answer kNoCell for a cell without a record, and hasData rests on that value.
 */
#include "engine/geodata/quadtree/FileIndexTable.h"

#include "engine/geodata/quadtree/FileIO.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

std::uint64_t levelEntries(unsigned level, unsigned trunkLevels) {
  return quadtree::levelElements(level, trunkLevels);
}

bool readAll(std::FILE* file, void* data, std::size_t bytes) {
  return std::fread(data, 1, bytes, file) == bytes;
}

// Bytes between the file's position and its end, or 0 when unknown.
std::uint64_t bytesLeft(std::FILE* file) {
  struct stat info;
  const off_t position = ftello(file);
  // A position beyond the end counts as nothing left, which keeps the subtraction from going
  // negative.
  if (position < 0 || fstat(fileno(file), &info) != 0 || info.st_size < position)
    return 0;
  return static_cast<std::uint64_t>(info.st_size - position);
}

} // namespace

// ---------------------------------------------------------------- dense

std::uint64_t FileIndexTableV1::getIndexSize(unsigned trunkLevels, unsigned crownLevels) {
  // No trunk levels gives 0 rather than UINT64_MAX, which is why alloc_index and read test for
  // that case separately.
  if (trunkLevels == 0)
    return 0;
  // Two trunk levels and one crown level give 1 + 4 + 4 = 9 entries, or 72 bytes.
  std::uint64_t elements = 0, bytes = 0;
  if (!quadtree::blockElements(trunkLevels, crownLevels, elements) ||
      !quadtree::checkedMul(elements, 8, bytes))
    return UINT64_MAX;
  return bytes;
}

void FileIndexTableV1::release_index() {
  m_levels.clear();
  m_trunkLevels = 0;
  m_crownLevels = 0;
}

// The old table goes first, so a refused shape leaves no levels and each lookup then answers
// kNoCell.
bool FileIndexTableV1::alloc_index(unsigned trunkLevels, unsigned crownLevels) {
  release_index();
  if (getIndexSize(trunkLevels, crownLevels) == UINT64_MAX || trunkLevels == 0)
    return false;
  m_trunkLevels = trunkLevels;
  m_crownLevels = crownLevels;
  m_levels.resize(std::size_t(trunkLevels) + crownLevels);
  // The arrays are not initialised here; init or read must fill them before any lookup.
  for (unsigned i = 0; i < m_levels.size(); ++i)
    m_levels[i].reset(new std::uint64_t[levelEntries(i, trunkLevels)]);
  return true;
}

void FileIndexTableV1::init(unsigned trunkLevels, unsigned crownLevels, unsigned) {
  if (!alloc_index(trunkLevels, crownLevels))
    return;
  for (unsigned i = 0; i < m_levels.size(); ++i)
    std::fill_n(m_levels[i].get(), levelEntries(i, trunkLevels), kNoCell);
}

bool FileIndexTableV1::read(unsigned trunkLevels, unsigned crownLevels) {
  release_index();
  const std::uint64_t size = getIndexSize(trunkLevels, crownLevels);
  // The whole table must be in the file before we take memory for it.
  if (!m_file || trunkLevels == 0 || size == UINT64_MAX || size > bytesLeft(m_file))
    return false;
  if (!alloc_index(trunkLevels, crownLevels))
    return false;
  for (unsigned i = 0; i < m_levels.size(); ++i) {
    // Levels are stored one after another from the root down, with no header or padding between
    // them.
    if (!readAll(m_file, m_levels[i].get(), levelEntries(i, trunkLevels) * 8)) {
      // The container goes on using this stream, so the error and end-of-file marks must not
      // outlive the failed read.
      std::clearerr(m_file);
      release_index();
      return false;
    }
  }
  m_modified = false;
  return true;
}

// Flushing is left to the caller. After a failure m_modified keeps its value, so a changed table
// is still due for writing.
bool FileIndexTableV1::write() {
  if (!m_file)
    return false;
  for (unsigned i = 0; i < m_levels.size(); ++i) {
    const std::size_t bytes = levelEntries(i, m_trunkLevels) * 8;
    if (std::fwrite(m_levels[i].get(), 1, bytes, m_file) != bytes) {
      std::clearerr(m_file);
      return false;
    }
  }
  m_modified = false;
  return true;
}

// The level test comes first because an empty table has m_trunkLevels 0, and the subtraction below
// would wrap.
bool FileIndexTableV1::onGrid(unsigned x, unsigned y, unsigned level) const {
  if (level >= m_levels.size())
    return false;
  const unsigned r = std::min(level, m_trunkLevels - 1);
  return (x >> r) == 0 && (y >> r) == 0;
}

std::uint64_t FileIndexTableV1::index(unsigned x, unsigned y, unsigned level) const {
  // Rows follow each other, each as wide as the level's grid. With 3 trunk levels, cell (3, 2) on
  // level 4 is entry 3 + (2 << 2) = 11.
  return std::uint64_t(x) + (std::uint64_t(y) << std::min(level, m_trunkLevels - 1));
}

void FileIndexTableV1::setOffset(unsigned x, unsigned y, unsigned level, std::uint64_t offset) {
  if (!onGrid(x, y, level))
    return;
  m_levels[level][index(x, y, level)] = offset;
  m_modified = true;
}

std::uint64_t FileIndexTableV1::getOffset(unsigned x, unsigned y, unsigned level) const {
  return onGrid(x, y, level) ? m_levels[level][index(x, y, level)] : kNoCell;
}

bool FileIndexTableV1::hasData(unsigned x, unsigned y, unsigned level) const {
  return getOffset(x, y, level) != kNoCell;
}

// ---------------------------------------------------------------- sparse

void SparseFileIndexTable::init(unsigned trunkLevels, unsigned crownLevels,
                                unsigned subtreeLevels) {
  m_tree.init(subtreeLevels, trunkLevels, crownLevels);
}

bool SparseFileIndexTable::read(unsigned trunkLevels, unsigned crownLevels) {
  std::FILE* file = std::fopen(m_path.c_str(), "rb");
  if (!file)
    return false;
  char magic[8];
  bool ok = std::fread(magic, 1, sizeof magic, file) == sizeof magic &&
            std::memcmp(magic, sparse_index_id, 8) == 0;
  if (ok) {
    file_io io(file);
    // The tree starts at byte 8, right behind the id; write checks that it was stored at the same
    // place.
    ok = m_tree.read(io, 8);
  }
  // file_io does not own the stream, so it has to be closed here whether or not the read worked.
  std::fclose(file);
  // An index without a root cell is still read as it stands: cells below an
  // empty root are real data (trees whose top levels hold nothing).
  return ok && m_tree.trunkLevels() == trunkLevels && m_tree.crownLevels() == crownLevels;
}

bool SparseFileIndexTable::write() {
  m_tree.resetFileStructure();
  m_tree.tighten();
  std::FILE* file = std::fopen(m_path.c_str(), "w+b");
  if (!file)
    return false;
  bool ok = std::fwrite(sparse_index_id, 1, 8, file) == 8;
  if (ok) {
    file_io io(file);
    ok = m_tree.write(io) && m_tree.fileOffset() == 8;
  }
  // The last buffered bytes are written by the close, so its failure means the index is
  // incomplete.
  if (std::fclose(file) != 0)
    ok = false;
  return ok;
}

void SparseFileIndexTable::setOffset(unsigned x, unsigned y, unsigned level,
                                     std::uint64_t offset) {
  m_modified = true;
  m_tree.setData(x, y, level, indexT{offset});
}

std::uint64_t SparseFileIndexTable::getOffset(unsigned x, unsigned y, unsigned level) const {
  return m_tree.getData(x, y, level).offset;
}

bool SparseFileIndexTable::hasData(unsigned x, unsigned y, unsigned level) const {
  return getOffset(x, y, level) != kNoCell;
}
