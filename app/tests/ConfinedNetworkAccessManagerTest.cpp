// The window's network access manager against a loopback server of ours:
// redirects within the allowed origins are followed, others end the reply,
// and the refusal names the hop it refused; every reply, its own redirect
// policy or not, is bounded by the manager's reply limits.

#include "app/ConfinedNetworkAccessManager.h"

#include "bridge/core/ReplyGuard.h"
#include "tests/support/HostileRoutes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkReply>
#include <QTimer>

namespace {

constexpr const char* kAway = "http://127.0.0.2:1/ok.txt";

class ConfinedNetworkAccessManagerTest : public ::testing::Test {
protected:
  ConfinedNetworkAccessManagerTest() : m_app(m_argc, m_argv) {}
  void SetUp() override {
    m_server.server().Get("/home", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(m_server.url("/ok.txt"));
    });
    m_server.server().Get("/away", [](const httplib::Request&, httplib::Response& res) { res.set_redirect(kAway); });
    m_server.server().Get("/home-then-away", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(m_server.url("/away"));
    });
    m_server.serve("/ok.txt", 200, "fine", "text/plain");
    testsupport::serveEndless(m_server.server(), "/endless");
    m_server.start();
    m_network.allowOriginOf(QUrl(QString::fromStdString(m_server.baseUrl())));
  }

  struct Outcome {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QString failure;
  };
  Outcome get(const std::string& path, bool ownPolicy = false) {
    QNetworkRequest request(QUrl(QString::fromStdString(m_server.url(path))));
    if (ownPolicy)
      request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
      loop.exec();
    Outcome outcome{reply->error(), reply->readAll(), qmlbridge::ReplyGuard::failureText(reply)};
    delete reply;
    return outcome;
  }

  int m_argc = 1;
  char m_name[8] = "test";
  char* m_argv[2] = {m_name, nullptr};
  QCoreApplication m_app;
  testsupport::LoopbackServer m_server;
  ConfinedNetworkAccessManager m_network;
};

} // namespace

TEST_F(ConfinedNetworkAccessManagerTest, RedirectsStayOnTheAllowedOriginsAndARefusalNamesItsSource) {
  testsupport::LogCapture capture;
  const Outcome home = get("/home");
  EXPECT_EQ(home.error, QNetworkReply::NoError);
  EXPECT_EQ(home.body, "fine");
  EXPECT_EQ(capture.count("refused a redirect"), 0u) << capture.err();

  // Refused at the first hop, and at the second after an allowed one: the
  // line names the address that redirected, not its target twice.
  for (const std::string path : {"/away", "/home-then-away"}) {
    const Outcome away = get(path);
    EXPECT_NE(away.error, QNetworkReply::NoError) << path;
    EXPECT_TRUE(away.body.isEmpty()) << path;
  }
  EXPECT_EQ(capture.count("refused a redirect from '" + m_server.url("/away") + "' to '" + kAway + "'"), 2u)
      << capture.out() << capture.err();
  EXPECT_EQ(capture.count("from '" + std::string(kAway)), 0u) << capture.out() << capture.err();
}

TEST_F(ConfinedNetworkAccessManagerTest, EveryReplyIsBoundedByTheManagersLimits) {
  EXPECT_EQ(qmlbridge::ReplyGuard::kDocumentLimits.maxReplyBytes, m_network.replyLimits().maxReplyBytes);
  // Only the cap: however slowly the bytes come, nothing else ends these.
  m_network.setReplyLimits(ReplyLimits{30, 0, 0, 4096});
  for (const bool ownPolicy : {false, true}) {
    SCOPED_TRACE(ownPolicy);
    const Outcome endless = get("/endless", ownPolicy);
    EXPECT_EQ(QNetworkReply::OperationCanceledError, endless.error);
    EXPECT_EQ("The reply of " + m_server.url("/endless") + " is larger than 4096 bytes; refused",
              endless.failure.toStdString());
  }
}
