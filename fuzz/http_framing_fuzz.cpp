// The HTTP text of the streaming protocol as it arrives from a peer: response
// headers (client side), requests with their base64 packet and user agents
// (server side). The first byte picks the connection flags.

#include "FuzzSupport.h"

#include "engine/foundation/threading/ConnectionError.h"
#include "engine/streaming/HttpFraming.h"
#include "engine/streaming/Packet.h"

#include <cstdint>
#include <string>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const bool stateless = data[0] & 1;
  const bool http = data[0] & 2;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;
  using namespace korvaneNet;
  try {
    http::ResponseHeader header;
    std::size_t needed = 0;
    if (http::parseResponseHeader(text, length, header, needed, length + 1) &&
        header.length > length)
      __builtin_trap();
  } catch (const ConnectionError&) {
  }
  try {
    http::Request request;
    std::size_t needed = 0;
    if (http::parseRequest(text, length, stateless, request, needed, length + 1)) {
      if (request.length > length)
        __builtin_trap();
      if (request.hasUserAgent)
        http::parseProtocolVersion(request.userAgent, stateless, http);
      std::string bytes;
      if (http::decodeBase64(request.query, bytes)) {
        Packet packet;
        fromWire(bytes, packet);
      }
    }
  } catch (const ConnectionError&) {
  }
  return 0;
}
