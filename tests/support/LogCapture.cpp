#include "tests/support/LogCapture.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <iostream>
#include <link.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Present only in sanitizer builds: where the runtime writes its reports.
extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void* fd);

namespace testsupport {

namespace {

// The real streams while a capture runs, for the crash paths below, which
// must not touch the capture object (async-signal-safe work only).
std::atomic<int> s_realOut{-1};
std::atomic<int> s_realErr{-1};
// The captured standard error, for a sanitizer that dies without a signal.
std::atomic<int> s_capturedErr{-1};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM};
struct sigaction s_previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];

void restoreRealStreams() {
  const int out = s_realOut.load();
  const int err = s_realErr.load();
  if (out >= 0)
    dup2(out, STDOUT_FILENO);
  if (err >= 0)
    dup2(err, STDERR_FILENO);
}

// A test that dies while captured still shows why: the streams go back to
// the terminal (or ctest) first, then the previous handler (a sanitizer's,
// or the default) runs and writes its report there.
void onFatalSignal(int signal, siginfo_t* info, void*) {
  restoreRealStreams();
  for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    if (kFatalSignals[i] == signal)
      sigaction(signal, &s_previous[i], nullptr);
  // A fault comes back when the instruction runs again; a sent signal
  // (abort, kill) has to be sent again.
  if (info == nullptr || info->si_code <= 0)
    raise(signal);
}

void installCrashHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    sigaction(kFatalSignals[i], &action, &s_previous[i]);
  static const bool atExit = (std::atexit(restoreRealStreams), true);
  (void)atExit;
}

void removeCrashHandlers() {
  for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    sigaction(kFatalSignals[i], &s_previous[i], nullptr);
}

// UndefinedBehaviorSanitizer writes its report to standard error (the capture)
// and ends the process with _exit: no signal handler runs. Each sanitizer
// runtime calls its death callback after the report, so the callback puts
// what the capture holds, the report last, on the real stream.
void onSanitizerDeath() {
  const int captured = s_capturedErr.exchange(-1);
  const int real = s_realErr.load();
  restoreRealStreams();
  struct stat status;
  if (captured < 0 || real < 0 || fstat(captured, &status) != 0)
    return;
  static const char heading[] = "--- standard error captured before the sanitizer ended the process:\n";
  (void)!write(real, heading, sizeof heading - 1);
  // Only what is there now: the copy must not chase its own output.
  char buffer[4096];
  for (off_t offset = 0; offset < status.st_size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(sizeof buffer, status.st_size - offset));
    const ssize_t n = pread(captured, buffer, want, offset);
    if (n <= 0)
      break;
    (void)!write(real, buffer, static_cast<std::size_t>(n));
    offset += n;
  }
}

using SetDeathCallback = void (*)(void (*)());

int collectDeathCallbackSetter(dl_phdr_info* info, std::size_t, void* data) {
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0')
    return 0;
  void* handle = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr)
    return 0;
  if (void* symbol = dlsym(handle, "__sanitizer_set_death_callback")) {
    auto& setters = *static_cast<std::vector<SetDeathCallback>*>(data);
    const auto setter = reinterpret_cast<SetDeathCallback>(symbol);
    if (std::find(setters.begin(), setters.end(), setter) == setters.end())
      setters.push_back(setter);
  }
  dlclose(handle);
  return 0;
}

// Every sanitizer runtime keeps its own callback: with AddressSanitizer and
// UndefinedBehaviorSanitizer there are two, and a plain call would reach
// only the one the dynamic linker bound first.
void setDeathCallbacks(void (*callback)()) {
  std::vector<SetDeathCallback> setters;
  dl_iterate_phdr(collectDeathCallbackSetter, &setters);
  for (SetDeathCallback setter : setters)
    setter(callback);
}

void flushAll() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

} // namespace

LogCapture::LogCapture() {
  begin(m_out, STDOUT_FILENO, "out");
  begin(m_err, STDERR_FILENO, "err");
  s_realOut.store(m_out.saved);
  s_realErr.store(m_err.saved);
  installCrashHandlers();
  s_capturedErr.store(m_err.reader);
  setDeathCallbacks(onSanitizerDeath);
  // The runtime that reports at once (AddressSanitizer, ThreadSanitizer)
  // writes straight to the real stream. Not UndefinedBehaviorSanitizer's:
  // it sets itself up at its first report and closes the descriptor then.
  if (__sanitizer_set_report_fd)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(m_err.saved)));
}

LogCapture::~LogCapture() {
  if (__sanitizer_set_report_fd)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(STDERR_FILENO)));
  setDeathCallbacks(nullptr);
  s_capturedErr.store(-1);
  removeCrashHandlers();
  s_realOut.store(-1);
  s_realErr.store(-1);
  end(m_out);
  end(m_err);
}

void LogCapture::begin(Stream& stream, int fd, const char* name) {
  flushAll();
  char pattern[64];
  std::snprintf(pattern, sizeof pattern, "/tmp/korvane-log-%s-XXXXXX", name);
  const int file = mkstemp(pattern);
  if (file < 0)
    throw std::runtime_error("LogCapture: cannot create a capture file");
  // Gone from the folder at once: nothing is left behind however the
  // process ends. The open descriptor keeps the contents readable.
  unlink(pattern);
  stream.fd = fd;
  stream.saved = dup(fd);
  stream.reader = file;
  dup2(file, fd);
}

void LogCapture::end(Stream& stream) {
  if (stream.saved < 0)
    return;
  flushAll();
  dup2(stream.saved, stream.fd);
  close(stream.saved);
  close(stream.reader);
  stream.saved = stream.reader = -1;
}

std::string LogCapture::contents(const Stream& stream) const {
  flushAll();
  std::string text;
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = pread(stream.reader, buffer, sizeof buffer, offset);
    if (n <= 0)
      break;
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return text;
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
