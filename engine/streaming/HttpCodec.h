#pragma once
// Writes and reads the HTTP text around packets for one connection: a client
// writes requests and reads responses, a server the other way round. The
// connection data makes and deletes it with its HTTP flag.

#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/StreamStates.h"

#include <string>

namespace korvaneNet {

class HttpCodec {
public:
  explicit HttpCodec(ConnectionData* connection) : m_connection(connection) {}
  HttpCodec(const HttpCodec&) = delete;
  HttpCodec& operator=(const HttpCodec&) = delete;

  ConnectionData* connection() const { return m_connection; }

  // Prefix + "/" + the base64 text of the packet being sent.
  std::string getURL(SendState& state) const;
  // The GET request carrying the packet, into state.httpHeader.
  void encodeRequest(SendState& state) const;
  // Consumes a complete, accepted response header from the unread bytes;
  // false (needed = unread + 1) until it has arrived.
  bool decodeHttpHeader(ReceiveState& state) const;

  // Server role: the response header in front of the packet being sent.
  void encodeResource(SendState& state) const;
  // Server role: consumes a request and leaves its packet's id and body in
  // the state, ready for ReadID; false until the request has arrived.
  bool decodeHttpRequest(ReceiveState& state) const;

private:
  ConnectionData* m_connection;
};

} // namespace korvaneNet
