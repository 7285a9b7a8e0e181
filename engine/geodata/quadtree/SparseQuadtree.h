#pragma once
// A quadtree of fixed-size elements that stores only the parts holding data.
// The trunk (levels 0 to T - 1) is cut into subtrees of S levels; the last
// subtree on every path also carries the C crown levels, which have the grid
// of level T - 1. The in-memory form is, record for record, the stored form
// ("sprs_QDT" header, subtree records with absolute child offsets).
//
// A non-lazy tree is for one thread at a time: even lookups update its
// one-entry lookup cache. The lazy tree locks its own mutex in hasData, read,
// write and the block-stream operations; callers that use seekSubtree or
// getData on it directly hold getMutex() themselves.

#include "engine/foundation/util/Log.h"
#include "engine/geodata/quadtree/ImplicitQuadtree.h"

#include <map>
#include <mutex>

template <typename T, typename IsEmpty, bool Lazy>
class SparseQuadtree {
public:
  using Block = ImplicitQuadtree<T, IsEmpty>;

  static constexpr char sprs_id[9] = "sprs_QDT";
  static constexpr unsigned kHeaderSize = 20;

  // Bookkeeping of one read from a stream: the shape the records must fit and
  // the byte ranges already taken, so that a damaged or hostile stream can
  // neither make us allocate more than it holds nor send us round in circles.
  class ReadContext {
  public:
    ReadContext(std::uint64_t streamSize, unsigned subtreeLevels, unsigned trunkLevels,
                unsigned crownLevels)
        : m_streamSize(streamSize), m_subtreeLevels(subtreeLevels), m_trunkLevels(trunkLevels),
          m_crownLevels(crownLevels) {}

    // Whether a block of L + E levels whose first level is trunk level
    // `depth` fits the tree, with or without a child table.
    bool fits(unsigned depth, unsigned levels, unsigned extraLevels, bool children) const {
      if (levels == 0 || levels > m_trunkLevels || depth > m_trunkLevels - levels ||
          extraLevels > m_crownLevels)
        return false;
      return !children || (depth + levels < m_trunkLevels && levels <= m_subtreeLevels);
    }
    bool present(std::uint64_t offset, std::uint64_t bytes) const {
      return offset <= m_streamSize && bytes <= m_streamSize - offset;
    }
    // Takes [start, end) for one record; false when it overlaps another.
    bool claim(std::uint64_t start, std::uint64_t end) {
      auto next = m_records.lower_bound(start);
      if (next != m_records.end() && next->first < end)
        return false;
      if (next != m_records.begin() && std::prev(next)->second > start)
        return false;
      m_records.emplace(start, end);
      return true;
    }

  private:
    std::uint64_t m_streamSize;
    unsigned m_subtreeLevels, m_trunkLevels, m_crownLevels;
    std::map<std::uint64_t, std::uint64_t> m_records;
  };

  class subtree {
  public:
    subtree() = default;
    ~subtree() { releaseSubtree(); }
    subtree(const subtree&) = delete;
    subtree& operator=(const subtree&) = delete;

    // Reads this subtree's record and, recursively, its children. A child
    // that cannot be read is dropped; the others are still read.
    bool read_linked(seekable_io& io, std::uint64_t offset);
    bool read_linked(seekable_io& io, std::uint64_t offset, ReadContext& context, unsigned depth);
    // Writes new records at the end of the stream and modified blocks and
    // child tables in place. False on any write error (the error is cleared).
    bool write(seekable_io& io);
    void releaseSubtree();
    // Drops empty child tables and unused trailing levels before a tree is
    // written to a new file.
    void tighten();
    // Forgets where every record of this subtree was stored.
    void resetFileStructure();
    // Block stream of the lazy variant: marker, block, child count, presence bits.
    bool serialize(seekable_io& io) const;
    bool deserialize(seekable_io& io);
    bool deserialize(seekable_io& io, const ReadContext& context, unsigned depth);

    std::uint64_t fileOffset() const { return m_fileOffset; }
    unsigned highestLevel() const { return m_highestLevel; }
    bool hasChildren() const { return m_hasChildren; }
    bool isLoaded() const { return !m_notLoaded; }
    const Block* block() const { return m_block.get(); }
    unsigned levels() const { return m_block ? m_block->levels() : 0; }
    std::uint64_t childSlots() const {
      return m_children ? std::uint64_t(1) << (2 * levels()) : 0;
    }
    const subtree* child(std::uint64_t slot) const {
      return slot < childSlots() ? m_children[slot].get() : nullptr;
    }

  private:
    friend class SparseQuadtree;

    bool writeRecords(seekable_io& io);
    bool readFailed() {
      releaseSubtree();
      return false;
    }
    subtree* makeChild(std::uint64_t slot);

    std::uint64_t m_fileOffset = 0;
    unsigned m_highestLevel = 0;
    bool m_hasChildren = false;
    std::unique_ptr<Block> m_block;
    std::unique_ptr<std::unique_ptr<subtree>[]> m_children;
    bool m_notLoaded = false;
    // Shape of the record as last read or written, so that a record whose
    // shape changed is appended afresh instead of overwriting its neighbours.
    unsigned m_storedLevels = 0;
    unsigned m_storedExtraLevels = 0;
    bool m_storedChildren = false;
  };

  SparseQuadtree() = default;
  ~SparseQuadtree() { releaseRoot(); }
  SparseQuadtree(const SparseQuadtree&) = delete;
  SparseQuadtree& operator=(const SparseQuadtree&) = delete;

  // An empty tree of this shape. A shape whose sizes do not fit 32 bits
  // leaves the tree without a root (every address has no data).
  void init(unsigned subtreeLevels, unsigned trunkLevels, unsigned crownLevels);

  // Reads the tree whose header is at `offset`. Bad magic, a short header or
  // a shape outside the limits change nothing; an unreadable root record
  // leaves the tree empty with the header's counts.
  bool read(seekable_io& io, std::uint64_t offset);

  // Stores the whole tree: header and root at the tree's offset, or appended
  // at the end of the stream when the tree was never stored.
  bool write(seekable_io& io);

  // 0: found (x, y, level now relative to the found subtree's block);
  // 1: no data at this address; 2: the subtree is not loaded yet.
  int seekSubtree(unsigned& x, unsigned& y, unsigned& level, subtree*& found) const;

  void setData(unsigned x, unsigned y, unsigned level, const T& value);
  // The cell's element, or the empty value.
  T getData(unsigned x, unsigned y, unsigned level) const;
  bool hasData(unsigned x, unsigned y, unsigned level) const;
  // The cell's element without the lookup cache, so that several threads
  // may read a tree that nobody changes. 0: found, value set; 1: no data at
  // this address (or its level is not stored); 2: the subtree is not
  // loaded. The value is untouched unless found.
  int peekData(unsigned x, unsigned y, unsigned level, T& value) const;

  bool serializeSubtree(unsigned x, unsigned y, unsigned level, seekable_io& io);
  bool deserializeSubtree(unsigned x, unsigned y, unsigned level, seekable_io& io);

  void tighten();
  void resetFileStructure();
  void release();

  unsigned trunkLevels() const { return m_trunkLevels; }
  unsigned crownLevels() const { return m_crownLevels; }
  unsigned subtreeLevels() const { return m_subtreeLevels; }
  std::uint64_t fileOffset() const { return m_fileOffset; }
  void setFileOffset(std::uint64_t offset) { m_fileOffset = offset; }
  bool isModified() const { return m_modified; }
  const subtree* getRoot() const { return m_root.get(); }
  std::mutex& getMutex() const { return m_mutex; }

  // Whether the address lies on the tree's grid.
  bool validAddress(unsigned x, unsigned y, unsigned level) const;

private:
  struct Location {
    subtree* found = nullptr;
    unsigned x = 0, y = 0, level = 0;
    unsigned depth = 0; // trunk level of the found subtree's first level
  };

  int locate(unsigned x, unsigned y, unsigned level, Location& location) const;
  void clearCache() const { m_cacheValid = false; }
  void releaseRoot() {
    m_root.reset();
    clearCache();
  }
  using Lock = std::unique_lock<std::mutex>;
  Lock lockIfLazy() const { return Lazy ? Lock(m_mutex) : Lock(); }

  bool m_modified = false;
  unsigned m_trunkLevels = 0;
  unsigned m_crownLevels = 0;
  unsigned m_subtreeLevels = 0;
  std::uint64_t m_fileOffset = 0;
  std::unique_ptr<subtree> m_root;

  mutable bool m_cacheValid = false;
  mutable unsigned m_cacheX = 0, m_cacheY = 0, m_cacheLevel = 0;
  mutable Location m_cache;

  mutable std::mutex m_mutex;
};

#include "engine/geodata/quadtree/SparseQuadtreeImpl.h"
