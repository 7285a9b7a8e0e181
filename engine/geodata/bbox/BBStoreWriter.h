#pragma once
// Writes ".bb" files that BBStore reads: the plain "sparseBB" tree of
// (min, max) pairs, or the "compV1BB" tree of one code byte per cell whose
// decoded range always contains the cell's true range. Used by the dataset
// builder and by tests.

#include "engine/geodata/bbox/BBStore.h"

#include <map>
#include <string>
#include <tuple>

class BBStoreWriter {
public:
  // The shape of the geometry channel the file goes with.
  BBStoreWriter(unsigned trunkLevels, unsigned crownLevels, unsigned subtreeLevels = 6);

  // False for an address off the tree or a range with min > max.
  bool set(unsigned x, unsigned y, unsigned level, float min, float max);
  std::size_t size() const { return m_cells.size(); }

  bool writeSparse(const std::string& path) const;
  // `step` is the height quantum in metres (greater than 0). A cell whose
  // parent has no range cannot be coded and is left out with a warning.
  bool writeCompressed(const std::string& path, float step) const;

private:
  // Ordered by level first, so parents come before their children.
  using Key = std::tuple<unsigned, unsigned, unsigned>; // level, y, x

  unsigned m_trunkLevels;
  unsigned m_crownLevels;
  unsigned m_subtreeLevels;
  std::map<Key, min_max_t> m_cells;
};
