// Received resource data on its way to a handler: descrambling and the
// "Zip" framing, as the delivery flags in the first byte ask for.

#include "FuzzSupport.h"

#include "engine/foundation/util/NdCrypt.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/NetBase.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

class SizeCheck : public korvaneNet::ResourceHandler {
public:
  SizeCheck() : ResourceHandler("cell_request", "") {}
  bool supportsItem(const std::string&) const override { return true; }
  bool handleResource(std::string, std::string, const utils::ByteBuffer& data,
                      unsigned) override {
    delivered = data.size();
    return true;
  }
  std::uint32_t delivered = 0;
};

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  ndCrypt::enableEncryption();
  const korvaneNet::ResourceFlags flags = data[0] & 3;
  const utils::ByteBuffer payload =
      utils::ByteBuffer::copyOf(data + 1, static_cast<unsigned>(size - 1));

  korvaneNet::NetBase base(new korvaneNet::ClientConnectionData());
  auto handler = std::make_shared<SizeCheck>();
  base.registerResourceHandler(handler);
  try {
    if (!base.deliverResource("cell_request", "1 2 3 geometry", flags, payload, 0))
      std::abort();
  } catch (const std::runtime_error&) {
    return 0; // a broken stream or a size it cannot reach
  }
  // Plain data keeps its size; inflated data has exactly its declared size.
  utils::ByteBuffer plain = korvaneNet::NetBase::resourceAfterReceive(payload, flags & 1, true);
  const unsigned char* p = plain.data();
  const bool zipped = (flags & 2) && plain.size() > 8 && p[0] == 0x70 && p[1] == 0x69 &&
                      p[2] == 0x5A && p[3] == 0xFF;
  const std::uint32_t expected =
      zipped ? std::uint32_t(p[4]) | std::uint32_t(p[5]) << 8 | std::uint32_t(p[6]) << 16 |
                   std::uint32_t(p[7]) << 24
             : plain.size();
  if (handler->delivered != expected)
    std::abort();
  return 0;
}
