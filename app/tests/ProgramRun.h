#pragma once
// Starts a program in a process of its own (environment inherited, working
// folder chosen) and waits for it or for a file to hold a text.

#include <boost/filesystem/path.hpp>

#include <string>
#include <sys/types.h>
#include <vector>

namespace programrun {

class Process {
public:
  // With `stderrFile`, the process's standard error (the descriptor, which
  // Qt's own messages use) goes there.
  Process(const std::string& program, const std::vector<std::string>& arguments,
          const boost::filesystem::path& workingFolder, const boost::filesystem::path& stderrFile = {});
  ~Process(); // kills it when still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }
  // The exit code, -1000 - signal for a signal, or -2000 after the timeout.
  int wait(int timeoutMs = 60000);
  void terminate();

private:
  pid_t m_pid = -1;
};

// Waits until the file exists and holds `text`.
bool waitForText(const boost::filesystem::path& file, const std::string& text, int timeoutMs = 60000);

// Every file below `folder` whose content holds `text`.
std::vector<std::string> filesContaining(const boost::filesystem::path& folder, const std::string& text);

} // namespace programrun
