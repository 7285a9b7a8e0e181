// Packets as they arrive on a connection: the 8-byte header, then id and
// body. The sizes in the header come from the peer, so nothing may be
// allocated for them before the bytes are there; a whole packet must come
// out the same when written again.

#include "FuzzSupport.h"

#include "engine/foundation/threading/ConnectionError.h"
#include "engine/streaming/Packet.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // Several packets back to back, as one read may hold them.
  for (int i = 0; i < 64 && !bytes.empty(); ++i) {
    korvaneNet::Packet packet;
    std::size_t taken = 0;
    try {
      korvaneNet::PacketHeader header;
      header.getFrom(bytes);
      taken = korvaneNet::fromWire(bytes, packet);
    } catch (const korvaneNet::ConnectionError&) {
      return 0;
    }
    if (taken == 0)
      return 0;
    if (korvaneNet::toWire(packet) != bytes.substr(0, taken))
      std::abort();
    korvaneNet::Resource resource;
    packet.toResource(resource);
    bytes.erase(0, taken);
  }
  return 0;
}
