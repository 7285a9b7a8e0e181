#include "tests/support/LogCapture.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

LogCapture::LogCapture() {
  begin(m_out, STDOUT_FILENO, "out");
  begin(m_err, STDERR_FILENO, "err");
}

LogCapture::~LogCapture() {
  end(m_out);
  end(m_err);
}

void LogCapture::begin(Stream& stream, int fd, const char* name) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  char pattern[64];
  std::snprintf(pattern, sizeof pattern, "/tmp/korvane-log-%s-XXXXXX", name);
  int file = mkstemp(pattern);
  if (file < 0)
    throw std::runtime_error("LogCapture: cannot create a capture file");
  stream.file = pattern;
  stream.fd = fd;
  stream.saved = dup(fd);
  dup2(file, fd);
  close(file);
}

void LogCapture::end(Stream& stream) {
  if (stream.saved < 0)
    return;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  dup2(stream.saved, stream.fd);
  close(stream.saved);
  stream.saved = -1;
  unlink(stream.file.c_str());
}

std::string LogCapture::contents(const Stream& stream) const {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::ifstream in(stream.file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string LogCapture::out() const { return contents(m_out); }
std::string LogCapture::err() const { return contents(m_err); }
std::vector<std::string> LogCapture::outLines() const { return splitLines(out()); }
std::vector<std::string> LogCapture::errLines() const { return splitLines(err()); }

std::vector<std::string> LogCapture::linesContaining(const std::string& text) const {
  std::vector<std::string> found;
  for (const auto& lines : {outLines(), errLines()})
    for (const auto& line : lines)
      if (line.find(text) != std::string::npos)
        found.push_back(line);
  return found;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

} // namespace testsupport
