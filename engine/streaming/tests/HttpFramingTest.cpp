/*
 * Checks the text layer that carries binary packets over HTTP: the Base64 query, request and
 * response headers, and the version string sent as User-Agent. Text from the builders is compared
 * with literals, and some of it is fed to the matching parser, which has to return the values it
 * was built from. A header parser ends in one of three ways: true with the header's length, false
 * with the number of bytes it needs before it can go on, or an exception whose code and message
 * the tests collect through errorCode. The tests share no state, only a sample packet.
 */
#include "engine/streaming/HttpFraming.h"

#include "engine/foundation/threading/ConnectionError.h"

#include "engine/streaming/tests/StreamingTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace korvaneNet;
using streamingtest::errorCode;
using namespace korvaneNet::http;

namespace {

// The 50-byte wire form of a "res_req" for cell "12 7 5 geometry".
std::string cellRequestBytes() {
  // Numbers are written with the highest byte first, so 12 becomes 00 00 00 0c. Each string
  // follows its own length: 7, 12 and 15. Four numbers of 4 bytes and 34 characters make the 50
  // bytes.
  std::string bytes;
  auto u32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<char>((v >> shift) & 0xff));
  };
  u32(0x23);
  u32(7);
  bytes += "res_req";
  u32(12);
  bytes += "cell_request";
  u32(15);
  bytes += "12 7 5 geometry";
  return bytes;
}

} // namespace

TEST(HttpFraming, Base64PadsWithPlusAndNeverEndsInEquals) {
  const std::string packet = cellRequestBytes();
  ASSERT_EQ(50u, packet.size());
  const std::string text = encodePaddedBase64(packet.data(), packet.size());
  // 50 bytes are 16 groups of three and two left over. One '+' fills the last group, and 17 groups
  // of four characters give 68.
  EXPECT_EQ(68u, text.size());
  EXPECT_EQ(std::string::npos, text.find('='));
  std::string decoded;
  ASSERT_TRUE(decodeBase64(text, decoded));
  // The filler is encoded as data, so it comes back when decoding. A receiver has to go by the
  // lengths inside the packet, not by the size of the decoded text.
  EXPECT_EQ(packet + "+", decoded);

  struct Case {
    std::string raw, text;
  };
  // One missing byte adds one '+', two add two: "M" is encoded as "M++". The last row needs no
  // filler and shows that the text itself can contain slashes.
  const std::vector<Case> cases = {
      {"", ""}, {"M", "TSsr"}, {"Ma", "TWEr"}, {"Man", "TWFu"}, {"\xff\xfe\xfd", "//79"}};
  for (const Case& c : cases)
    EXPECT_EQ(c.text, encodePaddedBase64(c.raw.data(), c.raw.size())) << c.raw;
}

TEST(HttpFraming, Base64DecodeRejectsMalformedText) {
  std::string out;
  // The decoder also takes ordinary '=' padding, although the encoder does not write it.
  EXPECT_TRUE(decodeBase64("TWE=", out));
  EXPECT_EQ("Ma", out);
  EXPECT_TRUE(decodeBase64("TQ==", out));
  EXPECT_EQ("M", out);
  // In order: a length that is no multiple of four, '=' inside a group, a character outside the
  // alphabet, text after the padding, padding alone, and line ends. The last is 8 characters long,
  // so its length passes and the characters themselves must be refused.
  for (const char* bad : {"TWF", "TW=u", "T*Fu", "TQ==TWFu", "====", "TWFu\r\n\r\n"})
    EXPECT_FALSE(decodeBase64(bad, out)) << bad;
}

TEST(HttpFraming, VersionStringAndPrefixFollowTheFlags) {
  // Each byte of the number becomes one part, highest first: 0xff001002 gives 255.0.16.2.
  EXPECT_EQ("korvaneClient1.1.1.1(stateless HTTP)", protocolVersionString(0x01010101, true, true));
  EXPECT_EQ("korvaneClient1.1.1.1(stateful HTTP)", protocolVersionString(0x01010101, false, true));
  EXPECT_EQ("korvaneClient255.0.16.2(stateless binary)",
            protocolVersionString(0xff001002, true, false));
  // The two flags are in the opposite order here: HTTP first, then stateless, while
  // protocolVersionString() takes stateless first. Only stateless HTTP names the collection and
  // the language, and without HTTP there is no prefix.
  EXPECT_EQ("http://h/c/de", protocolPrefix(true, true, "h", "c", "de"));
  EXPECT_EQ("http://h", protocolPrefix(true, false, "h", "c", "de"));
  EXPECT_EQ("", protocolPrefix(false, true, "h", "c", "de"));
  EXPECT_EQ("", protocolPrefix(false, false, "h", "c", "de"));
}

TEST(HttpFraming, RequestCarriesThePacketAndTurnsBackIntoIt) {
  const std::string packet = cellRequestBytes();
  const std::string b64 = encodePaddedBase64(packet.data(), packet.size());
  const std::string ua = protocolVersionString(0x01010101, true, true);
  const std::string text =
      requestText(protocolPrefix(true, true, "h", "c", "de") + "/" + b64, "h", ua);
  EXPECT_EQ("GET http://h/c/de/" + b64 + " HTTP/1.1\r\nHost: h\r\n"
            "User-Agent: korvaneClient1.1.1.1(stateless HTTP)\r\n\r\n",
            text);

  Request request;
  std::size_t needed = 0;
  ASSERT_TRUE(parseRequest(text.data(), text.size(), true, request, needed));
  // The length includes the blank line, so it equals the whole text when no other bytes follow.
  EXPECT_EQ(text.size(), request.length);
  EXPECT_TRUE(request.stateless);
  EXPECT_EQ("c", request.collection);
  EXPECT_EQ("de", request.language);
  EXPECT_EQ(b64, request.query);
  ASSERT_TRUE(request.hasUserAgent);
  EXPECT_EQ(0x01010101u, parseProtocolVersion(request.userAgent, true, true));
  std::string decoded;
  ASSERT_TRUE(decodeBase64(request.query, decoded));
  // Cut to the packet's size, because the decoded text ends with the '+' filler.
  EXPECT_EQ(packet, decoded.substr(0, packet.size()));
}

TEST(HttpFraming, RequestParserAcceptsStatefulFormsAndWaitsForTheBlankLine) {
  Request request;
  std::size_t needed = 0;
  // A stateful request names no collection or language, so everything after the host is the query,
  // including the slash that Base64 can contain.
  const std::string stateful = "GET http://h/a/b+c HTTP/1.1\r\nHost: h\r\n\r\n";
  ASSERT_TRUE(parseRequest(stateful.data(), stateful.size(), false, request, needed));
  EXPECT_FALSE(request.stateless);
  EXPECT_EQ("a/b+c", request.query);
  EXPECT_FALSE(request.hasUserAgent);

  // The short form without a host is accepted too, as are HTTP/1.0 and a request without headers.
  const std::string origin = "GET /abcd HTTP/1.0\r\n\r\n";
  ASSERT_TRUE(parseRequest(origin.data(), origin.size(), false, request, needed));
  EXPECT_EQ("abcd", request.query);

  const std::string partial = "GET /abcd HTTP/1.1\r\n";
  EXPECT_FALSE(parseRequest(partial.data(), partial.size(), false, request, needed));
  // Without the blank line the parser cannot know how much is still to come, so it asks for one
  // byte more than it has.
  EXPECT_EQ(partial.size() + 1, needed);
}

TEST(HttpFraming, RequestParserRejections) {
  struct Case {
    std::string text;
    bool stateless;
    std::string message;
  };
  // A stateless query needs a collection and a language before it. "/c/abcd" has only one of them,
  // and in "/c//abcd" the language is empty.
  const std::vector<Case> cases = {
      {"POST /x HTTP/1.1\r\n\r\n", false, "Request did not start with \"GET \""},
      {"GET /x HTTP/2\r\n\r\n", false, "expected HTTP version string HTTP/1.[01] not found"},
      {"GET http://h/c/abcd HTTP/1.1\r\n\r\n", true,
       "parsing HTTP command: invalid number of slashes prefixed to the query"},
      {"GET http://h/c//abcd HTTP/1.1\r\n\r\n", true,
       "parsing HTTP command: invalid number of slashes prefixed to the query"},
      {"GET http://h HTTP/1.1\r\n\r\n", true,
       "parsing HTTP command: invalid number of slashes prefixed to the query"},
      {"GET abcd HTTP/1.1\r\n\r\n", false, "Required slash not found in GET query"},
  };
  for (const Case& c : cases) {
    Request request;
    std::size_t needed = 0;
    std::string message;
    EXPECT_EQ(RequestErrorCode, errorCode([&] {
                parseRequest(c.text.data(), c.text.size(), c.stateless, request, needed);
              }, &message))
        << c.text;
    EXPECT_EQ(c.message, message) << c.text;
  }
  // A request that fills the staging buffer without ending is refused
  // instead of waiting for bytes that cannot fit.
  const std::string longHeader = "GET /" + std::string(StagingBufferSize, 'A');
  Request request;
  std::size_t needed = 0;
  EXPECT_EQ(RequestErrorCode, errorCode([&] {
              parseRequest(longHeader.data(), longHeader.size(), false, request, needed);
            }));
}

TEST(HttpFraming, VersionCheckRejections) {
  struct Case {
    std::string ua;
    bool stateless, http;
    std::string message;
  };
  // The rows break the string from left to right: name, number, suffix, state and protocol. 256
  // fails because each part has to fit in one byte. In the mismatch messages "expected" is what
  // the string says and "request" is what the flag says.
  const std::vector<Case> cases = {
      {"Mozilla/5.0", true, true,
       "User-Agent string does not start with \"korvaneClient\": Mozilla/5.0"},
      {"korvaneClient1.1(stateless HTTP)", true, true,
       "Version number not encoded as expected: korvaneClient1.1(stateless HTTP)"},
      {"korvaneClient1.1.256.1(stateless HTTP)", true, true,
       "Version number not encoded as expected: korvaneClient1.1.256.1(stateless HTTP)"},
      {"korvaneClient1.1.1.1", true, true,
       "Expected suffix on version string not found: korvaneClient1.1.1.1"},
      {"korvaneClient1.1.1.1(weird HTTP)", true, true, "(weird"},
      {"korvaneClient1.1.1.1(stateful HTTP)", true, true,
       "Version mismatch: stateful expected, but stateless request"},
      {"korvaneClient1.1.1.1(stateless HTTP)", false, true,
       "Version mismatch: stateless expected, but stateful request"},
      {"korvaneClient1.1.1.1(stateless", true, true,
       "Expected second suffix on version string not found: korvaneClient1.1.1.1(stateless"},
      {"korvaneClient1.1.1.1(stateless binary)", true, true, "binary)"},
      {"korvaneClient1.1.1.1(stateless HTTP)", true, false,
       "Version mismatch: request is HTTP but version does not indicate so."},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(RequestErrorCode,
              errorCode([&] { parseProtocolVersion(c.ua, c.stateless, c.http); }, &message))
        << c.ua;
    EXPECT_EQ(c.message, message) << c.ua;
  }
  // The parts go back into one byte each: 10 becomes 0a.
  EXPECT_EQ(0x02000a01u, parseProtocolVersion("korvaneClient2.0.10.1(stateful HTTP)", false, true));
}

TEST(HttpFraming, ResponseHeaderFlags) {
  struct Case {
    std::string text;
    bool keepAlive, reconnect;
  };
  // HTTP/1.1 keeps the connection unless told to close it, and HTTP/1.0 does the reverse. The
  // flags are not opposites: a 1.0 answer with keep-alive sets neither.
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false, true},
      {"HTTP/1.1 200 OK\r\n\r\n", true, false},
      {"HTTP/1.0 200 OK\r\n\r\n", false, true},
      {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\n\r\n", false, false},
  };
  for (const Case& c : cases) {
    ResponseHeader header;
    std::size_t needed = 0;
    ASSERT_TRUE(parseResponseHeader(c.text.data(), c.text.size(), header, needed)) << c.text;
    EXPECT_EQ(c.keepAlive, header.keepAlive) << c.text;
    EXPECT_EQ(c.reconnect, header.reconnectAfterTransfer) << c.text;
    EXPECT_EQ(c.text.size(), header.length);
  }
}

TEST(HttpFraming, ResponseHeaderLeavesThePacketUnread) {
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  // The length is given because the packet is all zero bytes, which a C string would drop. The
  // header takes 19 of the 27 bytes and the packet's 8 must be left.
  const std::string bytes = head + std::string("\0\0\0\0\0\0\0\0", 8);
  ResponseHeader header;
  std::size_t needed = 0;
  ASSERT_TRUE(parseResponseHeader(bytes.data(), bytes.size(), header, needed));
  EXPECT_EQ(8u, bytes.size() - header.length);
}

TEST(HttpFraming, ResponseHeaderSplitAsksForOneByteMore) {
  const std::string partial = "HTTP/1.1 200 O";
  ResponseHeader header;
  std::size_t needed = 0;
  EXPECT_FALSE(parseResponseHeader(partial.data(), partial.size(), header, needed));
  EXPECT_EQ(partial.size() + 1, needed);
}

TEST(HttpFraming, ResponseHeaderRejections) {
  struct Case {
    std::string text;
    int code;
    std::string message;
  };
  // 404, 400 and 504 have codes of their own, and other statuses share 12. The reason text counts
  // as well, so "200 OKAY" is not taken for "200 OK". A line that does not start with "HTTP/1."
  // fails earlier, with 8.
  const std::vector<Case> cases = {
      {"HTTP/1.1 404 Not Found\r\n\r\n", 10, "resource not available"},
      {"HTTP/1.1 503 Service Unavailable\r\n\r\n", 12, "unexpected HTTP response"},
      {"HTTP/2 200 OK\r\n\r\n", 8, "message did not start with HTTP"},
      {"HTTP/1.1 400 Bad Request\r\n\r\n", 9, "Invalid request"},
      {"HTTP/1.1 504 Gateway Timeout\r\n\r\n", 11, "504 Bad Gateway"},
      {"HTTP/1.1 200 OKAY\r\n\r\n", 12, "unexpected HTTP response"},
      {"HTTP\r\n\r\n", 8, "message did not start with HTTP"},
      {"HTTP/1.1\r\n\r\n", 12, "unexpected HTTP response"},
  };
  for (const Case& c : cases) {
    ResponseHeader header;
    std::size_t needed = 0;
    std::string message;
    EXPECT_EQ(c.code, errorCode([&] {
                parseResponseHeader(c.text.data(), c.text.size(), header, needed);
              }, &message))
        << c.text;
    EXPECT_EQ(c.message, message) << c.text;
  }
  // A header that fills the staging buffer without a blank line is an error too, not a call for
  // more bytes.
  const std::string longHeader = "HTTP/1.1 200 OK\r\nX: " + std::string(StagingBufferSize, 'a');
  ResponseHeader header;
  std::size_t needed = 0;
  EXPECT_EQ(12, errorCode([&] {
              parseResponseHeader(longHeader.data(), longHeader.size(), header, needed);
            }));
}

TEST(HttpFraming, ServerResponseHeaderText) {
  // 2001-09-09 01:46:40 UTC
  const std::string text = responseHeaderText(58, 1000000000);
  EXPECT_EQ("HTTP/1.1 200 OK\r\n"
            "Server: korvaneHTTPServer/0.1.0.0 (Unix)\r\n"
            "Content-Type: application/octet-stream\r\n"
            "Date: Sun, 09 Sep 2001 01:46:40 GMT\r\n"
            "Connection: keep-alive\r\n"
            "Cache-Control: no-cache,no-store\r\n"
            "Content-Length: 58\r\n"
            "\r\n",
            text);
  ResponseHeader header;
  std::size_t needed = 0;
  // The client's parser has to read the server's header as a connection that stays open.
  ASSERT_TRUE(parseResponseHeader(text.data(), text.size(), header, needed));
  EXPECT_TRUE(header.keepAlive);
  EXPECT_FALSE(header.reconnectAfterTransfer);
}
