#pragma once
// The engine's log lines: a time stamp, a kind marker and the message.
//   <timeString()> [e] message                 errors, standard error
//   <timeString()> [w N] message               warnings of level N, standard error
//   <timeString()> [i N] message               information of level N, standard output
// A line is written when its kind's threshold is at least its level.

#include <atomic>
#include <sstream>
#include <string>

extern std::atomic<int> DEBUG_ERROR_LEVEL;
extern std::atomic<int> DEBUG_WARNING_LEVEL;
extern std::atomic<int> DEBUG_INFO_LEVEL;
extern std::atomic<int> DEBUG_VERBOSE_LEVEL;

namespace korvaneLog {

enum class Kind { Error, Warning, Info, Verbose };

// True when a statement of this kind and level passes its threshold.
// Errors have level 1: written whenever the error threshold is not 0.
bool enabled(Kind kind, int level);

// Formats and writes one whole line with one write and a flush, so lines
// from different threads do not tear.
void writeLine(Kind kind, int level, const std::string& message);

// Writes text as it stands (no stamp, no kind) to standard output or standard
// error, under the lock the log lines take. The program sends both streams to
// plain file buffers, which one thread at a time may write: every message
// printed outside the log goes through here.
enum class Stream { Output, Error };
void writeText(Stream stream, const std::string& text);

} // namespace korvaneLog

#define KORVANE_LOG_(kind, level, expr)                                        \
  do {                                                                         \
    if (::korvaneLog::enabled(kind, level)) {                                  \
      std::ostringstream korvaneLogStream_;                                    \
      korvaneLogStream_ << expr;                                               \
      ::korvaneLog::writeLine(kind, level, korvaneLogStream_.str());           \
    }                                                                          \
  } while (false)

// A message printed as it stands, for the few the program writes outside its
// log lines; the expression is formatted as for the log.
#define KORVANE_PRINT_(stream, expr)                                           \
  do {                                                                         \
    std::ostringstream korvanePrintStream_;                                    \
    korvanePrintStream_ << expr;                                               \
    ::korvaneLog::writeText(stream, korvanePrintStream_.str());                \
  } while (false)

#define PRINT_OUT(expr) KORVANE_PRINT_(::korvaneLog::Stream::Output, expr)
#define PRINT_ERR(expr) KORVANE_PRINT_(::korvaneLog::Stream::Error, expr)

#define LOG_ERROR(expr) KORVANE_LOG_(::korvaneLog::Kind::Error, 1, expr)
#define LOG_WARNING(level, expr) KORVANE_LOG_(::korvaneLog::Kind::Warning, level, expr)
#define LOG_INFO(level, expr) KORVANE_LOG_(::korvaneLog::Kind::Info, level, expr)
#define LOG_VERBOSE(level, expr) KORVANE_LOG_(::korvaneLog::Kind::Verbose, level, expr)

// Engine-internal precondition: log "Failed condition: <expr>" and leave the
// function without doing its work. The second form returns a value.
#define CHECK_CONDITION(cond)                                                  \
  do {                                                                         \
    if (!(cond)) {                                                             \
      LOG_ERROR("Failed condition: " #cond);                                   \
      return;                                                                  \
    }                                                                          \
  } while (false)

#define CHECK_CONDITION_RETURN(cond, value)                                    \
  do {                                                                         \
    if (!(cond)) {                                                             \
      LOG_ERROR("Failed condition: " #cond);                                   \
      return value;                                                            \
    }                                                                          \
  } while (false)
