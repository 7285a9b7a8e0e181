// The program started offline reaches no host: no name look-up and no
// connection but to local sockets (the display, the running copy's guard),
// even with a dataset that asks for the network, the partner's states and
// service, usage analytics and a community server, nor when a person logs
// in; such an action says that the program runs offline. The dataset a
// link names is still downloaded. A preloaded library (NetworkCalls.c) notes the
// program's look-ups and connections.

#include "ProgramFixture.h"

#include "tests/fakes/ConfigurationServer.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace fs = boost::filesystem;
using programrun::Process;
using testsupport::readFile;

namespace {

class OfflineProgramTest : public programrun::ProgramFixture {
protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (!ready())
      return;
    m_env.setVariable("KORVANE_TEST_NETWORK_CALLS", calls().string());
    const char* preload = std::getenv("KORVANE_TEST_CHILD_PRELOAD");
    m_env.setVariable("KORVANE_TEST_CHILD_PRELOAD", preload && *preload
                                                        ? std::string(preload) + ":" + KORVANE_NETWORK_CALLS
                                                        : std::string(KORVANE_NETWORK_CALLS));
  }
  fs::path calls() const { return m_env.dir() / "network-calls.txt"; }
  // What was noted, but the look-ups of this machine's own name (libcurl's
  // LDAP library asks for its full name once).
  std::string noted() const {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string own = std::string("getaddrinfo ") + host + "\n";
    std::string text = fs::exists(calls()) ? readFile(calls()) : std::string();
    for (std::size_t at = text.find(own); at != std::string::npos; at = text.find(own))
      text.erase(at, own.size());
    return text;
  }
};

} // namespace

TEST_F(OfflineProgramTest, StartedOfflineItLooksUpNoNameAndConnectsToNoHost) {
  // Online, the update check's connection is noted: the notes work.
  testsupport::LoopbackServer server;
  server.serve("/status.xml", 200, "", "text/xml");
  server.start();
  m_env.setVariable("KORVANE_TEST_UPDATE_STATUS_URL", server.url("/status.xml"));
  {
    Process online(KORVANE_PROGRAM, {}, start());
    ASSERT_TRUE(programrun::waitForText(data() / "out.log", "main window: page 'qrc:/qml/NetworkSetupPage.qml'"))
        << log();
  }
  EXPECT_NE(noted().find("connect, address family 2"), std::string::npos) << noted();
  fs::remove(calls());

  const fs::path sample = m_env.dir() / "sample";
  fs::create_directories(sample);
  for (const fs::directory_entry& entry : fs::directory_iterator(programrun::kSample))
    if (fs::is_regular_file(entry.path()))
      fs::copy_file(entry.path(), sample / entry.path().filename());
  // The partner's open states and its search service, a streaming server
  // and a community server, which the dataset wants from the network, and
  // usage analytics.
  m_env.dir().write("sample/korvane-sample.ini",
                    "OPENSTATUS_VMS_MODE = 1\nDEEPSEARCH = 1\nDEEPSEARCH_SERVICE_URL = " + server.url("") +
                        "\nDEEPSEARCH_SERVICE_USER = svc\nDEEPSEARCH_SERVICE_PASSWORD = svc-secret\n"
                        "DEEPSEARCH_LOGIN_URL = " + server.url("") + "\n" +
                        readFile(programrun::kSample / "korvane-sample.ini") + "\n[NETWORK]\nACTIVE = 1\n" +
                        "\n[SERVER_COMMUNICATION]\nCOMMUNITY_HOST = " + server.url("/community") + "\n");
  m_env.dir().write("sample/korvane-sample.ui",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui>\n  <settings>\n"
                    "    <analytics trackingId=\"UA-TEST-1\" appName=\"Korvane Test\"/>\n"
                    "    <community nagscreen=\"false\"/>\n  </settings>\n</ui>\n");
  m_env.setVariable("KORVANE_TEST_ANALYTICS_URL", server.url("/collect"));
  // Past the partner's first fetch and its first retry; then a person logs
  // in to the community.
  m_env.setVariable("KORVANE_TEST_VIEWER_STEPS", std::string("wait:6000,login:ann:annpass"));
  m_env.setVariable("KORVANE_TEST_VIEWER_CLOSE", std::string("1"));
  const std::size_t before = server.requestCount();
  Process korvane(KORVANE_PROGRAM, {"--offline", "--configuration-file", (sample / "korvane-sample.ini").string()},
                  start());
  EXPECT_EQ(korvane.wait(120000), 0) << log();
  EXPECT_NE(log().find("viewer test: first refined frame"), std::string::npos) << log();
  EXPECT_EQ(noted(), "") << log();
  EXPECT_EQ(server.requestCount(), before);
  // The log-in says why it cannot be.
  const std::size_t failed = log().find("viewer test: log-in failed: ");
  ASSERT_NE(failed, std::string::npos) << log();
  EXPECT_NE(log().substr(failed, log().find('\n', failed) - failed).find("offline"), std::string::npos) << log();
  // The main collection's lines name the streaming server as at any start;
  // the notes above show that nothing reached it.
  EXPECT_NE(readFile(data() / "err.log").find("] Connecting to server: "), std::string::npos)
      << readFile(data() / "err.log");
  EXPECT_EQ(log().find("sending analytics"), std::string::npos) << log();
}

// Offline is no update check and no network service: the dataset a link
// names is still downloaded, from the configuration server alone.
TEST_F(OfflineProgramTest, ALinkStartedOfflineDownloadsItsConfigurationAndNothingElse) {
  fakes::ConfigurationServer server;
  server.put("/configs/alps/config.cfg", "[dataset]\nNAME=alps\n");
  server.put("/update/status.xml", "<updateStatus/>");
  server.start();
  m_env.setVariable("KORVANE_TEST_CONFIG_DOWNLOAD_URL", server.baseUrl() + "/configs/");
  m_env.setVariable("KORVANE_TEST_UPDATE_STATUS_URL", server.baseUrl() + "/update/status.xml");
  Process korvane(KORVANE_PROGRAM, {"--offline", "--webstart", "ax3d:///alps"}, start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "downloaded remote configuration file: ")) << log();
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "main window: page 'qrc:/qml/viewer.qml'")) << log();
  EXPECT_TRUE(fs::exists(data() / "recent.cfg"));
  const std::vector<std::string> requested = server.requested();
  ASSERT_FALSE(requested.empty());
  for (const std::string& path : requested)
    EXPECT_EQ(path.rfind("/configs/alps/", 0), 0u) << path;
  // No name but the loopback server's is looked up.
  std::istringstream calls(noted());
  for (std::string line; std::getline(calls, line);)
    if (line.rfind("getaddrinfo ", 0) == 0) {
      EXPECT_TRUE(line == "getaddrinfo 127.0.0.1" || line == "getaddrinfo localhost") << line;
    }
}
