// The 16384-byte header block of every dataset channel and the
// georeferences built from it: domain, georeference factory (one of each
// projection kind; a composed one finds no reference file here), raster
// georeference and coordinate transform.
//
// Input: the block (shorter inputs are padded with zeros), then optionally
// one byte of crown levels.

#include "FuzzSupport.h"
#include "GeoRefProbe.h"

#include <cstdint>
#include <cstring>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
// One header block and the crown level byte.
constexpr std::size_t kMaxInput = 16384 + 1;
static_assert(kMaxInput == TerrainQuadtreeHeader::BLOCK_SIZE + 1, "a header block is no longer 16 KiB");

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::clearScratch();
  TerrainQuadtreeHeader header;
  std::memset(static_cast<void*>(&header), 0, sizeof header);
  std::memcpy(header.data(), data, std::min<std::size_t>(size, sizeof header));
  const unsigned crownLevels = size > sizeof header ? data[sizeof header] : 0;
  fuzzsupport::probeHeader(header, crownLevels, fuzzsupport::scratchFolder());
  return 0;
}
