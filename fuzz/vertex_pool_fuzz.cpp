// Vertex pool files of LOD-mesh datasets ("<prefix><i>.vp": a count, then
// that many float triples), one per cell of the base level, looked up by
// the cells below it.
//
// Input: u8 base level (taken modulo 4: 4^b files are tried, so the level
// bounds the work), then framed files; the prefix is "pool-".

#include "FuzzSupport.h"

#include "engine/terrain/lodmesh/QuadtreeVertexPool.h"

#include <cstdint>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 512 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const unsigned baseLevel = data[0] % 4;
  fuzzsupport::writeFramedFiles(data + 1, size - 1);
  QuadtreeVertexPool pool;
  if (!pool.loadVertexPool(fuzzsupport::scratchFolder() + "/pool-", baseLevel))
    return 0;
  unsigned long sum = 0;
  for (unsigned level = 0; level <= baseLevel + 1; ++level)
    for (unsigned y = 0; y < (1u << level); ++y)
      for (unsigned x = 0; x < (1u << level); ++x)
        if (const QuadtreeVertexPool::Pool* vertices = pool.getVertexPool(x, y, level))
          sum += vertices->size() + pool.hasVertexPool(x, y, level);
  volatile unsigned long sink = sum;
  (void)sink;
  return 0;
}
