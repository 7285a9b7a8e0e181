#pragma once
// Maps a cell of one channel of a multi-indexed container to the absolute
// offset of its record. Version 1 containers hold a dense table of every
// possible cell inside the container; later versions keep a sparse quadtree
// of offsets in an index file of its own. Neither table locks: the container
// holds its mutex around every call.

#include "engine/geodata/quadtree/SparseQuadtree.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A record offset; all bits set means "no record".
struct indexT {
  std::uint64_t offset;
};

struct index_is_empty {
  bool operator()(const indexT& index) const { return index.offset == UINT64_MAX; }
};

class FileIndexTable {
public:
  static constexpr std::uint64_t kNoCell = UINT64_MAX;

  virtual ~FileIndexTable() = default;
  virtual void init(unsigned trunkLevels, unsigned crownLevels, unsigned subtreeLevels) = 0;
  virtual bool read(unsigned trunkLevels, unsigned crownLevels) = 0;
  virtual bool write() = 0;
  virtual bool wasModified() const = 0;
  virtual void setOffset(unsigned x, unsigned y, unsigned level, std::uint64_t offset) = 0;
  virtual std::uint64_t getOffset(unsigned x, unsigned y, unsigned level) const = 0;
  virtual bool hasData(unsigned x, unsigned y, unsigned level) const = 0;
};

// Dense table over the container's own file, read from and written at the
// file's current position. Cells off the grid of their level have no record.
class FileIndexTableV1 : public FileIndexTable {
public:
  explicit FileIndexTableV1(std::FILE* file) : m_file(file) {}

  void init(unsigned trunkLevels, unsigned crownLevels, unsigned subtreeLevels) override;
  bool read(unsigned trunkLevels, unsigned crownLevels) override;
  bool write() override;
  bool wasModified() const override { return m_modified; }
  void setOffset(unsigned x, unsigned y, unsigned level, std::uint64_t offset) override;
  std::uint64_t getOffset(unsigned x, unsigned y, unsigned level) const override;
  bool hasData(unsigned x, unsigned y, unsigned level) const override;

  void release_index();
  // False (and no table) for a shape whose grid does not fit 32 bits.
  bool alloc_index(unsigned trunkLevels, unsigned crownLevels);
  std::uint64_t getIndexSize() const { return getIndexSize(m_trunkLevels, m_crownLevels); }
  // Stored bytes of a table of this shape; UINT64_MAX when it overflows.
  static std::uint64_t getIndexSize(unsigned trunkLevels, unsigned crownLevels);

private:
  bool onGrid(unsigned x, unsigned y, unsigned level) const;
  std::uint64_t index(unsigned x, unsigned y, unsigned level) const;

  std::FILE* m_file;
  unsigned m_trunkLevels = 0;
  unsigned m_crownLevels = 0;
  std::vector<std::unique_ptr<std::uint64_t[]>> m_levels;
  bool m_modified = false;
};

// Sparse table in a file of its own: "sprs_idx", then the offset tree.
class SparseFileIndexTable : public FileIndexTable {
public:
  using Tree = SparseQuadtree<indexT, index_is_empty, false>;
  static constexpr char sparse_index_id[9] = "sprs_idx";

  explicit SparseFileIndexTable(const char* path) : m_path(path ? path : "") {}

  void init(unsigned trunkLevels, unsigned crownLevels, unsigned subtreeLevels) override;
  bool read(unsigned trunkLevels, unsigned crownLevels) override;
  // Rewrites the whole file, compactly.
  bool write() override;
  bool wasModified() const override { return m_modified; }
  void setOffset(unsigned x, unsigned y, unsigned level, std::uint64_t offset) override;
  std::uint64_t getOffset(unsigned x, unsigned y, unsigned level) const override;
  bool hasData(unsigned x, unsigned y, unsigned level) const override;

  std::uint64_t getIndexSize() const { return 0; }
  const std::string& path() const { return m_path; }
  const Tree& tree() const { return m_tree; }

private:
  std::string m_path;
  Tree m_tree;
  bool m_modified = false;
};
