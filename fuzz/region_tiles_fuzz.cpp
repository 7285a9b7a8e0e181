// A region's ".tiles" asset. Any text reads without harm, and the tiles read
// come back the same through our writer.

#include "FuzzSupport.h"

#include "engine/regions/RegionTiles.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const std::vector<Vector2<int>> tiles = parseRegionTiles(std::string(reinterpret_cast<const char*>(data), size));
  const std::vector<Vector2<int>> again = parseRegionTiles(writeRegionTiles(tiles));
  if (again.size() != tiles.size())
    std::abort();
  for (std::size_t i = 0; i < tiles.size(); ++i)
    if (again[i].x != tiles[i].x || again[i].y != tiles[i].y)
      std::abort();
  return 0;
}
