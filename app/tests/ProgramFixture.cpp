#include "ProgramFixture.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/Wait.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRgb>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = boost::filesystem;

namespace programrun {

long pixelsOf(const QImage& picture, bool (*colour)(const QColor&)) {
  long n = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (colour(picture.pixelColor(x, y)))
        ++n;
  return n;
}

double paneShare(const QImage& picture, const QRect& area) {
  const QRect inside = area.intersected(picture.rect());
  if (inside.isEmpty())
    return 0;
  long pane = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QRgb c = picture.pixel(x, y);
      const int low = std::min({qRed(c), qGreen(c), qBlue(c)}), high = std::max({qRed(c), qGreen(c), qBlue(c)});
      pane += low > 225 && high - low < 12 ? 1 : 0;
    }
  return double(pane) / (double(inside.width()) * inside.height());
}

// Lines that Qt's QML engine or our overlay adapter writes for a fault of
// the interface: errors in files, bindings, scripts and loads.
std::vector<std::string> qmlWarnings(const std::string& text) {
  static const std::regex pattern(
      R"((qrc:/qml/|\.qml:|QML |TypeError|ReferenceError|Binding loop|not loaded|Unable to assign|is not a type))");
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, pattern))
      found.push_back(line);
  return found;
}

// The lines of the text at the level that no expected pattern explains.
static std::vector<std::string> linesNoneExplains(const std::string& text, const std::regex& level,
                                                  const std::vector<std::regex>& expected) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!std::regex_search(line, level))
      continue;
    bool known = false;
    for (const auto& pattern : expected)
      known = known || std::regex_search(line, pattern);
    if (!known)
      found.push_back(line);
  }
  return found;
}

// Error lines ("[e]") of the error log that a run on the offline sample
// writes every time, each for a reason that is no fault. Any other error
// line is one.
std::vector<std::string> unexpectedErrorLines(const std::string& text) {
  static const std::vector<std::regex> expected = {
      // Where the program was started, and the network thread's start.
      std::regex(R"re(\[e\] basePath: )re"),
      std::regex(R"re(\[e\] Starting cURL dispatch thread\.$)re"),
      // Font folders searched that this machine lacks.
      std::regex(R"re(\[e\] boost::filesystem::directory_iterator::construct: No such file or directory: ".*fonts.*"$)re"),
      // Caches and indexes a first start has not made yet: offline coverage
      // indexes and names, the routing graph, the regions' tile lists.
      std::regex(R"re(\[e\] (".*)?(content\.index|coverage/names\.ini|datasets/\w+\.tiles)("? not found)?$)re"),
      std::regex(R"re(\[e\] Error opening file .*(content\.index|coverage/names\.ini|datasets/\w+\.tiles)$)re"),
      std::regex(R"re(\[e\] Error parsing field translations\.$)re"),
      std::regex(R"re(\[e\] Parsing the routing_graph\.csv failed because the file .* does not exist!$)re"),
      // The disk caches' own indexes, read as the caches open.
      std::regex(R"re(\[e\] IStreamWrapper: error opening file stream$)re"),
      // The viewer asks for a navigation mode the sample does not register.
      std::regex(R"re(\[e\] NavigationMode NM_HELICOPTER not registered\.$)re"),
      // A C or POSIX system locale names no language a dataset offers.
      std::regex(R"re(\[e\] Language prefix (c|posix) not found\.$)re"),
      // A log-in drops the session cookie of any earlier one.
      std::regex(R"re(\[e\] Removing cookie\.\.\.$)re"),
  };
  static const std::regex error(R"re( \[e\] )re");
  return linesNoneExplains(text, error, expected);
}

std::vector<std::string> unexpectedWarningLines(const std::string& text) {
  static const std::vector<std::regex> expected = {
      // The viewer asks for a navigation mode the sample does not register.
      std::regex(R"re(\[w 10\] Unknown control Mode 'NM_HELICOPTER'\. Mode not changed\.$)re"),
      // The dataset's streaming server is named, also offline.
      std::regex(R"re(\[w 1\] (Connecting to server: |Collection: |Using http-Protocol: |Using stateless-Protocol: ))re"),
      std::regex(R"re(\[w 1\] (Connecting without proxy$|Connecting to server using ))re"),
      // The sample's regions have no "summer" style to set.
      std::regex(R"re(\[w 10\] Could not set the style summer for region \w+$)re"),
      std::regex(R"re(\[w 10\] selecting DEFAULT_TEXTURE_CHANNEL=texturemap$)re"),
      // Online, the sample names no partner service: the default address
      // does not resolve.
      std::regex(R"re(\[w 10\] Partner information \w+ not received: Couldn't resolve host name$)re"),
  };
  static const std::regex warning(R"re( \[w \d+\] )re");
  return linesNoneExplains(text, warning, expected);
}

bool summitIconColour(const QColor& c) {
  return std::abs(c.red() - 140) < 25 && std::abs(c.green() - 69) < 25 && c.blue() < 50;
}

namespace {

// The prefix of the reports' files; each program adds its process id.
fs::path reportPrefix(const testsupport::TestEnvironment& env) { return env.dir() / "sanitizer-report"; }

} // namespace

ProgramFixture::~ProgramFixture() {
  // Every program a test started has ended by now: the test's own and its
  // fixture's processes went before this base.
  for (const std::string& report : sanitizerReports())
    ADD_FAILURE() << "the program's sanitizer reported:\n" << report;
}

std::vector<std::string> ProgramFixture::sanitizerReports() const {
  std::vector<std::string> reports;
  const fs::path prefix = reportPrefix(m_env);
  if (!fs::exists(prefix.parent_path()))
    return reports;
  for (const auto& entry : fs::directory_iterator(prefix.parent_path()))
    if (entry.path().filename().string().rfind(prefix.filename().string() + ".", 0) == 0)
      reports.push_back(entry.path().string() + ":\n" + testsupport::readFile(entry.path()));
  std::sort(reports.begin(), reports.end());
  return reports;
}

void ProgramFixture::serveUpdateStatus() {
  if (!m_updateServer) {
    m_updateServer = std::make_unique<testsupport::LoopbackServer>();
    m_updateServer->serve("/status.xml", 200,
                          "<updateStatus><currentVersion>2.6</currentVersion><requiredVersion><linux>2.5.0.2</linux>"
                          "</requiredVersion></updateStatus>",
                          "text/xml");
    m_updateServer->start();
  }
  m_env.setVariable("KORVANE_TEST_UPDATE_STATUS_URL", m_updateServer->url("/status.xml"));
}

ProgramFixture::ProgramFixture(Needs needs) : m_needs(needs) {
  if (kWaitFactor > 1)
    m_env.setVariable("KORVANE_TEST_WAIT_FACTOR", std::to_string(kWaitFactor));
#if defined(__SANITIZE_THREAD__)
  // The options the suite runs with, and where the reports go.
  const char* options = std::getenv("TSAN_OPTIONS");
  std::string own = options && *options ? std::string(options) + ":" : std::string();
  m_env.setVariable("TSAN_OPTIONS", own + "log_path=" + reportPrefix(m_env).string());
#endif
}

void ProgramFixture::SetUp() {
  if (m_needs == Needs::nothing)
    return;
  if (!std::getenv("DISPLAY")) {
    GTEST_SKIP() << "needs a display";
  }
  ASSERT_TRUE(!m_needsTestHooks || KORVANE_PROGRAM_HAS_TEST_HOOKS)
      << "the windowed program tests drive the program through its test hooks: configure the build with "
         "-DKORVANE_TEST_HOOKS=ON (scripts/test does)";
  if (m_needs == Needs::sample) {
    ASSERT_TRUE(fs::exists(kSampleConfiguration)) << "build the viewer_sample target";
  }
}

fs::path ProgramFixture::data() const { return m_env.dir() / "xdg-data/de.altiplex.viewer2/3D Altiplex Viewer 2"; }

fs::path ProgramFixture::start() const {
  fs::create_directories(m_env.dir() / "start");
  return m_env.dir() / "start";
}

fs::path ProgramFixture::pngFolder() const {
  const char* pngs = std::getenv("KORVANE_TEST_PNG_DIR");
  const fs::path folder = pngs && *pngs ? fs::path(pngs) : m_env.dir() / "png";
  fs::create_directories(folder);
  return folder;
}

fs::path ProgramFixture::png(const std::string& step) const {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return pngFolder() / (std::string(info->name()) + "-" + step + ".png");
}

std::string ProgramFixture::errors() const {
  return testsupport::readFile(data() / "err.log") +
         (fs::exists(m_stderr) ? testsupport::readFile(m_stderr) : std::string());
}

std::string ProgramFixture::log(const std::string& suffix) const {
  // A program that never got as far as its log still has a failure to
  // report; the missing log is part of it.
  const fs::path file = data() / ("out" + suffix + ".log");
  if (!fs::exists(file)) {
    std::string held;
    boost::system::error_code error;
    for (fs::directory_iterator it(data(), error), end; !error && it != end; it.increment(error))
      held += " " + it->path().filename().string();
    return "(no log: " + file.string() + " was never written; the folder holds:" + (held.empty() ? " nothing" : held) +
           ")\n";
  }
  return testsupport::readFile(file);
}

std::string ProgramFixture::viewerReport() const {
  const std::string all = log();
  std::string digest;
  std::istringstream lines(all);
  for (std::string line; std::getline(lines, line);)
    if (line.find("] viewer") != std::string::npos || line.find(" [e] ") != std::string::npos ||
        line.find(" [w ") != std::string::npos)
      digest += line + '\n';
  return "the viewer's lines, errors and warnings:\n" + digest + "the whole log:\n" + all;
}

void ProgramFixture::writeScript(const std::vector<Step>& steps, bool close) {
  const fs::path file = m_env.dir() / "ui-script.txt";
  std::ofstream script(file.string());
  std::vector<Step> all = {{"wait", "splashScreen", "gone", "-", "120000"}};
  all.insert(all.end(), steps.begin(), steps.end());
  if (close)
    all.push_back({"close"});
  for (const Step& step : all) {
    std::string line;
    for (const std::string& field : step)
      line += (line.empty() ? "" : "\t") + field;
    script << line << "\n";
  }
  script.close();
  m_env.setVariable("KORVANE_TEST_UI_SCRIPT", file.string());
}

bool ProgramFixture::runScript(const std::vector<Step>& steps, const std::vector<std::string>& arguments,
                               const fs::path& stderrFile, int timeoutMs) {
  writeScript(steps);
  Process korvane(KORVANE_PROGRAM, arguments, start(), stderrFile);
  const bool ended = waitForText(data() / "out.log", "ui test: done", timeoutMs);
  m_exit = korvane.wait();
  return ended && log().find("ui test: FAILED") == std::string::npos;
}

bool ProgramFixture::waitForScript(const std::string& text, double seconds, std::size_t times) const {
  const auto count = [&text, times](const std::string& all) {
    std::size_t n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos && n < times; at = all.find(text, at + 1))
      ++n;
    return n;
  };
  return testsupport::waitFor(
             [&] {
               std::this_thread::sleep_for(std::chrono::milliseconds(50));
               const std::string all = log();
               return count(all) >= times || all.find("ui test: FAILED") != std::string::npos;
             },
             seconds * kWaitFactor) &&
         count(log()) >= times;
}

std::string ProgramFixture::logged(const std::string& path) const {
  const std::string all = log();
  const std::string key = "ui test: " + path + " = ";
  const std::size_t at = all.rfind(key);
  if (at == std::string::npos)
    return std::string();
  const std::size_t end = all.find('\n', at);
  return all.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

double ProgramFixture::loggedNumber(const std::string& path, const std::string& occurrence) const {
  const std::string all = log();
  const std::string key = "ui test: " + path + " = ";
  const std::size_t from = all.find(occurrence);
  const std::size_t at = all.find(key, from == std::string::npos ? 0 : from);
  return at == std::string::npos ? NAN : std::atof(all.c_str() + at + key.size());
}

} // namespace programrun
