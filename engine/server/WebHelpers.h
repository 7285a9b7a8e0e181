#pragma once
// Small pieces every web client of the engine shares: the libcurl write
// function, the lenient JSON parse of a reply and a Base64 encoder.

#include <json/value.h>

#include <cstddef>
#include <istream>
#include <string>

namespace server_communication {

// Appends the received bytes to *target; never a short write.
std::size_t writefunc(void* data, std::size_t size, std::size_t count, std::string* target);

// The reply as JSON (comments allowed, trailing text ignored); a null value
// when the text is not JSON. Never throws, never logs.
Json::Value parseResponse(const std::string& text);

// Base64 (RFC 4648 alphabet, padded, no line breaks) of the whole stream,
// which is rewound first; empty when it can't be read.
std::string ToBase64(std::istream& stream);

} // namespace server_communication
