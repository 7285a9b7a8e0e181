/*
 * Builds and parses the text that carries packets over HTTP, without keeping any state between
 * calls. A client's packet is encoded into a URL, wrapped by requestText() and taken apart again
 * by parseRequest() and decodeBase64(); a server's answer goes through responseHeaderText() and
 * parseResponseHeader(). Both parsers first look for the blank line, report size + 1 as needed
 * while it is missing, and write their result only after the checks have passed. Malformed input
 * ends in a ConnectionError, except in decodeBase64(), which answers false.
 * protocolVersionString() and parseProtocolVersion() are a matching pair: a change to one format
 * needs the same change in the other.
 */
#include "engine/streaming/HttpFraming.h"

#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/Log.h"

#include <cstring>
#include <sstream>

namespace korvaneNet {
namespace http {

namespace {

const char* const kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet: the position of c in that string, or -1 for a character outside it. '='
// also gives -1, so padding has to be handled before this is called.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

const char kBlankLine[] = "\r\n\r\n";

// Offset just behind the first blank line, or 0 when there is none.
std::size_t headerEnd(const char* data, std::size_t size) {
  // 0 is free to mean "not found", since a blank line at the very front already gives 4.
  if (size < 4)
    return 0;
  for (std::size_t i = 0; i + 4 <= size; ++i)
    if (std::memcmp(data + i, kBlankLine, 4) == 0)
      return i + 4;
  return 0;
}

bool contains(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

// Throws on each call, so the code behind a failed check in the parsers does not run, although no
// return follows the call.
void requestError(const std::string& message) { throw ConnectionError(message, RequestErrorCode); }

// The value of one header line ("Name: value" CR LF) in the header text.
bool headerValue(const std::string& header, const std::string& name, std::string& value) {
  // The leading CR LF ties the name to the start of a line, so the same words inside the URL or
  // another header's value do not match. The comparison is case-sensitive, and name has to include
  // the colon and blank because the value starts right behind it.
  std::size_t pos = header.find("\r\n" + name);
  if (pos == std::string::npos)
    return false;
  pos += 2 + name.size();
  const std::size_t end = header.find("\r\n", pos);
  value = header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  return true;
}

} // namespace

std::string encodePaddedBase64(const void* data, std::size_t size) {
  // Four input bytes are padded to six and give eight characters; decoding returns six bytes, the
  // last two being '+'. The padding cannot be told from data, so the reader must know the real
  // length, as decodeHttpRequest() does from the packet header. Empty input gives empty text.
  std::string bytes(static_cast<const char*>(data), size);
  while (bytes.size() % 3 != 0)
    bytes.push_back('+');
  std::string text;
  text.reserve(bytes.size() / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t group = (std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16) |
                                (std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                                std::uint32_t(static_cast<unsigned char>(bytes[i + 2]));
    text.push_back(kAlphabet[(group >> 18) & 63]);
    text.push_back(kAlphabet[(group >> 12) & 63]);
    text.push_back(kAlphabet[(group >> 6) & 63]);
    text.push_back(kAlphabet[group & 63]);
  }
  return text;
}

// Decodes groups of four characters into three bytes, fewer in a padded last group. Empty text
// succeeds with empty output. After a false return, out may still hold the groups decoded before
// the bad one, so callers must not use it.
bool decodeBase64(const std::string& text, std::string& out) {
  out.clear();
  if (text.size() % 4 != 0)
    return false;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int values[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only in the last two places of the last group. "QQ==" gives the values 16,
      // 16, 0, 0, so group is 0x410000 and the single byte 0x41 is written; the two bytes made
      // from padding are dropped.
      if (c == '=' && last && k >= 2) {
        values[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0)
        return false; // data after padding
      values[k] = base64Value(c);
      if (values[k] < 0)
        return false;
    }
    const std::uint32_t group = (std::uint32_t(values[0]) << 18) | (std::uint32_t(values[1]) << 12) |
                                (std::uint32_t(values[2]) << 6) | std::uint32_t(values[3]);
    out.push_back(static_cast<char>((group >> 16) & 0xff));
    if (padding < 2)
      out.push_back(static_cast<char>((group >> 8) & 0xff));
    if (padding < 1)
      out.push_back(static_cast<char>(group & 0xff));
  }
  return true;
}

std::string protocolVersionString(std::uint32_t version, bool stateless, bool http) {
  std::ostringstream text;
  text << "korvaneClient" << ((version >> 24) & 0xff) << '.' << ((version >> 16) & 0xff) << '.'
       << ((version >> 8) & 0xff) << '.' << (version & 0xff);
  text << (stateless ? "(stateless" : "(stateful");
  text << (http ? " HTTP)" : " binary)");
  return text.str();
}

std::string protocolPrefix(bool http, bool stateless, const std::string& host,
                           const std::string& collection, const std::string& language) {
  if (!http)
    return std::string();
  // No trailing slash: HttpCodec::getURL() adds the one in front of the query. parseRequest()
  // finds collection and language by counting slashes, so neither may contain one.
  if (stateless)
    return "http://" + host + "/" + collection + "/" + language;
  return "http://" + host;
}

std::string requestText(const std::string& url, const std::string& host,
                        const std::string& userAgent) {
  return "GET " + url + " HTTP/1.1\r\n" + "Host: " + host + "\r\n" + "User-Agent: " + userAgent +
         "\r\n\r\n";
}

std::string responseHeaderText(std::uint64_t contentLength, std::time_t now) {
  std::tm utc{};
  gmtime_r(&now, &utc);
  char date[64];
  // The C locale's names are the English ones HTTP dates need.
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  std::ostringstream text;
  text << "HTTP/1.1 200 OK\r\n"
       << "Server: korvaneHTTPServer/0.1.0.0 (Unix)\r\n"
       << "Content-Type: application/octet-stream\r\n"
       << "Date: " << date << "\r\n"
       << "Connection: keep-alive\r\n"
       << "Cache-Control: no-cache,no-store\r\n"
       << "Content-Length: " << contentLength << "\r\n"
       << "\r\n";
  return text.str();
}

bool parseResponseHeader(const char* data, std::size_t size, ResponseHeader& out,
                         std::size_t& needed, std::size_t capacity) {
  const std::size_t end = headerEnd(data, size);
  if (end == 0) {
    if (size >= capacity) {
      // More bytes cannot arrive into a full staging buffer.
      LOG_ERROR("HTTP response header does not fit into " << capacity << " bytes");
      throw ConnectionError("HTTP response header too long", UnexpectedResponse);
    }
    needed = size + 1;
    return false;
  }
  const std::string text(data, size);
  // Text shorter than eight characters fails this comparison too, which keeps the substr(8, 4)
  // below within range.
  if (text.compare(0, 8, "HTTP/1.1") != 0 && text.compare(0, 8, "HTTP/1.0") != 0) {
    LOG_ERROR("invalid header in what should be a HTTP message: " << text.substr(0, 16));
    throw ConnectionError("message did not start with HTTP", NotHttp);
  }
  const std::string status = text.substr(8, 4);
  if (status == " 400") {
    LOG_ERROR("Invalid request, maybe wrong or unavailable server");
    throw ConnectionError("Invalid request", InvalidRequest);
  }
  if (status == " 404") {
    LOG_ERROR("Unavailable resource. Server returned 404" << text.substr(0, 16));
    throw ConnectionError("resource not available", ResourceNotAvailable);
  }
  if (status == " 504") {
    LOG_ERROR("Bad Gateway. Server returned 504" << text);
    throw ConnectionError("504 Bad Gateway", BadGateway);
  }
  // Including the CR makes the reason phrase match exactly "OK"; other success codes and longer
  // phrases are rejected.
  if (text.compare(8, 8, " 200 OK\r") != 0) {
    LOG_ERROR("non-conforming HTTP-response");
    LOG_INFO(0, "non-conforming HTTP-response: \n" << text);
    throw ConnectionError("unexpected HTTP response", UnexpectedResponse);
  }
  // The searches cover everything buffered, body bytes included.
  if (text.compare(0, 8, "HTTP/1.1") == 0) {
    const bool close = contains(text, "Connection: close");
    out.keepAlive = !close;
    out.reconnectAfterTransfer = close;
  } else {
    out.keepAlive = false;
    out.reconnectAfterTransfer = !contains(text, "Connection: keep-alive");
  }
  out.length = end;
  return true;
}

bool parseRequest(const char* data, std::size_t size, bool stateless, Request& out,
                  std::size_t& needed, std::size_t capacity) {
  const std::size_t end = headerEnd(data, size);
  if (end == 0) {
    if (size >= capacity)
      requestError("HTTP request header too long");
    needed = size + 1;
    return false;
  }
  const std::string header(data, end);
  if (header.compare(0, 4, "GET ") != 0)
    requestError("Request did not start with \"GET \"");
  const std::size_t lineEnd = header.find("\r\n");
  const std::string line = header.substr(0, lineEnd);
  // Searching from the back takes the last match on the line as the version. A position below 4
  // means there is no URL between the method and the version: in "GET HTTP/1.1" the match is at 3,
  // and the substr length below would wrap around.
  const std::size_t versionPos = line.rfind(" HTTP/1.");
  if (versionPos == std::string::npos || versionPos < 4)
    requestError("expected HTTP version string HTTP/1.[01] not found");
  std::string url = line.substr(4, versionPos - 4);

  // Filled locally and copied to out at the end, so a rejected request leaves the caller's object
  // unchanged.
  Request request;
  request.length = end;
  const std::string scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) == 0) {
    const std::size_t pathStart = url.find('/', scheme.size());
    const std::string path =
        pathStart == std::string::npos ? std::string() : url.substr(pathStart);
    if (stateless) {
      // "/collection/language/query"; the query is everything after the
      // second segment.
      const std::size_t second = path.size() > 1 ? path.find('/', 1) : std::string::npos;
      const std::size_t third =
          second == std::string::npos ? std::string::npos : path.find('/', second + 1);
      if (path.empty() || third == std::string::npos || second == 1 || third == second + 1 ||
          third + 1 >= path.size())
        requestError("parsing HTTP command: invalid number of slashes prefixed to the query");
      request.stateless = true;
      request.collection = path.substr(1, second - 1);
      request.language = path.substr(second + 1, third - second - 1);
      request.query = path.substr(third + 1);
    } else {
      url = path;
    }
  }
  // Also reached on a stateless connection when the URL has no scheme. The request then keeps
  // stateless false, and decodeHttpRequest() leaves collection and language of the connection as
  // they are.
  if (!request.stateless) {
    if (url.empty() || url[0] != '/')
      requestError("Required slash not found in GET query");
    request.query = url.substr(1);
  }
  request.hasUserAgent = headerValue(header, "User-Agent: ", request.userAgent);
  out = request;
  return true;
}

std::uint32_t parseProtocolVersion(const std::string& userAgent, bool stateless, bool http) {
  const std::string prefix = "korvaneClient";
  if (userAgent.compare(0, prefix.size(), prefix) != 0)
    requestError("User-Agent string does not start with \"korvaneClient\": " + userAgent);
  std::size_t pos = prefix.size();
  std::uint32_t version = 0;
  for (int k = 0; k < 4; ++k) {
    if (k > 0) {
      if (pos >= userAgent.size() || userAgent[pos] != '.')
        requestError("Version number not encoded as expected: " + userAgent);
      ++pos;
    }
    std::size_t digits = 0;
    unsigned value = 0;
    // The limit of four digits keeps value at 9999 or less, so it cannot overflow before the check
    // against 255.
    while (pos < userAgent.size() && userAgent[pos] >= '0' && userAgent[pos] <= '9' && digits < 4) {
      value = value * 10 + unsigned(userAgent[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || value > 255)
      requestError("Version number not encoded as expected: " + userAgent);
    version = (version << 8) | value;
  }
  // The suffix words are separated by blanks: "(stateless HTTP)".
  auto nextWord = [&](std::string& word) {
    while (pos < userAgent.size() && userAgent[pos] == ' ')
      ++pos;
    const std::size_t start = pos;
    while (pos < userAgent.size() && userAgent[pos] != ' ')
      ++pos;
    word = userAgent.substr(start, pos - start);
    return !word.empty();
  };
  // The first word follows the version directly, without a blank, and keeps its opening
  // parenthesis; the second one keeps the closing parenthesis. Both comparisons below depend on
  // that.
  std::string word;
  if (!nextWord(word))
    requestError("Expected suffix on version string not found: " + userAgent);
  if (word != "(stateful" && word != "(stateless")
    requestError(word);
  const bool requestStateless = word == "(stateless";
  if (!requestStateless && stateless)
    requestError("Version mismatch: stateful expected, but stateless request");
  if (requestStateless && !stateless)
    requestError("Version mismatch: stateless expected, but stateful request");
  if (!nextWord(word))
    requestError("Expected second suffix on version string not found: " + userAgent);
  if (word != "HTTP)")
    requestError(word);
  if (!http)
    requestError("Version mismatch: request is HTTP but version does not indicate so.");
  return version;
}

} // namespace http
} // namespace korvaneNet
