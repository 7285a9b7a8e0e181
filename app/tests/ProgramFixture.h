#pragma once
// What every test of the real program stands on: HOME and the XDG folders
// in a temporary folder, the folder the program starts in, and its log.

#include "ProgramRun.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include <memory>
#include <string>
#include <vector>

class QColor;
class QImage;
class QRect;

namespace testsupport {
class LoopbackServer;
}

namespace programrun {

// The sample region, built by the viewer_sample target.
inline const boost::filesystem::path kSample = boost::filesystem::path(KORVANE_BUILD_DIR) / "sample";
inline const std::string kSampleConfiguration = (kSample / "korvane-sample.ini").string();

// Lines that Qt's QML engine or our overlay adapter writes for a fault of
// the interface.
std::vector<std::string> qmlWarnings(const std::string& text);
// Error lines of a log other than those a run on the offline sample writes
// every time for a reason that is no fault.
std::vector<std::string> unexpectedErrorLines(const std::string& text);
// Warning lines of a log other than those a run on the sample writes for a
// reason that is no fault of the run.
std::vector<std::string> unexpectedWarningLines(const std::string& text);

// One step of an interface script (KORVANE_TEST_UI_SCRIPT, see
// app/testhooks/InterfaceTestDriver.h): its fields, joined by tabs.
using Step = std::vector<std::string>;
// Waits for the first refined picture.
inline const Step kWaitRefined = {"wait", "defaultUI.refinement", ">=", "1", "120000"};

// How many pixels of the picture are of the colour.
long pixelsOf(const QImage& picture, bool (*colour)(const QColor&));
// The share (0 to 1) of the area's pixels that are near white and grey:
// near 1 on a pane such as the card of what was picked (the terrain shows
// through it a little), far less on the terrain.
double paneShare(const QImage& picture, const QRect& area);
// The brown slope of the sample's summit icons.
bool summitIconColour(const QColor& c);

class ProgramFixture : public ::testing::Test {
protected:
  enum class Needs { nothing, display, sample };
  // `sample` needs the display as well.
  // The program learns the wait factor too (its wait for a terminated copy).
  explicit ProgramFixture(Needs needs = Needs::sample);
  ~ProgramFixture() override;

  // Skips the test without a display; fails it without the sample, and
  // (but for Needs::nothing) in a build whose program has no test hooks.
  // A fixture's own SetUp goes on only when ready().
  void SetUp() override;
  static bool ready() { return !IsSkipped() && !HasFatalFailure(); }

  // The program's data folder, where its logs go.
  boost::filesystem::path data() const;
  // The working folder the program starts in (made on first use).
  boost::filesystem::path start() const;
  // The folder a test keeps its grabs in: KORVANE_TEST_PNG_DIR when it is
  // set, else one in the test's folder (made on first use).
  boost::filesystem::path pngFolder() const;
  // The file of a grab of the test's: "<test name>-<step>.png" in that
  // folder.
  boost::filesystem::path png(const std::string& step) const;
  // The log "out<suffix>.log".
  std::string log(const std::string& suffix = "") const;
  // For a failure message: the viewer's own lines, its test hook's and
  // every error and warning first, then the whole log. A report cut down
  // to its start still says how far the program got.
  std::string viewerReport() const;
  // Where `text` first stands in the log, npos when absent.
  std::size_t at(const std::string& text) const { return log().find(text); }
  // The program's error log and standard error (which the test's programs
  // write into m_stderr).
  std::string errors() const;
  // The value the last "log" step of an interface script wrote for `path`.
  std::string logged(const std::string& path) const;
  // The value `path` had in the first "log" step after `occurrence`; NaN
  // when there is none.
  double loggedNumber(const std::string& path, const std::string& occurrence) const;

  // Writes the interface script for the next program the test starts: it
  // waits for the start's splash to go, takes the steps, and closes the
  // window, unless the test closes it itself (`close` false).
  void writeScript(const std::vector<Step>& steps, bool close = true);
  // Waits until the log holds `text` (a line of the script's) `times`
  // times, for up to `seconds` (times the wait factor); false when it never
  // came or a step of the script failed first.
  bool waitForScript(const std::string& text, double seconds = 180.0, std::size_t times = 1) const;
  // Starts the program with the arguments and the script of the steps, and
  // waits (up to `timeoutMs`) for the script's end and then the program's,
  // whose exit status goes into m_exit; true when every step passed. The
  // program's standard error goes into `stderrFile` when one is given.
  bool runScript(const std::vector<Step>& steps, const std::vector<std::string>& arguments,
                 const boost::filesystem::path& stderrFile = {}, int timeoutMs = 240000);

  // Lets the program start online: a loopback update server answers every
  // check with "up to date". Tests of what the network brings start the
  // program this way, since started with --offline it sends nothing.
  void serveUpdateStatus();

  // Under the thread sanitizer, every program a test starts writes its
  // reports into files of the test's folder instead of its standard error,
  // which most tests keep to themselves: a test whose program reported
  // fails, and prints the reports.
  std::vector<std::string> sanitizerReports() const;

  testsupport::TestEnvironment m_env;
  // Where the test's programs write their standard error, when it asks.
  boost::filesystem::path m_stderr = m_env.dir() / "stderr.log";
  // Tests that drive the program only from outside, as a person does, run
  // the shipped program too.
  bool m_needsTestHooks = true;
  // The exit status of the program runScript ran last; -1 before.
  int m_exit = -1;

private:
  const Needs m_needs;
  std::unique_ptr<testsupport::LoopbackServer> m_updateServer;
};

} // namespace programrun
