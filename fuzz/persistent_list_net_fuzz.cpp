// The server's persistent resource list in its network form. A list that
// reads must write back to the bytes it was read from; a cut one leaves
// the list empty.

#include "FuzzSupport.h"

#include "engine/streaming/cache/PersistentResourceList.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  utils::ByteBuffer buffer = utils::ByteBuffer::copyOf(data, static_cast<unsigned>(size));
  korvaneNet::PersistentResourceList list;
  if (!korvaneNet::deserialize(buffer, list)) {
    if (list.getEntryCount() != 0)
      std::abort();
    return 0;
  }
  const utils::ByteBuffer written = korvaneNet::serialize(list);
  if (written.size() > size || (written.size() && std::memcmp(written.data(), data, written.size()) != 0))
    std::abort();
  return 0;
}
