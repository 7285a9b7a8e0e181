/*
 * Moves packets in and out of HTTP text for one connection and leaves the text rules to the
 * functions in korvaneNet::http. On the sending side a packet becomes either the URL of a GET
 * request or the body behind a response header. On the receiving side a parser looks at the bytes
 * between consumed and filled; while the header is incomplete nothing is consumed and needed says
 * how many bytes must be there. Once it is complete, consumed moves on and connection settings are
 * updated from what the header said.
 */
#include "engine/streaming/HttpCodec.h"

#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/Log.h"
#include "engine/streaming/HttpFraming.h"

#include <cstring>
#include <ctime>

namespace korvaneNet {

std::string HttpCodec::getURL(SendState& state) const {
  const Packet& packet = state.packet;
  // The order is base header, id, payloads, because decodeHttpRequest() splits the decoded bytes
  // again by the lengths in that header. Those lengths also let it ignore the '+' padding the
  // encoder may append.
  std::string bytes = state.header.toBytes();
  bytes += packet.id;
  const std::uint32_t count = packet.getPayloadCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    LOG_INFO(100, "SendState::PrepareHTTPHeader: faking GET. Adding payload " << (i + 1) << "/"
                                                                              << count);
    const utils::ByteBuffer& payload = packet.getPayload(i);
    bytes.append(reinterpret_cast<const char*>(payload.data()), payload.size());
  }
  const std::string text = http::encodePaddedBase64(bytes.data(), bytes.size());
  LOG_INFO(100, "OriginalMessage: " << bytes << "  base64encoded: " << text);
  return m_connection->getProtocolPrefix() + "/" + text;
}

void HttpCodec::encodeRequest(SendState& state) const {
  state.httpHeader =
      http::requestText(getURL(state), m_connection->m_serverHost,
                                       m_connection->getProtocolVersionString());
}

bool HttpCodec::decodeHttpHeader(ReceiveState& state) const {
  const char* unread = reinterpret_cast<const char*>(state.buffer.data()) + state.consumed;
  const std::size_t size = state.filled - state.consumed;
  http::ResponseHeader header;
  std::size_t needed = 0;
  if (!http::parseResponseHeader(unread, size, header, needed, state.buffer.size())) {
    state.needed = needed;
    return false;
  }
  m_connection->m_keepAlive = header.keepAlive;
  m_connection->m_reconnectAfterTransfer = header.reconnectAfterTransfer;
  state.consumed += header.length;
  return true;
}

void HttpCodec::encodeResource(SendState& state) const {
  // To the client the whole packet is the HTTP body, so the length counts base header, id and
  // packet bytes, but not the HTTP header itself.
  const std::uint64_t length =
      std::uint64_t(PacketHeader::SIZE) + state.header.id_length + state.header.packet_length;
  state.httpHeader = http::responseHeaderText(length, std::time(nullptr));
}

bool HttpCodec::decodeHttpRequest(ReceiveState& state) const {
  char* unread = reinterpret_cast<char*>(state.buffer.data()) + state.consumed;
  const std::size_t size = state.filled - state.consumed;
  http::Request request;
  std::size_t needed = 0;
  if (!http::parseRequest(unread, size, m_connection->m_stateless, request, needed,
                          state.buffer.size())) {
    state.needed = needed;
    return false;
  }
  if (request.stateless) {
    m_connection->m_collectionId = request.collection;
    m_connection->setLanguageName(request.language);
  }
  if (request.hasUserAgent)
    m_connection->getProtocolVersion(request.userAgent);
  if (request.query.size() % 4 != 0)
    throw ConnectionError("query is not a correct base64 string (length%4)",
                          http::RequestErrorCode);
  std::string bytes;
  if (!http::decodeBase64(request.query, bytes))
    throw ConnectionError("query is not a correct base64 string", http::RequestErrorCode);
  bool valid = false;
  // A parse that throws and one that answers false end in the same ConnectionError below.
  try {
    valid = state.header.getFrom(bytes);
  } catch (const std::exception&) {
    valid = false;
  }
  if (!valid)
    throw ConnectionError("Invalid packet base header!", http::RequestErrorCode);
  // Padding can make the decoded bytes longer than the packet, so only a shorter result is
  // rejected.
  const std::size_t rest = std::size_t(state.header.id_length) + state.header.packet_length;
  if (bytes.size() < PacketHeader::SIZE + rest)
    throw ConnectionError("query is shorter than its packet", http::RequestErrorCode);
  // The decoded id and body take the place of the request text, so the
  // machine reads them like a binary packet. They are shorter than the
  // base64 text they came from.
  state.consumed += request.length - rest;
  // With a request of 200 bytes and rest = 30, consumed advances by 170 and the copy fills offsets
  // 170 to 199, ending exactly where the request ended. Bytes buffered behind the request stay
  // untouched.
  std::memcpy(state.buffer.data() + state.consumed, bytes.data() + PacketHeader::SIZE, rest);
  return true;
}

} // namespace korvaneNet
