// The configuration download against a loopback configuration server: the
// three requests and their targets, optional files, failures of the
// required file (status, empty body, dropped connection), the removal of
// what was already written, and repeated URLs.

#include "app/common/StartupOptions.h"
#include "bridge/core/ConfigurationDownloader.h"
#include "tests/fakes/ConfigurationServer.h"
#include "tests/support/Restore.h"
#include "tests/support/bridge/BridgeTestEnvironment.h"
#include "tests/support/bridge/EventLoop.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace fs = boost::filesystem;
using qmlbridge::ConfigurationDownloader;

namespace {

class ConfigurationDownloaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_server.put("/ds/config.cfg", "[GENERAL]\nNAME=alps\n");
    m_server.put("/ds/startup.cfg", "[STARTUP]\nREGION=1\n");
    m_server.put("/ds/ui.xml", "<ui/>");
    m_server.start();
  }
  QUrl url(const std::string& path) const { return QUrl(QString::fromStdString(m_server.baseUrl() + path)); }
  fs::path target(const char* name) const { return m_env.dataPath() / name; }
  bool settled(ConfigurationDownloader& downloader) {
    return bridgetest::processEventsUntil([&] {
      return downloader.status() == ConfigurationDownloader::Ready ||
             downloader.status() == ConfigurationDownloader::Error;
    });
  }

  bridgetest::BridgeTestEnvironment m_env;
  fakes::ConfigurationServer m_server;
  QNetworkAccessManager m_manager;
};

} // namespace

TEST_F(ConfigurationDownloaderTest, FetchesTheThreeFilesIntoTheRecentConfiguration) {
  ConfigurationDownloader downloader(&m_manager);
  EXPECT_EQ(downloader.configPath().toStdString(), target("recent.cfg").string());
  EXPECT_EQ(downloader.startupPath().toStdString(), target("recent.startup").string());
  EXPECT_EQ(downloader.uiConfigPath().toStdString(), target("recent.ui").string());
  QSignalSpy status(&downloader, &ConfigurationDownloader::statusChanged);
  QSignalSpy finished(&downloader, &ConfigurationDownloader::finished);
  QSignalSpy failed(&downloader, &ConfigurationDownloader::failed);

  downloader.downloadUrl(url("/ds/"));
  EXPECT_EQ(downloader.status(), ConfigurationDownloader::Loading);
  ASSERT_TRUE(settled(downloader));
  EXPECT_EQ(downloader.status(), ConfigurationDownloader::Ready);
  EXPECT_EQ(status.count(), 2);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(failed.count(), 0);
  auto requested = m_server.requested();
  std::sort(requested.begin(), requested.end());
  EXPECT_EQ(requested, (std::vector<std::string>{"/ds/config.cfg", "/ds/startup.cfg", "/ds/ui.xml"}));
  EXPECT_EQ(testsupport::readFile(target("recent.cfg")), "[GENERAL]\nNAME=alps\n");
  EXPECT_EQ(testsupport::readFile(target("recent.startup")), "[STARTUP]\nREGION=1\n");
  EXPECT_EQ(testsupport::readFile(target("recent.ui")), "<ui/>");
  EXPECT_FALSE(fs::exists(target("recent.cfg.part")));

  // A URL without the final "/" names a file whose siblings are fetched.
  ConfigurationDownloader other(&m_manager);
  other.downloadUrl(url("/ds/index.html"));
  ASSERT_TRUE(settled(other));
  EXPECT_EQ(other.status(), ConfigurationDownloader::Ready);
}

TEST_F(ConfigurationDownloaderTest, MissingOrEmptyOptionalFilesAreLeftOut) {
  m_server.put("/opt/config.cfg", "cfg");
  m_server.put("/opt/startup.cfg", "");
  // ui.xml: 404
  ConfigurationDownloader downloader(&m_manager);
  QSignalSpy finished(&downloader, &ConfigurationDownloader::finished);
  downloader.downloadUrl(url("/opt/"));
  ASSERT_TRUE(settled(downloader));
  EXPECT_EQ(downloader.status(), ConfigurationDownloader::Ready);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_TRUE(downloader.errorString().isEmpty());
  EXPECT_EQ(testsupport::readFile(target("recent.cfg")), "cfg");
  EXPECT_FALSE(fs::exists(target("recent.startup")));
  EXPECT_FALSE(fs::exists(target("recent.ui")));
}

// The error text is the network layer's own where the reply has one; a wrong
// status or an empty body is no network error (its text is a bare "Unknown
// error"), so there the file and the cause are named.
TEST_F(ConfigurationDownloaderTest, AFailedRequiredFileRemovesEverythingAndGivesTheErrorText) {
  struct Case {
    const char* what;
    std::function<void(fakes::ConfigurationServer&)> arrange;
    const char* cause; // null: the reply's own error text
  };
  const Case cases[] = {
      {"status 500", [](fakes::ConfigurationServer& s) { s.put("/ds/config.cfg", "boom", 500); }, nullptr},
      {"status 301", [](fakes::ConfigurationServer& s) { s.put("/ds/config.cfg", "moved", 301); }, "HTTP status 301"},
      {"empty body", [](fakes::ConfigurationServer& s) { s.put("/ds/config.cfg", ""); }, "downloaded data has size 0"},
      {"connection dropped part-way",
       [](fakes::ConfigurationServer& s) {
         s.put("/ds/config.cfg", std::string(100000, 'x'));
         s.dropAfter("/ds/config.cfg", 1000);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(m_server);
    // config.cfg answers only after the optional files were written.
    m_server.hold("/ds/config.cfg");
    ConfigurationDownloader downloader(&m_manager);
    // What the network layer said about config.cfg, seen from beside the
    // downloader on the shared manager.
    QNetworkReply::NetworkError replyError = QNetworkReply::NoError;
    QString replyText;
    const QMetaObject::Connection seen =
        QObject::connect(&m_manager, &QNetworkAccessManager::finished, [&](QNetworkReply* reply) {
          if (reply->url().path() == "/ds/config.cfg") {
            replyError = reply->error();
            replyText = reply->errorString();
          }
        });
    QSignalSpy failed(&downloader, &ConfigurationDownloader::failed);
    QSignalSpy finished(&downloader, &ConfigurationDownloader::finished);
    downloader.downloadUrl(url("/ds/"));
    ASSERT_TRUE(bridgetest::processEventsUntil(
        [&] { return fs::exists(target("recent.ui")) && fs::exists(target("recent.startup")); }));
    m_server.release("/ds/config.cfg");
    ASSERT_TRUE(settled(downloader));
    EXPECT_EQ(downloader.status(), ConfigurationDownloader::Error);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(finished.count(), 0);
    QObject::disconnect(seen);
    if (c.cause) {
      EXPECT_EQ(replyError, QNetworkReply::NoError);
      EXPECT_EQ(downloader.errorString().toStdString(), m_server.baseUrl() + "/ds/config.cfg: " + c.cause);
    } else {
      EXPECT_NE(replyError, QNetworkReply::NoError);
      EXPECT_FALSE(replyText.isEmpty());
      EXPECT_EQ(downloader.errorString(), replyText);
    }
    for (const char* name : {"recent.cfg", "recent.startup", "recent.ui", "recent.cfg.part"})
      EXPECT_FALSE(fs::exists(target(name))) << name;

    // The same URL can be tried again after an error; a good answer clears
    // the error text.
    m_server.put("/ds/config.cfg", "good");
    QSignalSpy errorChanged(&downloader, &ConfigurationDownloader::errorStringChanged);
    downloader.downloadUrl(url("/ds/"));
    EXPECT_TRUE(downloader.errorString().isEmpty());
    EXPECT_EQ(errorChanged.count(), 1);
    ASSERT_TRUE(settled(downloader));
    EXPECT_EQ(downloader.status(), ConfigurationDownloader::Ready);
    EXPECT_EQ(testsupport::readFile(target("recent.cfg")), "good");
  }
}

TEST_F(ConfigurationDownloaderTest, TheSameUrlWhileLoadingStartsNothingNew) {
  m_server.hold("/ds/config.cfg");
  ConfigurationDownloader downloader(&m_manager);
  downloader.downloadUrl(url("/ds/"));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return m_server.requested().size() == 3; }));
  downloader.downloadUrl(url("/ds/"));
  for (int i = 0; i < 20; ++i)
    bridgetest::processEvents();
  EXPECT_EQ(m_server.requested().size(), 3u);
  m_server.release("/ds/config.cfg");
  ASSERT_TRUE(settled(downloader));
  EXPECT_EQ(downloader.status(), ConfigurationDownloader::Ready);
  EXPECT_EQ(m_server.requested().size(), 3u);
}

TEST_F(ConfigurationDownloaderTest, AbortRemovesTheFilesAndIgnoresOtherRepliesOfTheManager) {
  ConfigurationDownloader downloader(&m_manager);
  downloader.downloadUrl(url("/ds/"));
  ASSERT_TRUE(settled(downloader));
  ASSERT_TRUE(fs::exists(target("recent.cfg")));

  // Another user's reply of the shared manager changes nothing.
  QSignalSpy status(&downloader, &ConfigurationDownloader::statusChanged);
  QNetworkReply* foreign = m_manager.get(QNetworkRequest(url("/elsewhere")));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return foreign->isFinished(); }));
  bridgetest::processEvents();
  EXPECT_EQ(status.count(), 0);
  foreign->deleteLater();

  // A pending download aborted: files gone, status kept, URL forgotten.
  m_server.hold("/ds/config.cfg");
  downloader.downloadUrl(url("/ds/")); // same URL as the finished one: nothing
  EXPECT_EQ(downloader.status(), ConfigurationDownloader::Ready);
  downloader.abort();
  for (const char* name : {"recent.cfg", "recent.startup", "recent.ui"})
    EXPECT_FALSE(fs::exists(target(name))) << name;
  downloader.downloadUrl(url("/ds/"));
  EXPECT_EQ(downloader.status(), ConfigurationDownloader::Loading);
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return fs::exists(target("recent.ui")); }));
  downloader.abort();
  m_server.release("/ds/config.cfg");
  for (int i = 0; i < 50; ++i)
    bridgetest::processEvents();
  EXPECT_EQ(downloader.status(), ConfigurationDownloader::Loading);
  EXPECT_FALSE(fs::exists(target("recent.ui")));
  EXPECT_FALSE(fs::exists(target("recent.cfg")));
}

// Offline means no update check and no network service; the configuration
// the program was asked to open is still downloaded.
TEST_F(ConfigurationDownloaderTest, StartedOfflineTheConfigurationIsStillDownloaded) {
  testsupport::Restore offline(StartupOptions::instance()->state().offline, true);
  ConfigurationDownloader downloader(&m_manager);
  QSignalSpy finished(&downloader, &ConfigurationDownloader::finished);
  downloader.downloadUrl(url("/ds/"));
  ASSERT_TRUE(settled(downloader));
  EXPECT_EQ(downloader.status(), ConfigurationDownloader::Ready);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(m_server.requested().empty());
  EXPECT_TRUE(fs::exists(target("recent.cfg")));
}
