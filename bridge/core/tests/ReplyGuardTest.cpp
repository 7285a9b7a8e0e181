// The bounds on a Qt network reply against loopback peers that never end,
// announce 10^12 bytes, stall after their headers, or accept the connection
// and never answer.

#include "bridge/core/ReplyGuard.h"
#include "tests/support/HostileRoutes.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/bridge/EventLoop.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

using qmlbridge::ReplyGuard;

namespace {

struct Outcome {
  bool finished = false;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  qint64 buffered = 0;
  QByteArray body;
  QString failure;
};

class ReplyGuardTest : public ::testing::Test {
protected:
  void SetUp() override {
    testsupport::serveEndless(m_server.server(), "/endless");
    testsupport::serveHugeLength(m_server.server(), "/huge");
    testsupport::serveStalled(m_server.server(), "/stall", 20);
    testsupport::serveDripping(m_server.server(), "/drip", 100, 100, 30);
    m_server.serve("/small", 200, "<ok/>", "application/octet-stream");
    // 256 MiB of zeros once decoded, sent gzip-encoded whatever was asked.
    testsupport::serveGzipBomb(m_server.server(), "/bomb", 256u << 20);
    m_server.start();
  }

  Outcome fetch(const QUrl& url, const ReplyLimits& limits, int deadlineSeconds = ReplyGuard::kDocumentDeadlineSeconds) {
    QNetworkReply* reply = m_network.get(QNetworkRequest(url));
    ReplyGuard::watch(reply, limits, deadlineSeconds);
    return outcomeOf(reply);
  }
  static Outcome outcomeOf(QNetworkReply* reply) {
    Outcome outcome;
    outcome.finished = bridgetest::processEventsUntil([&] { return reply->isFinished(); }, 30000);
    outcome.error = reply->error();
    outcome.buffered = reply->bytesAvailable();
    outcome.body = reply->readAll();
    outcome.failure = ReplyGuard::failureText(reply);
    delete reply;
    return outcome;
  }
  QUrl url(const std::string& path) const { return QUrl(QString::fromStdString(m_server.url(path))); }

  testsupport::LoopbackServer m_server;
  QNetworkAccessManager m_network;
};

TEST_F(ReplyGuardTest, RepliesPastTheCapEndWithTheCapInTheirText) {
  // Without the slow-transfer bound: only the cap ends these, however slow
  // the machine.
  const ReplyLimits capOnly{30, 0, 0, 1u << 20};
  for (const char* path : {"/endless", "/huge"}) {
    SCOPED_TRACE(path);
    const Outcome outcome = fetch(url(std::string(path) + "?token=secret"), capOnly);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(QNetworkReply::OperationCanceledError, outcome.error);
    EXPECT_EQ("The reply of " + m_server.url(path) + " is larger than 1048576 bytes; refused",
              outcome.failure.toStdString());
    // Abort leaves at most what arrived with the read that passed the cap.
    EXPECT_LT(outcome.buffered, qint64(2) << 20);
  }
}

TEST_F(ReplyGuardTest, AStalledOrSilentPeerIsDropped) {
  const Outcome stalled = fetch(url("/stall?token=secret"), ReplyLimits{5, 100, 1, 1u << 20});
  ASSERT_TRUE(stalled.finished);
  EXPECT_EQ(QNetworkReply::OperationCanceledError, stalled.error);
  EXPECT_EQ("The request to " + m_server.url("/stall") + " failed: fewer than 100 bytes a second for 1 s",
            stalled.failure.toStdString());

  // Takes the connection and never says a word.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  std::vector<std::unique_ptr<QTcpSocket>> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = silent.nextPendingConnection())
      held.emplace_back(socket);
  });
  const QUrl address(QStringLiteral("http://127.0.0.1:%1/status.xml").arg(silent.serverPort()));
  const Outcome quiet = fetch(address, ReplyLimits{1, 100, 1, 1u << 20});
  ASSERT_TRUE(quiet.finished);
  EXPECT_EQ(QNetworkReply::OperationCanceledError, quiet.error);
  EXPECT_EQ("The request to " + address.toString().toStdString() + " failed: no answer within 2 s",
            quiet.failure.toStdString());
}

TEST_F(ReplyGuardTest, APeerThatDripsFastEnoughIsDroppedAtTheDeadline) {
  // 1,000 bytes a second passes the bound on slowness; at 100 a second the
  // 16 MiB cap took 46 hours.
  const ReplyLimits slowOnly{5, 100, 1, 1u << 20};
  QElapsedTimer clock;
  clock.start();
  const Outcome dripped = fetch(url("/drip?token=secret"), slowOnly, 2);
  ASSERT_TRUE(dripped.finished);
  EXPECT_GE(clock.elapsed(), 2000);
  EXPECT_EQ(QNetworkReply::OperationCanceledError, dripped.error);
  EXPECT_EQ("The request to " + m_server.url("/drip") + " failed: not done within 2 s",
            dripped.failure.toStdString());
  EXPECT_EQ(120, ReplyGuard::kDocumentDeadlineSeconds);
}

TEST_F(ReplyGuardTest, RepliesWithinTheBoundsArriveWhole) {
  const Outcome outcome = fetch(url("/small"), ReplyLimits{5, 100, 1, 5});
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(QNetworkReply::NoError, outcome.error);
  EXPECT_EQ("<ok/>", outcome.body);
  // A failure of the network itself keeps Qt's reason, naming the address
  // without its query.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 port = closed.serverPort();
  closed.close();
  const Outcome refused = fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/x?token=secret").arg(port)),
                                ReplyGuard::kDocumentLimits);
  EXPECT_EQ(QNetworkReply::ConnectionRefusedError, refused.error);
  EXPECT_TRUE(refused.failure.contains(QStringLiteral("http://127.0.0.1:%1/x").arg(port))) << refused.failure.toStdString();
  EXPECT_FALSE(refused.failure.contains("secret")) << refused.failure.toStdString();
}

// Qt decodes a compressed body it asked for in one go, before any bound
// sees it: four megabytes of gzip once became gigabytes. A guarded request
// asks for the body unencoded, so the bytes counted are the bytes read, and
// a reply encoded all the same is refused at its headers, before its body.
TEST_F(ReplyGuardTest, AnEncodedReplyToAnUnencodedRequestIsRefusedAtItsHeaders) {
  const QUrl bomb = url("/bomb?token=secret");
  const std::string refusal =
      "The reply of " + m_server.url("/bomb") + " came encoded (gzip), which was not asked for; refused";
  {
    QNetworkReply* reply = m_network.get(ReplyGuard::unencoded(QNetworkRequest(bomb)));
    ReplyGuard::watch(reply);
    const Outcome outcome = outcomeOf(reply);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(QNetworkReply::OperationCanceledError, outcome.error);
    EXPECT_EQ(refusal, outcome.failure.toStdString());
    // At most the compressed body (a quarter of a megabyte), never what it
    // decodes to.
    EXPECT_LT(outcome.buffered, qint64(1) << 20);
  }
  // The manager for documents does both for every request.
  qmlbridge::DocumentNetworkAccessManager documents;
  const Outcome outcome = outcomeOf(documents.get(QNetworkRequest(bomb)));
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(refusal, outcome.failure.toStdString());
  EXPECT_LT(outcome.buffered, qint64(1) << 20);
  const Outcome small = outcomeOf(documents.get(QNetworkRequest(url("/small"))));
  EXPECT_EQ(QNetworkReply::NoError, small.error);
  EXPECT_EQ("<ok/>", small.body);
  for (const testsupport::RecordedRequest& request : m_server.requests())
    EXPECT_EQ("identity", request.header("Accept-Encoding")) << request.path;
}

} // namespace
