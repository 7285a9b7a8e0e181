/*
 * Checks the form of time stamps and log lines, which stream each kind goes to, and how the
 * thresholds filter them. Most cases set the global thresholds, write through the log macros and
 * compare what a capture of both streams collected. Since the thresholds belong to the whole
 * process, a guard puts them back at the end of each test that changes them. The remaining cases
 * cover recovery after a refused write, the condition macro, and several threads writing at once.
 */
#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/TimeString.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <csignal>
#include <sys/resource.h>
#include <sstream>
#include <thread>
#include <vector>

namespace {

std::tm makeTime(int year, int month, int day, int h, int m, int s) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so March 2016 is stored as 116 and 2.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

// Saves the four thresholds when created and restores them when destroyed, also when an ASSERT
// leaves the test early. Without it a changed level would leak into later tests, such as the one
// for the default values.
struct ThresholdGuard {
  int e = DEBUG_ERROR_LEVEL, w = DEBUG_WARNING_LEVEL, i = DEBUG_INFO_LEVEL, v = DEBUG_VERBOSE_LEVEL;
  ~ThresholdGuard() {
    DEBUG_ERROR_LEVEL = e;
    DEBUG_WARNING_LEVEL = w;
    DEBUG_INFO_LEVEL = i;
    DEBUG_VERBOSE_LEVEL = v;
  }
};

// The fraction is optional because a stamp that falls on a whole second is written without one.
const char* const kStamp = R"(\d{4}-[A-Z][a-z]{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d{6})?)";

} // namespace

TEST(TimeString, FormatsWithFractionOnlyWhenNotWholeSecond) {
  // The fraction is padded to six digits: 42 microseconds give .000042.
  struct Case { std::tm time; unsigned micro; const char* expected; };
  const Case cases[] = {
      {makeTime(2016, 3, 7, 9, 5, 3), 0, "2016-Mar-07 09:05:03"},
      {makeTime(2016, 3, 7, 9, 5, 3), 42, "2016-Mar-07 09:05:03.000042"},
      {makeTime(2016, 3, 7, 9, 5, 3), 42117, "2016-Mar-07 09:05:03.042117"},
      {makeTime(1999, 12, 31, 23, 59, 59), 999999, "1999-Dec-31 23:59:59.999999"},
      {makeTime(2024, 1, 1, 0, 0, 0), 0, "2024-Jan-01 00:00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(korvaneLog::formatTimeString(c.time, c.micro), c.expected);
}

TEST(TimeString, NowHasTheStampForm) {
  EXPECT_TRUE(std::regex_match(timeString(), std::regex(kStamp))) << timeString();
}

TEST(Log, LinesCarryKindLevelAndGoToTheirStream) {
  ThresholdGuard guard;
  DEBUG_ERROR_LEVEL = 100;
  DEBUG_WARNING_LEVEL = 50;
  DEBUG_INFO_LEVEL = 10;
  testsupport::LogCapture capture;
  LOG_ERROR("broken " << 42);
  LOG_WARNING(10, "careful");
  LOG_INFO(10, "hello");
  // A line is written when its level is not above the threshold: 10 passes a threshold of 10, 11
  // does not.
  LOG_INFO(11, "too detailed");
  auto err = capture.errLines();
  auto out = capture.outLines();
  // These have to stop the test on failure, because the lines are indexed below.
  ASSERT_EQ(err.size(), 2u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::regex_match(err[0], std::regex(std::string(kStamp) + R"( \[e\] broken 42)"))) << err[0];
  EXPECT_TRUE(std::regex_match(err[1], std::regex(std::string(kStamp) + R"( \[w 10\] careful)"))) << err[1];
  EXPECT_TRUE(std::regex_match(out[0], std::regex(std::string(kStamp) + R"( \[i 10\] hello)"))) << out[0];
}

// A write refused once (here by a file size limit, as by a full disk)
// leaves the standard stream failed; the log writes again as soon as the
// cause has gone, and a test that counts lines after it still finds them.
TEST(Log, LinesAreWrittenAgainAfterAFailedWrite) {
  ThresholdGuard guard;
  DEBUG_ERROR_LEVEL = 100;
  DEBUG_INFO_LEVEL = 10;
  testsupport::LogCapture capture; // regular files: the limit applies to them
  // A write beyond the file size limit raises this signal, which ends the process by default. When
  // it is ignored, the write just fails with an error.
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // Only the soft limit drops to 0. The hard limit is kept, because an ordinary process could not
  // raise it again afterwards.
  const rlimit none{0, previous.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  LOG_ERROR("refused error");
  LOG_INFO(10, "refused information");
  // Read before the next log line, since logging again is expected to bring the streams back to
  // work. The result is checked only after the limit is lifted, when a failure message can be
  // written again.
  const bool refused = std::cerr.fail() && std::cout.fail();
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, handler);
  EXPECT_TRUE(refused) << "the limit did not refuse the writes";
  LOG_ERROR("error after");
  LOG_INFO(10, "information after");
  EXPECT_EQ(capture.count("[e] error after"), 1u);
  EXPECT_EQ(capture.count("[i 10] information after"), 1u);
  // The refused lines are lost for good and must not turn up later from a buffer.
  EXPECT_EQ(capture.count("refused"), 0u);
}

TEST(Log, EveryLineOfAMessageCarriesTheStampAndKind) {
  ThresholdGuard guard;
  DEBUG_INFO_LEVEL = 10;
  DEBUG_WARNING_LEVEL = 50;
  struct Case {
    std::string message;
    std::vector<std::string> lines;
  };
  // Line breaks at the end are dropped, while empty lines at the start or in the middle are kept.
  // An empty message still gives one line with its stamp.
  const std::vector<Case> cases = {
      {"one", {"one"}},
      {"", {""}},
      {"head\n  a : 1\n  b : 2", {"head", "  a : 1", "  b : 2"}},
      {"ends\n\n", {"ends"}},
      {"gap\n\nafter", {"gap", "", "after"}},
      {"\nfirst empty", {"", "first empty"}},
  };
  for (const auto& c : cases) {
    testsupport::LogCapture capture;
    LOG_INFO(1, c.message);
    LOG_WARNING(1, c.message);
    const auto out = capture.outLines();
    const auto err = capture.errLines();
    ASSERT_EQ(out.size(), c.lines.size()) << c.message;
    ASSERT_EQ(err.size(), c.lines.size()) << c.message;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      // The expected text becomes part of a regular expression, so new cases need to avoid or
      // escape characters with a special meaning there.
      EXPECT_TRUE(std::regex_match(out[i], std::regex(std::string(kStamp) + R"( \[i 1\] )" + c.lines[i])))
          << out[i];
      EXPECT_TRUE(std::regex_match(err[i], std::regex(std::string(kStamp) + R"( \[w 1\] )" + c.lines[i])))
          << err[i];
    }
  }
}

TEST(Log, ThresholdsGateEachKind) {
  ThresholdGuard guard;
  // A threshold of 0 hides even errors, though LOG_ERROR takes no level from the caller.
  DEBUG_ERROR_LEVEL = 0;
  DEBUG_WARNING_LEVEL = 5;
  DEBUG_INFO_LEVEL = 0;
  testsupport::LogCapture capture;
  LOG_ERROR("hidden error");
  LOG_WARNING(10, "hidden warning");
  LOG_WARNING(0, "level zero warning");
  // Level 0 still passes a threshold of 0, while level 1 below is held back.
  LOG_INFO(0, "level zero info");
  LOG_INFO(1, "hidden info");
  EXPECT_EQ(capture.count("hidden"), 0u);
  EXPECT_EQ(capture.count("level zero warning"), 1u);
  EXPECT_EQ(capture.count("level zero info"), 1u);
}

// Reads the globals as they are, so it holds only if tests run earlier in the same process have
// restored them.
TEST(Log, DefaultThresholdsAreThoseOfStartUp) {
  EXPECT_EQ(DEBUG_ERROR_LEVEL, 100);
  EXPECT_EQ(DEBUG_WARNING_LEVEL, 50);
  EXPECT_EQ(DEBUG_INFO_LEVEL, 10);
  EXPECT_EQ(DEBUG_VERBOSE_LEVEL, 0);
}

namespace {
int checked(int value) {
  // The macro returns -1 from this function when the condition is false, so the doubling is
  // skipped.
  CHECK_CONDITION_RETURN(value > 0, -1);
  return value * 2;
}
} // namespace

TEST(Log, FailedConditionLogsTheExpressionAndSkipsTheWork) {
  testsupport::LogCapture capture;
  EXPECT_EQ(checked(2), 4);
  EXPECT_EQ(checked(0), -1);
  auto lines = capture.linesContaining("Failed condition: value > 0");
  // Exactly one line: checked(2) meets the condition and logs nothing.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" [e] "), std::string::npos);
}

// The program points standard output at a plain file buffer, which only one
// thread at a time may write. Log lines and printed text from several
// threads must all come through whole (and, under the thread sanitizer,
// without a race on the buffer).
TEST(Log, PrintedTextAndLogLinesFromManyThreadsShareOneLock) {
  ThresholdGuard guard;
  DEBUG_INFO_LEVEL = 10;
  // A plain buffer without a lock of its own, so only the lock shared by the two macros keeps the
  // threads apart.
  std::stringbuf buffer;
  std::streambuf* const saved = std::cout.rdbuf(&buffer);
  constexpr int threads = 4, rounds = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < rounds; ++i) {
        // Odd rounds print and even rounds log, so each thread mixes both ways of writing, 100
        // lines each.
        if (i % 2)
          PRINT_OUT("printed " << t << ' ' << i << '\n');
        else
          LOG_INFO(1, "logged " << t << ' ' << i);
      }
    });
  for (std::thread& writer : writers)
    writer.join();
  // Comes after all threads have been joined. The standard stream must stop using the local buffer
  // before it goes out of scope.
  std::cout.rdbuf(saved);

  std::istringstream text(buffer.str());
  // One digit stands for the thread, which suits numbers 0 to 3; more than ten threads would need
  // a wider pattern.
  const std::regex logged(std::string(kStamp) + R"( \[i 1\] logged \d \d+)");
  const std::regex printed(R"(printed \d \d+)");
  int lines = 0;
  for (std::string line; std::getline(text, line); ++lines)
    EXPECT_TRUE(std::regex_match(line, logged) || std::regex_match(line, printed)) << line;
  // 4 threads with 200 rounds make 800 lines. Merged or lost lines would change the count, and
  // mixed ones would fail the match above.
  EXPECT_EQ(lines, threads * rounds);
}
