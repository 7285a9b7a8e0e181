// The receive machine of a streaming connection fed a peer's bytes in pieces:
// binary packets, HTTP responses in front of them (client) or requests
// carrying them (server). Byte 0 picks the role and framing, byte 1 the
// piece size.

#include "FuzzSupport.h"

#include "engine/streaming/ConnectionData.h"
#include "engine/foundation/threading/ConnectionError.h"
#include "engine/streaming/SendReceiveThread.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace korvaneNet;

class ServerData : public ConnectionData {
public:
  bool isServer() const override { return true; }
};

class FedThread : public SendReceiveThread {
public:
  FedThread(ConnectionData* data, const std::uint8_t* bytes, std::size_t size, std::size_t piece)
      : SendReceiveThread(-1, data), m_bytes(bytes), m_size(size), m_piece(piece) {}
  bool exhausted() const { return m_offset >= m_size; }

protected:
  bool recv_data(unsigned char* buffer, std::uint64_t length, std::uint64_t& position) override {
    if (position >= length)
      return true;
    const std::size_t n =
        std::min<std::size_t>({m_piece, m_size - m_offset, static_cast<std::size_t>(length - position)});
    std::memcpy(buffer + position, m_bytes + m_offset, n);
    m_offset += n;
    position += n;
    return position >= length;
  }

private:
  const std::uint8_t* m_bytes;
  std::size_t m_size;
  std::size_t m_piece;
  std::size_t m_offset = 0;
};

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  ClientConnectionData client;
  ServerData server;
  ConnectionData* connection = (data[0] & 4) ? static_cast<ConnectionData*>(&server) : &client;
  connection->setHttp(data[0] & 1);
  connection->m_stateless = data[0] & 2;
  FedThread thread(connection, data + 2, size - 2, std::size_t(data[1]) + 1);
  try {
    // Each call takes at least one piece until the input runs out.
    for (std::size_t calls = 0; !thread.exhausted() && calls < size; ++calls)
      thread.continue_recv();
    Packet packet;
    while (thread.receivePacket(packet, 0)) {
    }
  } catch (const ConnectionError&) {
  }
  return 0;
}
