#pragma once
// Helpers the streaming client's tests share.

#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/ByteBuffer.h"

#include <functional>
#include <string>

namespace streamingtest {

inline utils::ByteBuffer bytes(const std::string& text) {
  return utils::ByteBuffer::copyOf(text.data(), static_cast<unsigned>(text.size()));
}

inline std::string contents(const utils::ByteBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

// The code of the connection error that f throws, -1 when it throws none;
// the message goes to `message` when given.
inline int errorCode(const std::function<void()>& f, std::string* message = nullptr) {
  try {
    f();
  } catch (const korvaneNet::ConnectionError& e) {
    if (message)
      *message = e.what();
    return e.getCode();
  }
  return -1;
}

} // namespace streamingtest
