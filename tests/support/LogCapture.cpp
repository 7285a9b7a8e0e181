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
#include <gtest/gtest.h>
#include <iostream>
#include <link.h>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
  // Handlers run in the reverse order of registration: registered again at
  // each capture, the restore runs before every handler registered since an
  // earlier capture, and what those write at exit reaches the real stream.
  // Once the capture has ended the restore does nothing.
  std::atexit(restoreRealStreams);
}

void removeCrashHandlers() {
  for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    sigaction(kFatalSignals[i], &s_previous[i], nullptr);
}

// A sanitizer that ends the process does so with _exit, after its report: no
// signal handler runs. Each runtime calls its death callback then, which puts
// what the capture holds on the real stream: what led there, and a report
// that went to standard error after all (AddressSanitizer's, once its report
// stream was reset).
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

// Every sanitizer runtime in the process keeps its own report stream and
// death callback: with AddressSanitizer and UndefinedBehaviorSanitizer there
// are two copies of each entry point, and a plain call would reach only the
// one the dynamic linker bound first.
//
// Looked up once per process, in the runtimes' own libraries only: under
// ThreadSanitizer every dlopen, even of a library already loaded, has the
// runtime walk the whole module list again, which with the GL driver loaded
// made each capture take seconds. The runtimes are loaded before main.
std::vector<void*> findRuntimeEntries(const char* name) {
  struct Search {
    const char* name;
    std::vector<void*> found;
  } search{name, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& search = *static_cast<Search*>(data);
        if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0')
          return 0;
        const char* slash = std::strrchr(info->dlpi_name, '/');
        const char* file = slash ? slash + 1 : info->dlpi_name;
        if (std::strstr(file, "san") == nullptr) // libasan, libubsan, libtsan, liblsan
          return 0;
        void* handle = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
        if (handle == nullptr)
          return 0;
        void* symbol = dlsym(handle, search.name);
        if (symbol != nullptr && std::find(search.found.begin(), search.found.end(), symbol) == search.found.end())
          search.found.push_back(symbol);
        dlclose(handle);
        return 0;
      },
      &search);
  return search.found;
}

std::vector<void*> runtimeEntries(const char* name) {
  static std::mutex mutex;
  static std::map<std::string, std::vector<void*>> known;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = known.find(name);
  if (found == known.end())
    found = known.emplace(name, findRuntimeEntries(name)).first;
  return found->second;
}

void setDeathCallbacks(void (*callback)()) {
  for (void* entry : runtimeEntries("__sanitizer_set_death_callback"))
    reinterpret_cast<void (*)(void (*)())>(entry)(callback);
}

// A descriptor handed to one runtime as its report stream. Each runtime gets
// its own copy of the real stream: UndefinedBehaviorSanitizer sets itself up
// at its first report and then resets the report path of the runtime the
// dynamic linker bound first (AddressSanitizer's), which closes the
// descriptor that runtime was given. Its copy may thus be gone by the end.
struct ReportStream {
  void (*set)(void*);
  int fd;
  struct stat identity;
};
std::vector<ReportStream> s_reportStreams;

void setReportFd(void (*set)(void*), int fd) { set(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd))); }

void sendReportsTo(int real) {
  for (void* entry : runtimeEntries("__sanitizer_set_report_fd")) {
    ReportStream stream{reinterpret_cast<void (*)(void*)>(entry), fcntl(real, F_DUPFD_CLOEXEC, 3), {}};
    if (stream.fd < 0 || fstat(stream.fd, &stream.identity) != 0)
      continue;
    setReportFd(stream.set, stream.fd);
    s_reportStreams.push_back(stream);
  }
}

void sendReportsBack() {
  for (const ReportStream& stream : s_reportStreams) {
    setReportFd(stream.set, STDERR_FILENO);
    // Closed only while it is still ours (not closed by a runtime and the
    // number taken again since).
    struct stat now;
    if (fstat(stream.fd, &now) == 0 && now.st_dev == stream.identity.st_dev && now.st_ino == stream.identity.st_ino)
      close(stream.fd);
  }
  s_reportStreams.clear();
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
  // Reports go straight to the real stream, also those after which the
  // process goes on (ThreadSanitizer's, UndefinedBehaviorSanitizer's
  // without halt_on_error).
  sendReportsTo(m_err.saved);
}

LogCapture::~LogCapture() {
  sendReportsBack();
  setDeathCallbacks(nullptr);
  s_capturedErr.store(-1);
  removeCrashHandlers();
  s_realOut.store(-1);
  s_realErr.store(-1);
  // A failure reported while the capture ran went into it, with what led
  // there: a failed test shows both.
  const bool failed = ::testing::Test::HasFailure();
  const std::string out = failed ? contents(m_out) : std::string();
  const std::string err = failed ? contents(m_err) : std::string();
  end(m_out);
  end(m_err);
  if (failed) {
    std::fprintf(stdout, "--- standard output captured during the failed test:\n%s", out.c_str());
    std::fprintf(stdout, "--- standard error captured during the failed test:\n%s", err.c_str());
    std::fflush(stdout);
  }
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
