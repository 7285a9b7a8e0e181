#pragma once
// Walks the top of a quadtree address space: every cell of the first
// levels, clipped to a corner of each level's grid, and the crown levels
// below, so that lookups reach subtrees and crowns without the walk growing
// with the tree's declared size.

#include <algorithm>
#include <cstdint>

namespace fuzzsupport {

// Calls visit(x, y, level) for levels below min(levels, maxLevels); on
// each, the cells of the grid of min(level, trunkLevels - 1) up to `side`
// per axis.
template <typename Visit>
void forEachCell(unsigned trunkLevels, unsigned levels, unsigned maxLevels, unsigned side,
                 Visit visit) {
  const unsigned last = std::min(levels, maxLevels);
  for (unsigned level = 0; level < last; ++level) {
    const unsigned gridLevel = std::min(level, trunkLevels ? trunkLevels - 1 : 0);
    const std::uint64_t grid = gridLevel < 32 ? std::uint64_t(1) << gridLevel : UINT64_MAX;
    const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(grid, side));
    for (unsigned y = 0; y < n; ++y)
      for (unsigned x = 0; x < n; ++x)
        visit(x, y, level);
    // And one cell off the grid and the far corner of the grid.
    visit(n, 0, level);
    if (grid <= 0xFFFFFFFFu && grid > n)
      visit(unsigned(grid - 1), unsigned(grid - 1), level);
  }
}

} // namespace fuzzsupport
