#pragma once
// Helpers the streaming client's tests share.

#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/ByteBuffer.h"

#include <csignal>
#include <functional>
#include <sys/resource.h>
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

// Limits the size of every file this process writes while it lives (a
// short write on demand); the limit goes with it, since the test's own
// output may be a file too.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_previous);
    rlimit limit{bytes, m_previous.rlim_max};
    m_ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_previousHandler);
  }
  bool ok() const { return m_ok; }

private:
  rlimit m_previous{};
  void (*m_previousHandler)(int);
  bool m_ok = false;
};

} // namespace streamingtest
