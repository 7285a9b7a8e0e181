// The LOD-mesh bounding-box store: the ".bb" file beside a LOD-mesh
// dataset, "LODMeshBB" and a sparse quadtree of six floats per cell, read
// back cell by cell over the first levels.
//
// Input: the file.

#include "FuzzSupport.h"

#include "engine/terrain/lodmesh/LODMeshBBStore.h"

#include <cstdint>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const std::string path = fuzzsupport::writeScratchFile("mesh.bb", data, size);
  LODMeshBBStore store;
  if (!store.open(path))
    return 0;
  float sum = 0;
  for (unsigned level = 0; level < 5; ++level) {
    const unsigned side = 1u << level;
    // Past the edge of the level as well.
    for (unsigned y = 0; y <= side; ++y)
      for (unsigned x = 0; x <= side; ++x) {
        Vector2<float> minXY, maxXY;
        float minHeight = 0, maxHeight = 0;
        if (store.getMinMax(x, y, level, minXY, minHeight, maxXY, maxHeight))
          sum += minHeight + maxHeight;
      }
  }
  volatile float sink = sum;
  (void)sink;
  return 0;
}
