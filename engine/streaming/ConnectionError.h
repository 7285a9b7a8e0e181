#pragma once
// The streaming client's exception: what() is the message, the code says
// what failed, retry whether the caller may try the whole operation again.

#include <stdexcept>
#include <string>

namespace korvaneNet {

class ConnectionError : public std::runtime_error {
public:
  // Malformed data from the peer.
  static constexpr int MALFORMED = 256;

  explicit ConnectionError(const std::string& message, int code = 0, bool retry = false)
      : std::runtime_error(message), m_code(code), m_retry(retry) {}

  int getCode() const { return m_code; }
  bool getRetry() const { return m_retry; }
  void setRetry(bool retry) { m_retry = retry; }

private:
  int m_code;
  bool m_retry;
};

} // namespace korvaneNet
