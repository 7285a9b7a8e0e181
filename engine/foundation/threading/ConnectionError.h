#pragma once
// The streaming client's exception: what() is the message, code says what
// failed, and retry tells the caller that the whole operation may be tried
// again (set only when the persistent-file synchronisation re-raises).

#include <stdexcept>
#include <string>

namespace korvaneNet {

class ConnectionError : public std::runtime_error {
public:
  // Malformed data from the peer.
  static constexpr int MALFORMED = 256;

  // An empty error (no message, code 0), as a transport holds before
  // anything failed.
  ConnectionError() : std::runtime_error(std::string()) {}
  explicit ConnectionError(const std::string& message, int code = 0, bool retry = false)
      : std::runtime_error(message), m_code(code), m_retry(retry) {}

  int getCode() const { return m_code; }
  bool getRetry() const { return m_retry; }
  void setRetry(bool retry) { m_retry = retry; }

private:
  int m_code = 0;
  bool m_retry = false;
};

} // namespace korvaneNet
