// Streaming protocol bytes: HTTP requests and responses around packets, and
// binary packet streams, made by the protocol's own writers.

#include "Seeds.h"

#include "engine/streaming/HttpFraming.h"
#include "engine/streaming/Packet.h"

namespace seeds {

void streamFramingSeeds(SeedSet& seeds) {
  using namespace korvaneNet;
  const std::string request = toWire(Packet::makeResourceRequest("cell_request", "12 7 5 geometry"));
  const std::string answer = toWire(Packet::makeResource("cell_request", "12 7 5 geometry", 3, "blob"));
  // Packet bytes are binary, so base64 turns them into text that can stand in a request line.
  const std::string b64 = http::encodePaddedBase64(request.data(), request.size());
  // The two requests carry the same packet. They differ in the path before it and in the first
  // flag of the version string, true for stateless and false for stateful.
  const std::string stateless =
      http::requestText("http://h/c/de/" + b64, "h", http::protocolVersionString(0x01010101, true, true));
  const std::string stateful =
      http::requestText("/" + b64, "h", http::protocolVersionString(0x01010101, false, true));
  // This header is given the body size, so several responses can follow one another. The closing
  // form states no length: its body ends with the connection, so it is sent only once.
  const std::string response = http::responseHeaderText(answer.size(), 1000000000) + answer;
  const std::string closing = "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n" + answer;

  // http_framing: flag byte (1 stateless, 2 HTTP), then the text.
  seeds.add("http_framing", "stateless_request", std::string(1, '\3') + stateless);
  seeds.add("http_framing", "stateful_request", std::string(1, '\2') + stateful);
  seeds.add("http_framing", "response", std::string(1, '\3') + response);
  seeds.add("http_framing", "not_found", std::string(1, '\3') + "HTTP/1.1 404 Not Found\r\n\r\n");

  // stream_receive: flag byte (1 HTTP, 2 stateless, 4 server), piece size - 1.
  seeds.add("stream_receive", "binary", std::string("\0\x10", 2) + answer + answer);
  seeds.add("stream_receive", "binary_bytewise", std::string("\0\0", 2) + answer + request);
  seeds.add("stream_receive", "http_response", std::string("\x03\x40", 2) + response + response);
  seeds.add("stream_receive", "http_close", std::string("\x03\x07", 2) + closing);
  // Flags 7 are 1 + 2 + 4, and 0xff gives the largest piece, 256 bytes.
  seeds.add("stream_receive", "server_stateless", std::string("\x07\xff", 2) + stateless + stateless);
  seeds.add("stream_receive", "server_binary", std::string("\x07\x20", 2) + request + request);
}

} // namespace seeds
