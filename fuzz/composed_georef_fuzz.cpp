// Composed georeferences: a header whose projection names an external
// reference file of 4^Z zone records beside the dataset, each zone with a
// projection (possibly composed again) and grid of its own.
//
// Input: framed files; "header" is the channel's header block (padded with
// zeros), "crown" a byte of crown levels, every other file lies in the
// dataset's folder for the header to name.

#include "FuzzSupport.h"
#include "GeoRefProbe.h"

#include <cstdint>
#include <cstring>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 512 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::clearScratch();
  TerrainQuadtreeHeader header;
  std::memset(static_cast<void*>(&header), 0, sizeof header);
  unsigned crownLevels = 0;
  for (const fuzzsupport::File& file : fuzzsupport::unframe(data, size)) {
    if (file.name == "header")
      std::memcpy(header.data(), file.bytes.data(), std::min(file.bytes.size(), sizeof header));
    else if (file.name == "crown")
      crownLevels = file.bytes.empty() ? 0 : static_cast<unsigned char>(file.bytes[0]);
    else
      fuzzsupport::writeScratchFile(file.name, file.bytes);
  }
  fuzzsupport::probeHeader(header, crownLevels, fuzzsupport::scratchFolder());
  return 0;
}
