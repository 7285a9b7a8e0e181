// Link files (".tlk"): plain INI naming a source dataset, its trunk levels
// and numbered destination and priority lists.

#include "FuzzSupport.h"

#include "engine/geodata/datasets/LinkFile.h"

#include <cstdint>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::clearScratch();
  // Read directly rather than through the registry, which remembers every
  // path it has read for the life of the process.
  korvane::LinkFile file(fuzzsupport::writeScratchFile("link.tlk", data, size));
  if (!file.load())
    return 0;
  file.sourceDataset();
  file.sourceTrunkLevels();
  unsigned long sum = 0;
  for (std::size_t i = 0; i < file.destinationDatasets().size(); ++i)
    sum += file.destinationDatasets()[i].size() + static_cast<unsigned>(file.priorities().at(i));
  volatile unsigned long sink = sum;
  (void)sink;
  return 0;
}
