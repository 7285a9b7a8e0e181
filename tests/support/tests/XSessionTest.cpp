// Two clicks a test makes on one spot reach the window as two clicks, as a
// person's do; a double click asked for stays one. xev, on the session's own
// display, reports the presses with the server's times, which a toolkit
// compares with its double-click time.

#include "tests/support/XSession.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

using testsupport::XSession;

namespace {

// The server times of the button presses xev reported.
std::vector<long long> pressTimes(const std::string& report) {
  static const std::regex press("ButtonPress event,[^\\n]*\\n[^\\n]*time (\\d+)");
  std::vector<long long> times;
  for (std::sregex_iterator it(report.begin(), report.end(), press), end; it != end; ++it)
    times.push_back(std::stoll((*it)[1]));
  return times;
}

// Runs xev, clicks into its window as `clicks` says and gives the press
// times.
template <typename Clicks> std::vector<long long> pressesOf(Clicks clicks) {
  XSession x(640, 480);
  EXPECT_TRUE(x.ok()) << x.error();
  if (!x.ok())
    return {};
  std::string report;
  std::thread xev([&] { x.run({"xev", "-geometry", "300x300", "-event", "button"}, &report, 120.0); });
  const std::string window = x.waitForWindow("^Event Tester$", 60.0);
  int left = 0, top = 0;
  const bool placed = !window.empty() && x.windowOrigin(window, left, top);
  EXPECT_TRUE(placed) << "xev showed no window";
  if (placed)
    clicks(x, left + 150, top + 150);
  // The window's end ends xev, whose report then is whole.
  if (!window.empty())
    x.xdotool({"windowkill", window});
  xev.join();
  return pressTimes(report);
}

TEST(XSession, TwoClicksOnOneSpotComeApartByMoreThanADoubleClickTime) {
  const std::vector<long long> times = pressesOf([](const XSession& x, int px, int py) {
    x.click(px, py);
    x.click(px, py);
  });
  ASSERT_EQ(times.size(), 2u);
  EXPECT_GE(times[1] - times[0], 400) << "the toolkit would take the two clicks for a double click";
}

TEST(XSession, ADoubleClickAskedForStaysOne) {
  const std::vector<long long> times = pressesOf([](const XSession& x, int px, int py) { x.click(px, py, 1, 2); });
  ASSERT_EQ(times.size(), 2u);
  EXPECT_LT(times[1] - times[0], 400);
}

} // namespace
