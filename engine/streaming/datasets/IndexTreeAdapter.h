#pragma once
// Which cells of a streamed channel exist and how many crown levels lie
// below them, from the channel's index tree or, where the persistent files
// hold one, its version store. The level-of-detail traversals ask this for
// many nodes every frame.
//
// Read-only: the trees are built while the collection opens and not changed
// afterwards. Lookups do not use the trees' lookup cache, because version
// stores are read by the disk-cache thread at the same time.

#include "engine/geodata/quadtree/SparseQuadtree.h"
#include "engine/geodata/quadtree/VersionStore.h"

#include <cstdint>
#include <memory>

namespace korvaneNet {

// A byte per cell of a streamed channel's index tree: 0 and 0xFF mean no
// data, 1 to 254 data with that many crown levels plus one.
struct index_empty_functor {
  bool operator()(unsigned char value) const { return value == 0 || value == 0xFF; }
};

typedef SparseQuadtree<unsigned char, index_empty_functor, false> IndexTree;

// Exactly one of the two is set.
struct IndexTreeAdapter {
  std::shared_ptr<IndexTree> indexTree;
  std::shared_ptr<VersionStore> versionStore;

  // A version store has the cell when it holds a revision for it; an index
  // tree when the cell's byte is neither 0 nor 0xFF.
  bool hasData(unsigned x, unsigned y, unsigned level) const;
  // A version store answers by level alone: T + C - 1 - level from level
  // T - 1 down to the last level, 0 elsewhere. An index tree's byte is the
  // count plus one; 0 for a cell without data.
  std::uint32_t getCrownLevels(unsigned x, unsigned y, unsigned level) const;
};

} // namespace korvaneNet
