#pragma once
// The height range of every cell of a terrain dataset, read from its ".bb"
// file. Two formats: "sparseBB", a tree of (min, max) pairs, and "compV1BB",
// one code byte per cell that narrows the parent's range by two nibbles.
// Compressed ranges are decoded on demand and kept. A compressed store can
// also be opened lazily: a loader thread delivers one subtree at a time.
//
// One thread uses a store (the one that opened it, then the render thread);
// the loader's thread only touches the compressed tree, under its mutex.

#include "engine/foundation/util/ByteBuffer.h"
#include "engine/geodata/quadtree/LazySparseQuadtreeIO.h"
#include "engine/geodata/quadtree/SparseQuadtree.h"

#include <cstdint>
#include <cstdio>
#include <memory>

struct min_max_t {
  float min;
  float max;
};
static_assert(sizeof(min_max_t) == 8, "min_max_t is stored as two float32");

// Empty: both words have all bits set.
struct bb_is_empty {
  bool operator()(const min_max_t& value) const { return quadtree::allBitsSet(value); }
};

class BBStore {
public:
  using MinMaxTree = SparseQuadtree<min_max_t, bb_is_empty, false>;
  using CompressedTree =
      SparseQuadtree<unsigned char, default_is_empty_functor<unsigned char>, true>;

  static constexpr char SPARSE_MAGIC[9] = "sparseBB";
  static constexpr char COMPRESSED_MAGIC[9] = "compV1BB";
  // Quantisation values a store may have; more would need more than 32 bits
  // in the nibble arithmetic and no terrain has them.
  static constexpr std::int64_t MAX_BINS = std::int64_t(1) << 26;

  struct CompressedTreeData {
    CompressedTree tree;
    float min = 0;
    float max = 0;
    float step = 0;
    std::int32_t bins = 0;

    // Whether the parameters can decode anything: a positive finite step,
    // finite bounds in order and a bin count that matches them.
    bool valid() const;
  };

  BBStore();
  ~BBStore();
  BBStore(const BBStore&) = delete;
  BBStore& operator=(const BBStore&) = delete;

  // Reads a whole file of either format; false for an unreadable file, a
  // short header, an unknown magic or a damaged tree.
  bool open(const char* path);
  // The compressed format from `offset`, just behind the magic.
  bool init_from_compressed(std::FILE* file, unsigned long long offset);
  // Opens the compressed format through a loader thread and waits for the
  // root block. Always true; an unreadable file leaves a store of 0 levels.
  bool openLazy(const char* path);
  // The loader's callback: one subtree's block (with the root's prefix for
  // the cell (0, 0, 0)).
  void receiveLazyData(unsigned x, unsigned y, unsigned level, const utils::ByteBuffer& data);

  // The cell's height range; false with (0, 0) when the cell has none.
  bool getMinMax(unsigned x, unsigned y, unsigned level, float& min, float& max) const;
  // Decodes one cell's range (after its ancestors) into the min/max tree.
  bool uncompress_node_selective(unsigned x, unsigned y, unsigned level) const;
  // Whether the cell's data is present; starts loading it when it is not.
  bool metaDataCompleted(unsigned x, unsigned y, unsigned level);

  CompressedTreeData& getCompressedTreeData() { return m_compressed; }
  CompressedTree& getCompressedBBTree() { return m_compressed.tree; }

  unsigned trunkLevels() const { return m_minMax.trunkLevels(); }
  unsigned crownLevels() const { return m_minMax.crownLevels(); }
  bool isLazy() const { return m_lazyIO != nullptr; }

private:
  mutable MinMaxTree m_minMax;
  CompressedTreeData m_compressed;
  std::unique_ptr<LazySparseQuadtreeIO> m_lazyIO;
};

namespace bbcodec {

// The quantisation window of a cell whose parent has the range (pmin, pmax):
// `lo` steps above the store's min, `hi` steps below its max, `n` values in
// between. False when the parent's range does not fit the store.
struct Window {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  std::int64_t n = 0;
};
bool rootWindow(const BBStore::CompressedTreeData& q, Window& window);
bool childWindow(const BBStore::CompressedTreeData& q, float pmin, float pmax, Window& window);
// The range a code byte gives inside a window.
void decode(const BBStore::CompressedTreeData& q, const Window& window, unsigned char code,
            float& min, float& max);

} // namespace bbcodec
