#pragma once
// The HTTP text around streaming packets, as pure functions of their inputs:
// the request a client sends (the whole packet travels base64-encoded in
// the URL), the response header a server puts in front of each packet, and
// the parsers of both. The connection data and its HttpCodec feed them from the
// connection settings and the send and receive states; tests and the loopback
// server use them directly.
// Every rejection is a korvaneNet::ConnectionError with its message and code.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace korvaneNet {
namespace http {

// Codes of the response parser's rejections.
enum ResponseErrorCode {
  NotHttp = 8,
  InvalidRequest = 9,
  ResourceNotAvailable = 10,
  BadGateway = 11,
  UnexpectedResponse = 12,
};
// Every rejection of the server role's request parser and version check.
constexpr int RequestErrorCode = 256;

// Room for the response header and the bytes behind it while it is parsed;
// the receive machine's staging buffer has this size.
constexpr std::size_t StagingBufferSize = 2048;

// Pads the bytes with '+' to a multiple of 3 and encodes them with the
// standard alphabet, so the text never ends in '='.
std::string encodePaddedBase64(const void* data, std::size_t size);

// Standard base64 decoding. False for a length not a multiple of 4 or a
// character outside the alphabet; '=' is accepted only as trailing padding.
bool decodeBase64(const std::string& text, std::string& out);

// "korvaneClient" + dotted version + "(stateless"/"(stateful" + " HTTP)"/" binary)".
std::string protocolVersionString(std::uint32_t version, bool stateless, bool http);

// The start of every request URL; empty without HTTP framing.
std::string protocolPrefix(bool http, bool stateless, const std::string& host,
                           const std::string& collection, const std::string& language);

// The GET request carrying `url`; no body, no other header lines.
std::string requestText(const std::string& url, const std::string& host,
                        const std::string& userAgent);

// The header a server writes in front of a packet of `contentLength` bytes.
std::string responseHeaderText(std::uint64_t contentLength, std::time_t now);

// What a complete, accepted response header said.
struct ResponseHeader {
  std::size_t length = 0; // bytes up to and including the blank line
  bool keepAlive = false;
  bool reconnectAfterTransfer = false;
};

// Parses the response header at the front of `size` unread bytes. False
// when no blank line is there yet: `needed` becomes size + 1. A header that
// has filled `capacity` bytes without ending can never complete and is
// rejected, so the caller does not wait on a full buffer.
bool parseResponseHeader(const char* data, std::size_t size, ResponseHeader& out,
                         std::size_t& needed, std::size_t capacity = StagingBufferSize);

// What a client's request said.
struct Request {
  std::size_t length = 0; // bytes up to and including the blank line
  bool stateless = false; // absolute-form URL with collection and language
  std::string collection;
  std::string language;
  std::string query; // base64 text of the packet
  std::string userAgent;
  bool hasUserAgent = false;
};

// Parses a request at the front of `size` unread bytes; false, with
// `needed` = size + 1, until the blank line has arrived. `stateless` is the
// server connection's flag: an absolute-form URL then names collection,
// language and query; otherwise only its host is skipped. The query may
// contain '/' (base64 does).
bool parseRequest(const char* data, std::size_t size, bool stateless, Request& out,
                  std::size_t& needed, std::size_t capacity = StagingBufferSize);

// Checks a client's user agent against the server connection's flags and
// answers the version it names, first number in the most significant byte.
std::uint32_t parseProtocolVersion(const std::string& userAgent, bool stateless, bool http);

} // namespace http
} // namespace korvaneNet
