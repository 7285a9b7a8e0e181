// Dataset containers opened for reading: multi-indexed files (dense index
// tables inside, or sparse index files beside them) and clustered files
// (cells packed into clusters, indexed by a tree in the same file).
//
// Input: framed files (FuzzSupport.h); the container is "c.wb", sparse
// indexes "c_c<N>.idx".

#include "ContainerProbe.h"
#include "FuzzSupport.h"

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
  for (unsigned channel = 0; channel < channels && channel < fuzzsupport::kMaxProbedChannels;
       ++channel) {
    std::unique_ptr<MultiChannelIO> io(MultiChannelIO::createIO(path.c_str(), channel, true));
    if (!io)
      continue;
    if (channel == 0)
      channels = io->channels();
    if (io->isInitialized())
      fuzzsupport::readChannel(*io);
  }
  return 0;
}
