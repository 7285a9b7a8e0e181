#include "ProgramRun.h"

#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace programrun {

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const fs::path& workingFolder, const fs::path& stderrFile, const fs::path& stdoutFile) {
  std::vector<std::string> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  m_pid = ::fork();
  if (m_pid == 0) {
    if (::chdir(workingFolder.c_str()) != 0)
      ::_exit(126);
    for (const auto& [file, descriptor] : {std::make_pair(&stderrFile, 2), std::make_pair(&stdoutFile, 1)}) {
      if (file->empty())
        continue;
      const int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd < 0 || ::dup2(fd, descriptor) < 0)
        ::_exit(125);
      ::close(fd);
    }
    // What the started program alone preloads, not this test (the ASan runs
    // name one that keeps unloaded libraries' globals).
    if (const char* preload = std::getenv("KORVANE_TEST_CHILD_PRELOAD"))
      ::setenv("LD_PRELOAD", preload, 1);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
}

Process::~Process() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
}

int Process::wait(int timeoutMs) {
  if (m_pid <= 0)
    return -3000;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs) * kWaitFactor;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      if (WIFEXITED(status))
        return WEXITSTATUS(status);
      return -1000 - WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -2000;
}

void Process::terminate() {
  if (m_pid > 0)
    ::kill(m_pid, SIGTERM);
}

std::string Process::threadStacks() const {
  if (m_pid <= 0)
    return "--- no process to read stacks from\n";
  const std::string command = "timeout 120 gdb -p " + std::to_string(m_pid) +
                              " -batch -nx -ex 'thread apply all bt 40' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe)
    return "--- gdb could not be started\n";
  std::string text = "--- the program's threads, read by gdb:\n";
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

bool waitForText(const fs::path& file, const std::string& text, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs) * kWaitFactor;
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(file) && testsupport::readFile(file).find(text) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<std::string> filesContaining(const fs::path& folder, const std::string& text) {
  std::vector<std::string> found;
  if (!fs::exists(folder))
    return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (fs::is_regular_file(entry.path()) && testsupport::readFile(entry.path()).find(text) != std::string::npos)
      found.push_back(entry.path().string());
  return found;
}

} // namespace programrun
