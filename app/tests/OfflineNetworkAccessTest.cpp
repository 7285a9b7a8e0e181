// The QML engine's network access when the program runs offline, against a
// loopback server of ours: local files load, a request to a host fails at
// once and the server never sees a connection.

#include "app/OfflineNetworkAccess.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <atomic>

namespace {

// Requests go through m_network by way of get(), while the loopback server counts in m_asked the
// ones that reach its single route, so a test can judge both what the caller saw and what the
// server saw. Members are built in the order they are declared: the application comes before the
// manager, because Qt's networking and event loops need one.
class OfflineNetworkAccessTest : public ::testing::Test {
protected:
  OfflineNetworkAccessTest() : m_app(m_argc, m_argv) {}
  void SetUp() override {
    m_server.server().Get("/ok.txt", [this](const httplib::Request&, httplib::Response& res) {
      ++m_asked;
      res.set_content("fine", "text/plain");
    });
    m_server.start();
  }

  struct Outcome {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
  };
  // Waits for the reply for at most 30 seconds. A reply still running then is returned as it
  // stands, with NoError, so a request that hangs fails the remote checks instead of passing for a
  // refusal.
  Outcome get(const QUrl& url) {
    QNetworkReply* reply = m_network.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // A reply that has already finished sends no further signal, and the loop would then sit until
    // the timer.
    if (!reply->isFinished())
      loop.exec();
    Outcome outcome{reply->error(), reply->readAll()};
    delete reply;
    return outcome;
  }

  // QCoreApplication keeps a reference to argc and the argv pointer, so these must be declared
  // before m_app and live as long as it.
  int m_argc = 1;
  char m_arg0[8] = "test";
  char* m_argv[2] = {m_arg0, nullptr};
  QCoreApplication m_app;
  testsupport::LoopbackServer m_server;
  // Atomic because the server's handler runs on a thread of httplib's, not on the test's.
  std::atomic<int> m_asked{0};
  OfflineNetworkAccessManager m_network;
};

TEST_F(OfflineNetworkAccessTest, AHostIsNeverAskedWhatIsLocalLoads) {
  // The query plays no part in route matching, so either path would raise m_asked if it got
  // through.
  for (const char* path : {"/ok.txt", "/ok.txt?again"}) {
    SCOPED_TRACE(path);
    const Outcome remote = get(QUrl(QString::fromStdString(m_server.url(path))));
    EXPECT_NE(remote.error, QNetworkReply::NoError);
    EXPECT_TRUE(remote.body.isEmpty());
  }
  EXPECT_NE(get(QUrl(QStringLiteral("https://example.invalid/x.png"))).error, QNetworkReply::NoError);
  EXPECT_EQ(m_asked.load(), 0);

  testsupport::TempDir dir;
  const QString file = QString::fromStdString((dir.path() / "page.qml").string());
  {
    // The block ends the QFile's life, which flushes and closes it before get() reads the page.
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("Item {}\n");
  }
  const Outcome local = get(QUrl::fromLocalFile(file));
  EXPECT_EQ(local.error, QNetworkReply::NoError);
  EXPECT_EQ(local.body, QByteArray("Item {}\n"));
}

// The scheme alone does not decide: "relative/page.qml" has neither scheme nor host and is local,
// while "//example.org/a" has no scheme either but names a host.
TEST_F(OfflineNetworkAccessTest, OnlyURLsThatNameNoHostAreLocal) {
  struct Case {
    const char* url;
    bool local;
  } cases[] = {
      {"file:///tmp/a.qml", true},     {"qrc:/qml/viewer.qml", true},      {"data:text/plain,x", true},
      {"relative/page.qml", true},     {"http://127.0.0.1/a", false},      {"https://example.org/a", false},
      {"ftp://example.org/a", false},  {"//example.org/a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OfflineNetworkAccessManager::isLocal(QUrl(QString::fromLatin1(c.url))), c.local) << c.url;
}

} // namespace
