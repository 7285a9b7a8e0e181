/*
 * Turns cell and shape requests into item strings and back. Encoding writes the numbers through
 * small stack buffers, while decoding walks the text with one position that skipSpace and
 * readNumber move forward. The decoders change the caller's request only after all its parts have
 * parsed, and answer false otherwise. The StringEncoding wrappers turn that false into an
 * exception.
 */
#include "engine/streaming/CellRequest.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace korvaneNet {

namespace {

void skipSpace(const std::string& text, std::size_t& at) {
  // The cast matters because std::isspace is undefined for a negative char, which bytes above 127
  // can be.
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
    ++at;
}

// Digits only: a sign or an overflow is no cell number.
bool readNumber(const std::string& text, std::size_t& at, unsigned base, std::uint32_t& out) {
  skipSpace(text, at);
  std::uint64_t value = 0;
  std::size_t digits = 0;
  // Stops at the first character that is no digit of the base and leaves it unread: '12 7' in base
  // 10 gives 1, then 1 * 10 + 2 = 12, with the position on the space.
  for (; at < text.size(); ++at, ++digits) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    value = value * base + digit;
    // Testing after each digit keeps the 64-bit value from wrapping, as it is at most 4294967295
    // before the next step. 4294967296 fails at its last digit.
    if (value > std::numeric_limits<std::uint32_t>::max())
      return false;
  }
  if (digits == 0)
    return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

} // namespace

bool stringEncode(const CellRequest& request, std::string& out) {
  // Made for every cached cell when the disk cache index is read: no stream.
  char text[3 * 11];
  char* end = text;
  for (const std::uint32_t number : {request.x, request.y, request.level}) {
    // Ten digits at most plus a space make 11 characters, so three numbers at worst fill text
    // exactly and to_chars cannot run out of room.
    end = std::to_chars(end, text + sizeof text, number).ptr;
    *end++ = ' ';
  }
  out.assign(text, end);
  out += request.channel;
  return true;
}

bool stringDecode(const std::string& text, CellRequest& request) {
  std::size_t at = 0;
  CellRequest parsed;
  if (!readNumber(text, at, 10, parsed.x) || !readNumber(text, at, 10, parsed.y) ||
      !readNumber(text, at, 10, parsed.level))
    return false;
  skipSpace(text, at);
  const std::size_t begin = at;
  while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
    ++at;
  // Three numbers with nothing after them are refused, so a request encoded with an empty channel
  // does not decode.
  if (at == begin)
    return false;
  parsed.channel = text.substr(begin, at - begin);
  request = parsed;
  return true;
}

bool stringEncode(const ShapeTocDataRequest& request, std::string& out) {
  // Eight digits and the terminating zero; shape 26 becomes '0000001a'.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", request.getRequestedShape());
  out = text;
  return true;
}

bool stringDecode(const std::string& text, ShapeTocDataRequest& request) {
  std::size_t at = 0;
  std::uint32_t shape = 0;
  if (!readNumber(text, at, 16, shape))
    return false;
  request = ShapeTocDataRequest(shape);
  return true;
}

std::string StringEncoding<CellRequest>::encode(const CellRequest& request) {
  std::string out;
  if (!stringEncode(request, out))
    throw std::runtime_error("error in static std::string korvaneNet::StringEncoding<korvaneNet::"
                             "CellRequest>::encode(const T &) [T = korvaneNet::CellRequest]");
  return out;
}

CellRequest StringEncoding<CellRequest>::decode(const std::string& text) {
  CellRequest request;
  if (!stringDecode(text, request))
    throw std::runtime_error("error in static T korvaneNet::StringEncoding<korvaneNet::"
                             "CellRequest>::decode(const std::string &) [T = korvaneNet::CellRequest]");
  return request;
}

std::string StringEncoding<ShapeTocDataRequest>::encode(const ShapeTocDataRequest& request) {
  std::string out;
  if (!stringEncode(request, out))
    throw std::runtime_error(
        "error in static std::string korvaneNet::StringEncoding<korvaneNet::ShapeTocDataRequest>::"
        "encode(const T &) [T = korvaneNet::ShapeTocDataRequest]");
  return out;
}

ShapeTocDataRequest StringEncoding<ShapeTocDataRequest>::decode(const std::string& text) {
  ShapeTocDataRequest request;
  if (!stringDecode(text, request))
    throw std::runtime_error(
        "error in static T korvaneNet::StringEncoding<korvaneNet::ShapeTocDataRequest>::"
        "decode(const std::string &) [T = korvaneNet::ShapeTocDataRequest]");
  return request;
}

} // namespace korvaneNet
