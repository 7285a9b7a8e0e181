/*
 * Helps web clients with raw data: writefunc gathers received chunks in a string, parseResponse
 * turns such a text into JSON, and ToBase64 encodes a stream; none keeps state between calls.
 */
#include "engine/server/WebHelpers.h"

#include <json/reader.h>

#include <sstream>

namespace server_communication {

std::size_t writefunc(void* data, std::size_t size, std::size_t count, std::string* target) {
  const std::size_t bytes = size * count;
  if (bytes > 0)
    target->append(static_cast<const char*>(data), bytes);
  // libcurl takes any count other than the one it passed as a write error and ends the transfer.
  return bytes;
}

Json::Value parseResponse(const std::string& text) {
  try {
    Json::Value value;
    Json::Reader reader;
    if (!reader.parse(text, value, true))
      return Json::Value();
    return value;
  } catch (...) {
    return Json::Value();
  }
}

std::string ToBase64(std::istream& stream) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // A stream already read to its end carries fail bits, and seekg would do nothing until they are
  // cleared.
  stream.clear();
  stream.seekg(0, std::ios::beg);
  if (!stream)
    return std::string();
  std::string bytes;
  char c;
  while (stream.get(c))
    bytes.push_back(c);
  if (stream.bad())
    return std::string();

  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One byte left, 0x4D: v is 0x4D0000, the sextets are 19 and 16, and the output is "TQ==".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2)
      v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

} // namespace server_communication
