#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/TimeString.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <sys/time.h>

std::atomic<int> DEBUG_ERROR_LEVEL{100};
std::atomic<int> DEBUG_WARNING_LEVEL{50};
std::atomic<int> DEBUG_INFO_LEVEL{10};
std::atomic<int> DEBUG_VERBOSE_LEVEL{0};

namespace korvaneLog {

std::string formatTimeString(const std::tm& local, std::uint32_t microseconds) {
  static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = (local.tm_mon >= 0 && local.tm_mon < 12) ? local.tm_mon : 0;
  char text[64];
  int n = std::snprintf(text, sizeof text, "%04d-%s-%02d %02d:%02d:%02d",
                        local.tm_year + 1900, months[month], local.tm_mday,
                        local.tm_hour, local.tm_min, local.tm_sec);
  if (microseconds != 0 && n > 0 && n < static_cast<int>(sizeof text))
    std::snprintf(text + n, sizeof text - n, ".%06u", microseconds % 1000000u);
  return text;
}

bool enabled(Kind kind, int level) {
  switch (kind) {
  case Kind::Error: return DEBUG_ERROR_LEVEL.load(std::memory_order_relaxed) >= level;
  case Kind::Warning: return level <= 0 || DEBUG_WARNING_LEVEL.load(std::memory_order_relaxed) >= level;
  case Kind::Info: return level <= 0 || DEBUG_INFO_LEVEL.load(std::memory_order_relaxed) >= level;
  case Kind::Verbose: return DEBUG_VERBOSE_LEVEL.load(std::memory_order_relaxed) >= level;
  }
  return false;
}

void writeLine(Kind kind, int level, const std::string& message) {
  std::string prefix = timeString();
  switch (kind) {
  case Kind::Error: prefix += " [e] "; break;
  case Kind::Warning: prefix += " [w " + std::to_string(level) + "] "; break;
  case Kind::Info:
  case Kind::Verbose: prefix += " [i " + std::to_string(level) + "] "; break;
  }
  // A message of several lines (a table, a description) gives as many log
  // lines, each with the stamp and kind; its closing line feeds add none.
  std::size_t end = message.size();
  while (end > 0 && message[end - 1] == '\n')
    --end;
  std::string lines;
  std::size_t start = 0;
  do {
    const std::size_t feed = message.find('\n', start);
    const std::size_t stop = feed == std::string::npos || feed > end ? end : feed;
    lines += prefix;
    lines.append(message, start, stop - start);
    lines += '\n';
    start = stop + 1;
  } while (start <= end);
  writeText((kind == Kind::Error || kind == Kind::Warning) ? Stream::Error : Stream::Output, lines);
}

void writeText(Stream stream, const std::string& text) {
  // One lock for both streams keeps a line whole when threads write at once.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  std::ostream& out = stream == Stream::Error ? std::cerr : std::cout;
  // A write that once failed (a full disk, a file size limit) leaves the
  // stream failed, and a failed stream writes nothing more: the log would
  // stay silent after the cause has gone.
  out.clear();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

} // namespace korvaneLog

std::string timeString() {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  return korvaneLog::formatTimeString(local, static_cast<std::uint32_t>(now.tv_usec));
}
