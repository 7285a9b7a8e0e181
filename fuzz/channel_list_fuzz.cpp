// The channel-list payload: a count of at most 64 entries of name, trunk
// and crown levels. A refused payload leaves nothing half-appended.

#include "FuzzSupport.h"

#include "engine/streaming/ChannelNameMapping.h"

#include <cstdint>
#include <cstdlib>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  utils::ByteBuffer buffer = utils::ByteBuffer::copyOf(data, static_cast<unsigned>(size));
  korvaneNet::ChannelList list;
  const bool ok = korvaneNet::deserialize(buffer, list);
  if (list.names.size() != list.levels.size() || list.names.size() > 64 || (!ok && !list.names.empty()))
    std::abort();
  return 0;
}
