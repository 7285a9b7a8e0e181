// The real program's first pages after the update check against a loopback
// status server: the manual update page, the network set-up page, and no
// check at all when offline.

#include "ProgramFixture.h"

#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>


namespace fs = boost::filesystem;
using programrun::Process;
using testsupport::readFile;

namespace {

// SetUp() serves the update statuses, shows() runs the program against one of them and waits for a
// page, and the tests then read the logs that run left in data().
class PageFlowProgramTest : public programrun::ProgramFixture {
protected:
  PageFlowProgramTest() : ProgramFixture(Needs::display) {}
  void SetUp() override {
    ProgramFixture::SetUp();
    if (!ready())
      return;
    m_server.serve("/required.xml", 200,
                   "<updateStatus><currentVersion>3</currentVersion><requiredVersion><linux>2.6</linux>"
                   "</requiredVersion></updateStatus>", "text/xml");
    m_server.serve("/fine.xml", 200,
                   "<updateStatus><currentVersion>2.6</currentVersion><requiredVersion><linux>2.5.0.2</linux>"
                   "</requiredVersion></updateStatus>", "text/xml");
    m_server.serve("/empty.xml", 200, "", "text/xml");
    m_server.start();
  }
  // Runs the program against `path` of the server until it shows `page`.
  bool shows(const std::string& path, const std::string& page, const std::vector<std::string>& arguments = {}) {
    m_env.setVariable("KORVANE_TEST_UPDATE_STATUS_URL", m_server.url(path));
    // A page line left by the run before could satisfy the wait at once: /empty.xml and
    // /missing.xml, run one after the other, expect the same page.
    fs::remove(data() / "out.log");
    Process korvane(KORVANE_PROGRAM, arguments, start());
    return programrun::waitForText(data() / "out.log", "main window: page 'qrc:/qml/" + page + "'");
  }

  testsupport::LoopbackServer m_server;
};

} // namespace

TEST_F(PageFlowProgramTest, UpdateCheckChoosesTheFirstPage) {
  EXPECT_TRUE(shows("/required.xml", "ManualUpdatePage.qml")) << readFile(data() / "out.log");
  // The log fills the status file's 2.6 up to four parts. This has to be read before the next
  // shows(), which removes out.log.
  EXPECT_NE(readFile(data() / "out.log").find("   required version : 2.6.0.0"), std::string::npos);
  EXPECT_TRUE(shows("/fine.xml", "TitlePage.qml")) << readFile(data() / "out.log");
  EXPECT_TRUE(shows("/empty.xml", "NetworkSetupPage.qml")) << readFile(data() / "out.log");
  // No route is served under this path, so a failed request is held to the same page as an empty
  // answer.
  EXPECT_TRUE(shows("/missing.xml", "NetworkSetupPage.qml")) << readFile(data() / "out.log");

  // The status that led to the manual update page above must now change nothing. The unchanged
  // request count shows that it was not even fetched.
  const std::size_t before = m_server.requestCount();
  EXPECT_TRUE(shows("/required.xml", "TitlePage.qml", {"--offline"})) << readFile(data() / "out.log");
  EXPECT_EQ(m_server.requestCount(), before);
}

TEST_F(PageFlowProgramTest, AConfigurationFileThatCannotBeReadIsNamed) {
  // A folder with a configuration file's name exists and yet cannot be read as a file, which sets
  // it apart from the missing one.
  const fs::path folder = m_env.dir() / "a folder.ini";
  fs::create_directories(folder);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {(m_env.dir() / "no such file.ini").string(), "does not exist"},
      {folder.string(), "cannot be read"},
  };
  for (const auto& [file, why] : cases) {
    EXPECT_TRUE(shows("/fine.xml", "ErrorPage.qml", {"--offline", "--configuration-file", file}))
        << readFile(data() / "out.log");
    // shows() does not remove err.log, so the message is matched together with the file's name,
    // and one case cannot pass on the other's line.
    EXPECT_NE(readFile(data() / "err.log").find("the configuration file '" + file + "' " + why), std::string::npos)
        << readFile(data() / "err.log");
  }
}
