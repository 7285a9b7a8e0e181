// Version files of streamed channels: "QVERSION" and a sparse tree of
// 16-bit revisions, read, looked up and written back.

#include "FuzzSupport.h"
#include "QuadtreeProbe.h"

#include "engine/geodata/quadtree/VersionStore.h"

#include <cstdint>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 512 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::clearScratch();
  const std::string path = fuzzsupport::writeScratchFile("channel.qv", data, size);
  VersionStore store;
  if (!store.readNoThrow(path))
    return 0;
  const auto tree = store.getQuadtree();
  fuzzsupport::forEachCell(tree->trunkLevels(), tree->trunkLevels() + tree->crownLevels(), 10, 8,
                           [&](unsigned x, unsigned y, unsigned level) {
                             tree->getData(x, y, level);
                           });
  store.write(fuzzsupport::scratchFolder() + "/again.qv");
  return 0;
}
