// Dataset containers opened for appending, given a cell, and closed: the
// writers' side of the containers meeting a file they did not write (a
// damaged header, channel table, index or cluster list), as when a cache
// or a builder reopens an existing file.
//
// Input: framed files as for container_read ("c.wb", "c_c<N>.idx").

#include "FuzzSupport.h"

#include "engine/geodata/quadtree/QuadtreeIO.h"

#include <cstdint>
#include <memory>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::writeFramedFiles(data, size);
  const std::string path = fuzzsupport::scratchFolder() + "/c.wb";
  unsigned channels = 1;
  for (unsigned channel = 0; channel < channels && channel < 4;
       ++channel) {
    std::unique_ptr<MultiChannelIO> io(MultiChannelIO::createIO(path.c_str(), channel, false));
    if (!io)
      continue;
    if (channel == 0)
      channels = io->channels();
    if (!io->isInitialized())
      continue;
    char cell[] = "appended cell";
    io->writeCellData(0, 0, 0, cell, sizeof cell);
    io->writeCellData(1, 1, 1, cell, sizeof cell);
    // Closing stores the header, the index and the open cluster. (Reading
    // while writing is not supported by the clustered format.)
  }
  return 0;
}
