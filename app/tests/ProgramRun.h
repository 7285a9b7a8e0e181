#pragma once
// Starts a program in a process of its own (environment inherited, working
// folder chosen) and waits for it or for a file to hold a text.

#include <boost/filesystem/path.hpp>

#include <string>
#include <sys/types.h>
#include <vector>

// Sanitizer builds run the program several times slower: every timeout here
// is multiplied by this factor, which the build sets (1 in a normal build).
#ifndef KORVANE_PROGRAM_WAIT_FACTOR
#define KORVANE_PROGRAM_WAIT_FACTOR 1
#endif

namespace programrun {

inline constexpr int kWaitFactor = KORVANE_PROGRAM_WAIT_FACTOR;

class Process {
public:
  // With `stderrFile`, the process's standard error (the descriptor, which
  // Qt's own messages use) goes there; with `stdoutFile` its standard output.
  Process(const std::string& program, const std::vector<std::string>& arguments,
          const boost::filesystem::path& workingFolder, const boost::filesystem::path& stderrFile = {},
          const boost::filesystem::path& stdoutFile = {});
  ~Process(); // kills it when still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }
  // The exit code, -1000 - signal for a signal, or -2000 after the timeout
  // (times kWaitFactor).
  int wait(int timeoutMs = 60000);
  void terminate();
  // Every thread's stack of the running process, read by gdb, for a test
  // that waited for it in vain; a line saying why there are none otherwise.
  std::string threadStacks() const;

private:
  pid_t m_pid = -1;
};

// Waits until the file exists and holds `text` (timeout times kWaitFactor).
bool waitForText(const boost::filesystem::path& file, const std::string& text, int timeoutMs = 60000);

// Every file below `folder` whose content holds `text`.
std::vector<std::string> filesContaining(const boost::filesystem::path& folder, const std::string& text);

} // namespace programrun
