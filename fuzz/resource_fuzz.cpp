// The payload of a "res" answer: type, item, revision, then the data, and
// the identifier the disk cache derives from type and item.

#include "FuzzSupport.h"

#include "engine/streaming/Packet.h"
#include "engine/streaming/ResourceIdentifier.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  korvaneNet::Packet packet("res");
  packet.appendPayload(utils::ByteBuffer::copyOf(data, static_cast<unsigned>(size)));
  korvaneNet::Resource resource;
  if (!packet.toResource(resource))
    return 0;
  if (resource.offset > resource.data.size() || !resource.data.sharesWith(packet.getPayload(0)))
    std::abort();
  const korvaneNet::ResourceIdentifier id =
      korvaneNet::ResourceIdentifier::fromType(resource.type, resource.item);
  if (id.isNull())
    return 0;
  // Whatever gets an identifier must survive the cache index's binary form.
  std::stringstream stored;
  id.toBinary(stored);
  korvaneNet::ResourceIdentifier back;
  back.fromBinary(stored);
  if (back.getIdentifier() != id.getIdentifier() || back.getPath() != id.getPath())
    std::abort();
  return 0;
}
