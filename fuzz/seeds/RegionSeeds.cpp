// Seeds of the region tile list reader: lists from our writer, and the
// separators a hand-written asset may use.

#include "Seeds.h"

#include "engine/regions/RegionTiles.h"

namespace seeds {

void regionTilesSeeds(SeedSet& seeds) {
  seeds.add("region_tiles", "two", writeRegionTiles({Vector2<int>(100, 200), Vector2<int>(140, 240)}));
  std::vector<Vector2<int>> block;
  for (int x = 8600; x < 8610; ++x)
    for (int y = 5700; y < 5705; ++y)
      block.emplace_back(x, y);
  seeds.add("region_tiles", "block", writeRegionTiles(block));
  seeds.add("region_tiles", "spaces", "100-200 140-240\t-3--4");
  seeds.add("region_tiles", "semicolon", "100-200;140-240");
}

} // namespace seeds
