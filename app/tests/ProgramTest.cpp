// The real program, started with HOME and the XDG folders in a temporary
// folder and judged by its log files: the window-less terminate run, bad
// options, secrets, the normal start under the display, and the installed
// copy finding its shipped files.

#include "ProgramFixture.h"

#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace fs = boost::filesystem;
using programrun::Process;
using testsupport::readFile;

namespace {

class ProgramTest : public programrun::ProgramFixture {
protected:
  ProgramTest() : ProgramFixture(Needs::nothing) {}
  // Every secret of `secrets` that any file of the temporary folder holds.
  std::vector<std::string> leaks(const std::vector<std::string>& secrets) const {
    std::vector<std::string> found;
    for (const auto& s : secrets)
      for (const auto& f : programrun::filesContaining(m_env.dir() / "xdg-data", s))
        found.push_back(s + " in " + f);
    return found;
  }
};

const std::vector<std::string> kSecrets = {"s3cr3tT0ken", "S3ssion42", "pr0xyPass"};
const std::string kSecretLink = "ax3d://alps?token=s3cr3tT0ken&sess_id=S3ssion42";

} // namespace

TEST_F(ProgramTest, TerminateRunIdentifiesItselfAndEndsWithoutWindow) {
  Process korvane(KORVANE_PROGRAM, {"a", "b", "--terminate-instances", "--webstart=" + kSecretLink,
                                    "http://user:pr0xyPass@proxy.example/"}, start());
  ASSERT_EQ(korvane.wait(), 0);
  const std::string out = readFile(data() / "out.log");
  EXPECT_NE(out.find("the application identifies itself as '3D Altiplex Viewer 2', version 2.5.0.2"),
            std::string::npos) << out;
  EXPECT_NE(out.find("the current working directory is '" + start().string() + "'"), std::string::npos);
  EXPECT_NE(out.find(std::string("command line parameter #0: '") + KORVANE_PROGRAM + "'"), std::string::npos);
  EXPECT_NE(out.find("command line parameter #1: 'a'"), std::string::npos);
  EXPECT_NE(out.find("command line parameter #2: 'b'"), std::string::npos);
  EXPECT_NE(out.find("command line parameter #4: '--webstart=ax3d://alps?token=***&sess_id=***'"),
            std::string::npos) << out;
  EXPECT_NE(out.find("command line parameter #5: 'http://user:***@proxy.example/'"), std::string::npos) << out;
  EXPECT_EQ(out.find("Qt reports"), std::string::npos); // no application, no window
  // Only the engine's line of reading the bootstrap configuration, which it
  // writes as an error (before the log opened, and held for it).
  const std::string err = readFile(data() / "err.log");
  EXPECT_EQ(err.find(" [e] basePath: \n"), err.find('\n') - std::string(" [e] basePath: ").size()) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_FALSE(fs::exists(data() / "~log.lock"));
  EXPECT_EQ(leaks(kSecrets), std::vector<std::string>{});
}

TEST_F(ProgramTest, BadInputEndsWithOneErrorLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"--region-index", "abc"}, "An error occurred: the argument ('abc') for option '--region-index' is invalid\n"},
      {{"--offline=perhaps"}, "An error occurred: the argument ('perhaps') for option '--offline' is invalid"},
      {{"--remote"}, "An error occurred: the required argument for option '--remote' is missing\n"},
      {{"--region-index=token=s3cr3tT0ken"}, "An error occurred: the argument ('token=***') for option"},
  };
  const fs::path terminalOut = m_env.dir() / "stdout.txt", terminalErr = m_env.dir() / "stderr.txt";
  for (const auto& c : cases) {
    fs::remove(terminalOut);
    fs::remove(terminalErr);
    Process korvane(KORVANE_PROGRAM, c.arguments, start(), terminalErr, terminalOut);
    EXPECT_EQ(korvane.wait(), 255) << c.arguments[0];
    // The reason, once, as the last line; before it only what the engine
    // logged while the configuration was read.
    const std::string err = readFile(data() / "err.log");
    const std::size_t reason = err.find("An error occurred: ");
    ASSERT_NE(reason, std::string::npos) << err;
    EXPECT_EQ(err.compare(reason, c.line.size(), c.line), 0) << err;
    EXPECT_EQ(err.find('\n', reason), err.size() - 1) << err;
    EXPECT_EQ(err.find("An error occurred", reason + 1), std::string::npos) << err;
    // The terminal gets the reason alone; whatever else the start wrote
    // before it ended is in the logs.
    const std::string terminal = readFile(terminalErr);
    EXPECT_EQ(terminal.rfind("korvane: " + c.line.substr(0, c.line.find('\n')), 0), 0u) << terminal;
    EXPECT_EQ(std::count(terminal.begin(), terminal.end(), '\n'), 1) << terminal;
    EXPECT_EQ(readFile(terminalOut), "");
  }
  EXPECT_EQ(leaks(kSecrets), std::vector<std::string>{});
}

// "--help", "--version" and every other option that is not the program's
// are ignored: the program starts as without them and prints nothing. A
// secret given as the word after its option is masked, and a flood of
// arguments fills no log.
TEST_F(ProgramTest, UnknownOptionsStartTheProgramAsWithoutThemAndPrintNothing) {
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "needs a display";
  std::vector<std::string> many;
  for (int i = 0; i < 80000; ++i)
    many.push_back("--u" + std::to_string(i));
  struct Case {
    std::vector<std::string> arguments;
  };
  const std::vector<Case> cases = {
      {{"--help"}},
      {{"-h", "--offline", "-v", "--version", "--bogus=7", "--password", "hunter2", "--api-key=s3cr3tT0ken"}},
      {many},
  };
  const fs::path terminalOut = m_env.dir() / "stdout.txt", terminalErr = m_env.dir() / "stderr.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " and " + std::to_string(c.arguments.size() - 1) + " more");
    fs::remove(terminalOut);
    fs::remove(terminalErr);
    fs::remove(data() / "out.log");
    Process korvane(KORVANE_PROGRAM, c.arguments, start(), terminalErr, terminalOut);
    ASSERT_TRUE(programrun::waitForText(data() / "out.log", "the main window shows")) << readFile(data() / "out.log");
    const std::string out = readFile(data() / "out.log");
    EXPECT_NE(out.find("main window: page 'qrc:/qml/welcome.qml'"), std::string::npos) << out;
    korvane.terminate();
    korvane.wait();
    EXPECT_EQ(readFile(terminalOut), "");
    const std::string err = readFile(terminalErr);
    for (const char* word : {"--help", "--bogus", "--u1", "Usage", "2.5.0.2"})
      EXPECT_EQ(err.find(word), std::string::npos) << word << ": " << err;
    EXPECT_EQ(readFile(data() / "err.log").find("unknown option"), std::string::npos);
    // One line per argument up to a bound, the rest in one line.
    std::size_t lines = 0;
    for (std::size_t at = out.find("command line parameter #"); at != std::string::npos;
         at = out.find("command line parameter #", at + 1))
      ++lines;
    EXPECT_EQ(lines, std::min<std::size_t>(c.arguments.size() + 1, 64)) << out.substr(0, 4000);
    if (c.arguments.size() == 8) {
      EXPECT_NE(out.find("command line parameter #7: '***'"), std::string::npos) << out;
      EXPECT_NE(out.find("command line parameter #8: '--api-key=***'"), std::string::npos) << out;
    }
    if (c.arguments.size() + 1 > 64) {
      EXPECT_NE(out.find("command line parameters #64 to #80000: 79937 more, not written"), std::string::npos);
    }
    EXPECT_EQ(leaks({"hunter2", "s3cr3tT0ken"}), std::vector<std::string>{});
  }
}

TEST_F(ProgramTest, NormalStartShowsTheWindowFromTheProgramsFolder) {
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "needs a display";
  fs::create_directories(data());
  { std::ofstream((data() / "resume.cfg").string()) << "--region-index\nabc\n"; }
  { std::ofstream((data() / "laststartup.cfg").string()) << "<options><branding>beta</branding></options>"; }

  Process korvane(KORVANE_PROGRAM, {"--resume", "--webstart", kSecretLink}, start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "the main window shows")) << readFile(data() / "out.log");
  const std::string out = readFile(data() / "out.log");
  const std::string programFolder = fs::path(KORVANE_PROGRAM).parent_path().string();
  EXPECT_NE(out.find("the current working directory is '" + start().string() + "'"), std::string::npos);
  EXPECT_NE(out.find("the main window shows 'qrc:/qml/welcome.qml' in the working directory '" + programFolder + "'"),
            std::string::npos) << out;
  EXPECT_NE(out.find("Qt reports the application file path: '" + std::string(KORVANE_PROGRAM) + "'"),
            std::string::npos) << out;
  // The broken resume file was passed over for the old one, which is consumed.
  EXPECT_TRUE(fs::exists(data() / "resume.cfg"));
  EXPECT_FALSE(fs::exists(data() / "laststartup.cfg"));
  EXPECT_NE(readFile(data() / "err.log").find("ignoring the resume file"), std::string::npos);
  EXPECT_TRUE(fs::exists(data() / "~log.lock"));

  // A second copy meanwhile takes the next slot.
  Process second(KORVANE_PROGRAM, {"--terminate-instances"}, start());
  EXPECT_EQ(second.wait(), 0);
  EXPECT_NE(readFile(data() / "out-1.log").find("command line parameter #1: '--terminate-instances'"),
            std::string::npos);

  korvane.terminate();
  korvane.wait();
  EXPECT_EQ(leaks(kSecrets), std::vector<std::string>{});
}

TEST_F(ProgramTest, InstalledCopyFindsItsFiles) {
  const fs::path prefix = m_env.dir() / "prefix";
  const std::string command = std::string("\"") + CMAKE_COMMAND_PATH + "\" --install \"" + KORVANE_BUILD_DIR +
                              "\" --prefix \"" + prefix.string() + "\" >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const fs::path installed = prefix / "bin/korvane";
  ASSERT_TRUE(fs::exists(installed));
  EXPECT_TRUE(fs::is_directory(prefix / "share/korvane"));
  EXPECT_TRUE(fs::exists(prefix / "share/korvane/images/compass.png"));
  const std::string desktop = readFile(prefix / "share/applications/korvane.desktop");
  EXPECT_NE(desktop.find("MimeType=x-scheme-handler/ax3d;"), std::string::npos);
  EXPECT_NE(desktop.find("Icon=korvane\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/scalable/apps/korvane.svg"));
  EXPECT_TRUE(fs::exists(prefix / "share/korvane/korvane-sample-regions.ini"));

  Process terminate(installed.string(), {"--terminate-instances"}, start());
  ASSERT_EQ(terminate.wait(), 0);
  EXPECT_NE(readFile(data() / "out.log").find("command line parameter #0: '" + installed.string() + "'"),
            std::string::npos);

  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "the windowed run needs a display";
  { std::ofstream((prefix / "share/korvane/autostart.cfg").string()) << kSecretLink; }
  // What installed is the program as shipped: the test hooks' variables
  // move neither its servers nor its files, nor drive it.
  testsupport::LoopbackServer server;
  server.serve("/status.xml", 200,
               "<updateStatus><currentVersion>2.6</currentVersion><requiredVersion><linux>2.5.0.2</linux>"
               "</requiredVersion></updateStatus>", "text/xml");
  server.start();
  for (const char* variable : {"KORVANE_TEST_UPDATE_STATUS_URL", "KORVANE_TEST_CONFIG_DOWNLOAD_URL",
                               "KORVANE_TEST_MANUAL_UPDATE_XML_URL", "KORVANE_TEST_MANUAL_UPDATE_DOWNLOAD_URL",
                               "KORVANE_TEST_ANALYTICS_URL"})
    m_env.setVariable(variable, server.url("/status.xml"));
  m_env.setVariable("KORVANE_TEST_AUTOSTART_FILE", m_env.dir().write("autostart.cfg", "ax3d://beta").string());
  m_env.setVariable("KORVANE_TEST_UI_SCRIPT", m_env.dir().write("ui.txt", "log\tnobody.name\nclose\n").string());
  m_env.setVariable("KORVANE_TEST_VIEWER_CLOSE", std::string("1"));
  Process korvane(installed.string(), {"-k"}, start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "the main window shows")) << readFile(data() / "out.log");
  // The shipped program names no update server: no check, and the shipped
  // autostart link's download (from the shipped configuration server, not
  // reachable here) has ended.
  ASSERT_TRUE(programrun::waitForText(data() / "out.log",
                                      "main window: page 'qrc:/qml/RemoteConfigurationFailurePage.qml'"))
      << readFile(data() / "out.log");
  EXPECT_NE(readFile(data() / "out.log").find("no update server is configured; the update check is skipped"),
            std::string::npos);
  const std::string out = readFile(data() / "out.log");
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(out.find("ui test:"), std::string::npos) << out;
  EXPECT_NE(out.find("opened '" + (prefix / "share/korvane/autostart.cfg").string() + "'"), std::string::npos) << out;
  EXPECT_NE(out.find("content of that file: 'ax3d://alps?token=***&sess_id=***'"), std::string::npos) << out;
  EXPECT_NE(out.find("in the working directory '" + start().string() + "'"), std::string::npos) << out;
  korvane.terminate();
  korvane.wait();
  EXPECT_EQ(leaks(kSecrets), std::vector<std::string>{});
}
