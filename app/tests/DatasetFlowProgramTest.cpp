// The real program's way to a dataset against a loopback update and
// configuration server: a local configuration file, a remote download (also
// through a redirect), a failed download, a link, the shipped autostart
// link, the version a dataset's enciphered start file demands, and the
// installer the manual update page offers.

#include "ProgramFixture.h"

#include "engine/foundation/ini/EncipheredIni.h"
#include "tests/fakes/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <optional>
#include <unistd.h>

namespace fs = boost::filesystem;
using programrun::Process;
using programrun::filesContaining;
using programrun::waitForText;
using testsupport::readFile;

namespace {

const std::string kFine = "<updateStatus><currentVersion>2.6</currentVersion><requiredVersion><linux>2.5.0.2</linux>"
                          "</requiredVersion></updateStatus>";

class DatasetFlowProgramTest : public programrun::ProgramFixture {
protected:
  DatasetFlowProgramTest() : ProgramFixture(Needs::display) {}
  void SetUp() override {
    ProgramFixture::SetUp();
    if (!ready())
      return;
    m_server.put("/update/status.xml", kFine);
    m_server.start();
    m_env.setVariable("KORVANE_TEST_UPDATE_STATUS_URL", m_server.baseUrl() + "/update/status.xml");
    m_env.setVariable("KORVANE_TEST_CONFIG_DOWNLOAD_URL", m_server.baseUrl() + "/configs/");
    m_env.setVariable("KORVANE_TEST_MANUAL_UPDATE_XML_URL", m_server.baseUrl() + "/update/manual_update.xml");
    m_env.setVariable("KORVANE_TEST_MANUAL_UPDATE_DOWNLOAD_URL", m_server.baseUrl() + "/update/korvane-setup.tar.gz");
    m_env.setVariable("KORVANE_TEST_AUTOSTART_FILE", (m_env.dir() / "autostart.cfg").string());
  }
  // Qt's and QML's own messages.
  fs::path qtMessages() const { return m_env.dir() / "qt-messages.txt"; }
  std::string logs() const { return log() + readFile(data() / "err.log") + readFile(qtMessages()); }
  // Serves a remote dataset "configs/<name>/".
  void putDataset(const std::string& name, const std::string& startup = "") {
    m_server.put("/configs/" + name + "/config.cfg", "[dataset]\nNAME=" + name + "\n");
    if (!startup.empty())
      m_server.put("/configs/" + name + "/startup.cfg", startup);
    m_server.put("/configs/" + name + "/ui.xml", "<ui/>");
  }
  // Runs the program until its log shows `page`; the process ends with the
  // returned object.
  std::unique_ptr<Process> runUntil(const std::vector<std::string>& arguments, const std::string& page) {
    auto korvane = std::make_unique<Process>(KORVANE_PROGRAM, arguments, start(), qtMessages());
    EXPECT_TRUE(waitForText(data() / "out.log", "main window: page 'qrc:/qml/" + page + "'")) << logs();
    return korvane;
  }
  static std::string enciphered(const std::string& text) { return enciphered_ini::encipher(text); }
  bool requested(const std::string& path) const {
    for (const std::string& p : m_server.requested())
      if (p == path)
        return true;
    return false;
  }

  fakes::ConfigurationServer m_server;
};

} // namespace

TEST_F(DatasetFlowProgramTest, LocalConfigurationFileOpensTheViewer) {
  std::ofstream(start() / "local.cfg") << "[dataset]\n";
  // Its start file asks for the installed version: fine.
  std::ofstream(start() / "local.startup", std::ios::binary) << enciphered("REQUIRED_VERSION_MACOS=2.5.0.2\n");
  auto korvane = runUntil({"--configuration-file", "local.cfg"}, "viewer.qml");
  EXPECT_NE(log().find("Config file: " + (start() / "local.cfg").string()), std::string::npos) << log();
  EXPECT_TRUE(requested("/update/status.xml"));
  EXPECT_EQ(log().find("an update is required"), std::string::npos) << log();
}

TEST_F(DatasetFlowProgramTest, RemoteDatasetIsDownloadedAndOpened) {
  putDataset("alps", enciphered("[x]\nSOMETHING=1\n"));
  auto korvane = runUntil({"--remote", "alps"}, "viewer.qml");
  for (const char* file : {"recent.cfg", "recent.startup", "recent.ui"})
    EXPECT_TRUE(fs::exists(data() / file)) << file;
  EXPECT_NE(readFile(data() / "recent.cfg").find("NAME=alps"), std::string::npos);
  EXPECT_TRUE(fs::exists(data() / "recent.ui"));
  EXPECT_NE(log().find("downloaded remote configuration file: " + (data() / "recent.cfg").string()), std::string::npos)
      << log();
}

TEST_F(DatasetFlowProgramTest, RedirectsAreFollowedOnlyOnTheConfiguredServer) {
  putDataset("alps");
  m_server.put("/elsewhere/config.cfg", "[dataset]\nNAME=moved\n");
  m_server.redirect("/configs/alps/config.cfg", m_server.baseUrl() + "/elsewhere/config.cfg");
  {
    auto korvane = runUntil({"--remote", "alps"}, "viewer.qml");
    EXPECT_NE(readFile(data() / "recent.cfg").find("NAME=moved"), std::string::npos);
  }
  fs::remove(data() / "out.log");
  // The same server under another name is another host.
  const std::string port = m_server.baseUrl().substr(m_server.baseUrl().rfind(':'));
  m_server.redirect("/configs/alps/config.cfg", "http://localhost" + port + "/elsewhere/config.cfg");
  auto korvane = runUntil({"--remote", "alps"}, "RemoteConfigurationFailurePage.qml");
  EXPECT_NE(logs().find("refused a redirect"), std::string::npos) << logs();
  EXPECT_FALSE(fs::exists(data() / "recent.cfg"));
}

TEST_F(DatasetFlowProgramTest, FailedDownloadsShowTheFailurePage) {
  putDataset("alps");
  m_server.put("/configs/alps/config.cfg", "");
  {
    auto korvane = runUntil({"--remote", "alps"}, "RemoteConfigurationFailurePage.qml");
    EXPECT_NE(log().find("download of remote configuration file failed"), std::string::npos) << log();
  }
  fs::remove(data() / "out.log");
  // Unknown dataset: 404.
  auto korvane = runUntil({"--remote", "nowhere"}, "RemoteConfigurationFailurePage.qml");
  EXPECT_EQ(log().find("main window: page 'qrc:/qml/viewer.qml'"), std::string::npos);
}

TEST_F(DatasetFlowProgramTest, LinkPathsStayInTheConfigurationFolder) {
  putDataset("demo/alps");
  auto korvane = runUntil({"--webstart", "ax3d://other.example/demo/alps"}, "viewer.qml");
  EXPECT_TRUE(requested("/configs/demo/alps/config.cfg"));
  EXPECT_FALSE(requested("/demo/alps/config.cfg"));
}

TEST_F(DatasetFlowProgramTest, DatasetDemandingANewerVersionLeadsToTheManualUpdate) {
  putDataset("alps", enciphered("REQUIRED_VERSION_MACOS=3\n"));
  m_server.put("/update/manual_update.xml",
               "<updates><update><config>beta</config><download>" + m_server.baseUrl() +
                   "/update/beta.tar.gz</download></update><update><config>alps</config><download>" +
                   m_server.baseUrl() + "/update/alps.tar.gz</download></update><update><config>alps</config>"
                                        "<download>" + m_server.baseUrl() + "/update/second.tar.gz</download></update>"
                                        "</updates>");
  auto korvane = runUntil({"--remote", "alps"}, "ManualUpdatePage.qml");
  EXPECT_NE(log().find("an update is required (via requireVersion)"), std::string::npos) << log();
  EXPECT_NE(log().find("   required version : 3.0.0.0"), std::string::npos) << log();
  EXPECT_TRUE(waitForText(data() / "out.log", "manual update: offering '" + m_server.baseUrl() + "/update/alps.tar.gz'"))
      << logs();
  EXPECT_EQ(log().find("main window: page 'qrc:/qml/viewer.qml'"), std::string::npos);
}

TEST_F(DatasetFlowProgramTest, ManualUpdatePageOffersOnlyTheUpdateServersInstallers) {
  m_server.put("/update/status.xml", "<updateStatus><currentVersion>9</currentVersion></updateStatus>");
  // A foreign installer is refused; the general one stands in.
  m_server.put("/update/manual_update.xml",
               "<updates><update><config>alps</config><download>https://elsewhere.example/x.tar.gz</download>"
               "</update></updates>");
  auto korvane = runUntil({"--remote", "alps"}, "ManualUpdatePage.qml");
  EXPECT_TRUE(waitForText(data() / "out.log", "manual update: offering '" + m_server.baseUrl() +
                                                  "/update/korvane-setup.tar.gz' (refused"))
      << logs();
  EXPECT_FALSE(requested("/configs/alps/config.cfg"));
}

TEST_F(DatasetFlowProgramTest, AutostartLinkOrOverview) {
  {
    // Without an autostart file the title page gives way to the overview.
    auto korvane = runUntil({"--offline"}, "OverviewPage.qml");
    EXPECT_NE(log().find("main window: page 'qrc:/qml/TitlePage.qml'"), std::string::npos);
  }
  fs::remove(data() / "out.log");
  putDataset("alps");
  std::ofstream(m_env.dir() / "autostart.cfg", std::ios::binary) << std::string("  ax3d://alps\n\0ax3d://beta", 26);
  auto korvane = runUntil({}, "viewer.qml");
  EXPECT_TRUE(requested("/configs/alps/config.cfg"));
  EXPECT_FALSE(requested("/configs/beta/config.cfg"));
}

TEST_F(DatasetFlowProgramTest, OfflineStillChecksTheDatasetsStartFile) {
  std::ofstream(start() / "local.cfg") << "[dataset]\n";
  std::ofstream(start() / "local.startup", std::ios::binary) << enciphered("REQUIRED_VERSION_MACOS=2.5.1\n");
  auto korvane = runUntil({"--offline", "--configuration-file", "local.cfg"}, "ManualUpdatePage.qml");
  EXPECT_NE(log().find("   required version : 2.5.1.0"), std::string::npos) << log();
  EXPECT_FALSE(requested("/update/status.xml"));
  // Offline, the update document is not fetched: the general installer.
  EXPECT_TRUE(waitForText(data() / "out.log", "manual update: offering '" + m_server.baseUrl() +
                                                  "/update/korvane-setup.tar.gz' (offline"))
      << logs();
  EXPECT_FALSE(requested("/update/manual_update.xml"));
}

TEST_F(DatasetFlowProgramTest, ManualUpdateDocumentRedirectedElsewhereIsRefused) {
  m_server.put("/update/status.xml", "<updateStatus><currentVersion>9</currentVersion></updateStatus>");
  m_server.put("/elsewhere/manual_update.xml",
               "<updates><update><config>alps</config><download>" + m_server.baseUrl() +
                   "/update/alps.tar.gz</download></update></updates>");
  // Another origin: the same server under another name.
  std::string other = m_server.baseUrl();
  other.replace(other.find("127.0.0.1"), 9, "localhost");
  m_server.redirect("/update/manual_update.xml", other + "/elsewhere/manual_update.xml");
  auto korvane = runUntil({"--remote", "alps"}, "ManualUpdatePage.qml");
  EXPECT_TRUE(waitForText(data() / "out.log", "manual update: offering '" + m_server.baseUrl() +
                                                  "/update/korvane-setup.tar.gz' (no update document"))
      << logs();
  EXPECT_FALSE(requested("/elsewhere/manual_update.xml"));
}

// Offline means no update check and no network service: a remote dataset
// named on the command line is still downloaded and opened.
TEST_F(DatasetFlowProgramTest, OfflineARemoteDatasetIsStillDownloadedAndOpened) {
  putDataset("alps");
  auto korvane = runUntil({"--offline", "--remote", "alps"}, "viewer.qml");
  EXPECT_TRUE(requested("/configs/alps/config.cfg"));
  EXPECT_FALSE(requested("/update/status.xml"));
  EXPECT_NE(log().find("downloaded remote configuration file: " + (data() / "recent.cfg").string()),
            std::string::npos) << log();
  EXPECT_NE(log().find("Config file: " + (data() / "recent.cfg").string()), std::string::npos) << log();
  EXPECT_EQ(readFile(data() / "recent.cfg"), "[dataset]\nNAME=alps\n");
}

// The pages before a dataset show their own texts whatever the system's
// language (the dataset names the interface's): the error page of a
// mistyped file, the overview of a start without a dataset and the failure
// page of a link. A start without a dataset says nothing on the terminal.
TEST_F(DatasetFlowProgramTest, PagesBeforeADatasetShowTheirOwnTexts) {
  m_env.setVariable("LC_ALL", std::nullopt);
  m_env.setVariable("LC_MESSAGES", std::nullopt);
  m_env.setVariable("LANGUAGE", std::nullopt);
  struct Case {
    std::string locale;
    std::vector<std::string> arguments;
    std::string page;
    std::string says;
  };
  const std::string missing = (start() / "mistyped.cfg").string();
  const std::string error = "'Ein Fehler ist aufgetreten': 'Die Konfigurationsdatei " + missing + " gibt es nicht.'";
  const std::vector<Case> cases = {
      {"en_US.UTF-8", {"--offline", "--configuration-file", "mistyped.cfg"}, "ErrorPage.qml", error},
      {"en_GB.UTF-8", {"--offline"}, "OverviewPage.qml", "'3D Altiplex Viewer 2': 'Es wurde keine Karte"},
      {"en_US.UTF-8", {"--offline", "--webstart", "ax3d:///nowhere"}, "RemoteConfigurationFailurePage.qml",
       "'Die Karte konnte nicht geladen werden': '"},
      {"it_IT.UTF-8", {"--configuration-file", "mistyped.cfg"}, "ErrorPage.qml", error},
      {"de_DE.UTF-8", {"--offline"}, "OverviewPage.qml", "'3D Altiplex Viewer 2': 'Es wurde keine Karte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale + " " + c.page);
    m_env.setVariable("LANG", c.locale);
    fs::remove(data() / "out.log");
    fs::remove(qtMessages());
    auto korvane = runUntil(c.arguments, c.page);
    // The page's text is logged just after the page itself.
    EXPECT_TRUE(waitForText(data() / "out.log", "main window: the page says " + c.says)) << log();
    EXPECT_EQ(readFile(qtMessages()).find("korvane:"), std::string::npos) << readFile(qtMessages());
  }
}

// The installed menu entry as a desktop launches it: from the menu without
// a link the program starts, with a link it takes the link.
TEST_F(DatasetFlowProgramTest, TheDesktopEntryStartsTheProgramWithAndWithoutALink) {
  const char* gio = "/usr/bin/gio";
  if (!fs::exists(gio))
    GTEST_SKIP() << "needs gio to launch a desktop entry";
  std::string entry = readFile(fs::path(KORVANE_SOURCE_DIR) / "resources/korvane.desktop");
  const std::size_t exec = entry.find("\nExec=korvane ");
  ASSERT_NE(exec, std::string::npos) << entry;
  // This build's program in place of the installed one; the rest as shipped.
  entry.replace(exec, std::string("\nExec=korvane").size(), "\nExec=" + std::string(KORVANE_PROGRAM));
  const fs::path desktop = m_env.dir().write("korvane.desktop", entry);
  putDataset("alps");
  const auto ended = [this] {
    for (int i = 0; i < 600 && fs::exists(data() / "~log.lock"); ++i)
      usleep(100000);
    return !fs::exists(data() / "~log.lock");
  };
  struct Case {
    std::vector<std::string> links;
    std::string page;
  };
  for (const Case& c : {Case{{}, "OverviewPage.qml"}, Case{{"ax3d:///alps"}, "viewer.qml"}}) {
    SCOPED_TRACE(c.links.empty() ? "no link" : c.links[0]);
    fs::remove(data() / "out.log");
    std::vector<std::string> arguments = {"launch", desktop.string()};
    arguments.insert(arguments.end(), c.links.begin(), c.links.end());
    Process launch(gio, arguments, start(), qtMessages());
    EXPECT_EQ(launch.wait(), 0) << readFile(qtMessages());
    ASSERT_TRUE(waitForText(data() / "out.log", "main window: page 'qrc:/qml/" + c.page + "'")) << logs();
    EXPECT_EQ(readFile(data() / "err.log").find("An error occurred"), std::string::npos) << logs();
    // The launched program is no child of this test: it is asked to quit.
    Process terminator(KORVANE_PROGRAM, {"--terminate-instances"}, start());
    EXPECT_EQ(terminator.wait(), 0);
    EXPECT_TRUE(ended()) << logs();
  }
  EXPECT_TRUE(requested("/configs/alps/config.cfg"));
}
