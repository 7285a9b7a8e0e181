#pragma once
// Captures what the process writes to standard output and standard error
// (file descriptors 1 and 2, so C, C++ and library writers are all caught)
// while the object lives, and hands the lines back for inspection. If the
// process dies meanwhile (a signal, a sanitizer report, exit()), the real
// streams come back before anything reports, and no capture file remains.
// One capture at a time.

#include <string>
#include <vector>

namespace testsupport {

class LogCapture {
public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written so far (the capture goes on).
  std::string out() const;
  std::string err() const;
  std::vector<std::string> outLines() const;
  std::vector<std::string> errLines() const;

  // Lines of either stream that contain the text.
  std::vector<std::string> linesContaining(const std::string& text) const;
  std::size_t count(const std::string& text) const { return linesContaining(text).size(); }

private:
  struct Stream {
    int fd = -1;
    int saved = -1;  // the real stream
    int reader = -1; // the capture file, already unlinked
  };
  void begin(Stream& stream, int fd, const char* name);
  void end(Stream& stream);
  std::string contents(const Stream& stream) const;

  Stream m_out, m_err;
};

std::vector<std::string> splitLines(const std::string& text);

} // namespace testsupport
