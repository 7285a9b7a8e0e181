// The capture must never hide why a test died, nor leave files behind.

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

using testsupport::LogCapture;

namespace {

// Stands for a sanitizer's handler: it reports on standard error, then ends
// the process.
void reportingHandler(int) {
  const char text[] = "report from the previous handler\n";
  (void)!write(STDERR_FILENO, text, sizeof text - 1);
  _exit(7);
}

void writeAfterExit() { std::fputs("written after exit\n", stderr); }

bool undefinedBehaviorSanitizerLoaded() {
  return dlsym(RTLD_DEFAULT, "__ubsan_handle_add_overflow") != nullptr;
}

std::string target(int fd) {
  char path[256] = {};
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

TEST(LogCapture, CapturesBothStreams) {
  LogCapture capture;
  std::printf("to out\n");
  std::fprintf(stderr, "to err\n");
  EXPECT_EQ(capture.outLines(), std::vector<std::string>{"to out"});
  EXPECT_EQ(capture.errLines(), std::vector<std::string>{"to err"});
  EXPECT_EQ(capture.count("to "), 2u);
}

TEST(LogCapture, ACrashReportReachesTheRealStream) {
  EXPECT_EXIT(
      {
        signal(SIGABRT, reportingHandler);
        LogCapture capture;
        std::fprintf(stderr, "captured\n");
        std::abort();
      },
      testing::ExitedWithCode(7), "report from the previous handler");
}

// UndefinedBehaviorSanitizer ends the process itself (no signal) and keeps a
// report descriptor of its own beside AddressSanitizer's.
TEST(LogCapture, AnUndefinedBehaviorReportReachesTheRealStream) {
  if (!undefinedBehaviorSanitizerLoaded())
    GTEST_SKIP() << "built without UndefinedBehaviorSanitizer";
  EXPECT_EXIT(
      {
        LogCapture capture;
        volatile int largest = INT_MAX;
        const int overflowed = largest + 1;
        std::fprintf(stderr, "captured %d\n", overflowed);
        // Without halt_on_error the report is written and the run goes on.
        _exit(3);
      },
      [](int) { return true; }, "runtime error: signed integer overflow");
}

TEST(LogCapture, ExitWhileCapturedRestoresTheStreams) {
  EXPECT_EXIT(
      {
        std::atexit(writeAfterExit);
        LogCapture capture;
        std::exit(5);
      },
      testing::ExitedWithCode(5), "written after exit");
}

TEST(LogCapture, LeavesNoFileInTheFolder) {
  const std::string before = target(STDOUT_FILENO);
  {
    LogCapture capture;
    const std::string during = target(STDOUT_FILENO);
    EXPECT_NE(during.find("korvane-log-out"), std::string::npos) << during;
    EXPECT_NE(during.find("(deleted)"), std::string::npos) << during;
    std::printf("still readable\n");
    EXPECT_EQ(capture.outLines(), std::vector<std::string>{"still readable"});
  }
  EXPECT_EQ(target(STDOUT_FILENO), before);
}
