#include "bridge/core/ReplyGuard.h"

#include "engine/foundation/util/Log.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <limits>

namespace qmlbridge {

const ReplyLimits ReplyGuard::kDocumentLimits = {15, 64, 30, 16ull << 20};

ReplyGuard* ReplyGuard::watch(QNetworkReply* reply, const ReplyLimits& limits, int deadlineSeconds) {
  if (!reply)
    return nullptr;
  if (ReplyGuard* guard = of(reply))
    return guard;
  return new ReplyGuard(reply, limits, deadlineSeconds);
}

ReplyGuard* ReplyGuard::of(const QNetworkReply* reply) {
  return reply ? reply->findChild<ReplyGuard*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QNetworkRequest ReplyGuard::unencoded(const QNetworkRequest& request) {
  QNetworkRequest plain(request);
  // Set by us, the header also keeps Qt from decoding on its own.
  plain.setRawHeader("Accept-Encoding", "identity");
  return plain;
}

QNetworkReply* DocumentNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                           QIODevice* data) {
  QNetworkReply* reply = QNetworkAccessManager::createRequest(op, ReplyGuard::unencoded(request), data);
  ReplyGuard::watch(reply);
  return reply;
}

QString ReplyGuard::printable(const QUrl& url) {
  return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QString ReplyGuard::failureText(const QNetworkReply* reply) {
  if (!reply)
    return QString();
  if (const ReplyGuard* guard = of(reply); guard && !guard->failure().isEmpty())
    return guard->failure();
  const QString where = printable(reply->url());
  QString text = reply->errorString();
  // Qt's own text may carry the whole address, query included.
  const QString full = reply->url().toString();
  if (!full.isEmpty() && full != where)
    text.replace(full, where);
  if (!text.contains(where))
    text = "The request to " + where + " failed: " + text;
  return text;
}

ReplyGuard::ReplyGuard(QNetworkReply* reply, const ReplyLimits& limits, int deadlineSeconds)
    : QObject(reply), m_reply(reply), m_limits(limits), m_deadlineMs(qint64(deadlineSeconds) * 1000),
      m_timer(new QTimer(this)) {
  m_clock.start();
  // Qt's HTTP thread reads as long as its socket has bytes, and a peer that
  // writes as fast as it is read keeps that thread in its read loop: an
  // abort and every later request of its manager then wait for ever. A read
  // buffer bounds the loop. It is twice the cap, so that the cap is passed
  // well before a full buffer makes the transfer wait for a reader.
  if (limits.maxReplyBytes < static_cast<std::uint64_t>(std::numeric_limits<qint64>::max() / 4))
    reply->setReadBufferSize(2 * static_cast<qint64>(limits.maxReplyBytes) + 1);
  connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
    answered();
    checkEncoding();
    checkLength();
  });
  connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) { progress(received); });
  connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
    // Sending counts as movement too, so a slow upload is not taken for a stall.
    if (sent > 0)
      answered();
    if (sent > m_sent)
      m_sent = sent;
  });
  connect(reply, &QNetworkReply::readyRead, this, [this] {
    answered();
    progress(m_reply->bytesAvailable());
  });
  connect(reply, &QNetworkReply::finished, m_timer, &QTimer::stop);
  connect(m_timer, &QTimer::timeout, this, &ReplyGuard::tick);
  m_timer->start(250);
  if (reply->isFinished())
    m_timer->stop();
}

void ReplyGuard::answered() {
  if (m_answered)
    return;
  // The slow-transfer windows count from the answer on.
  m_answered = true;
  m_windowStartMs = m_clock.elapsed();
  m_windowStartBytes = m_received + m_sent;
}

void ReplyGuard::progress(qint64 received) {
  if (received > m_received)
    m_received = received;
  if (m_failure.isEmpty() && static_cast<std::uint64_t>(m_received) > m_limits.maxReplyBytes)
    refuse(QStringLiteral("The reply of %1 is larger than %2 bytes; refused")
               .arg(printable(m_reply->url()))
               .arg(m_limits.maxReplyBytes));
}

void ReplyGuard::checkLength() {
  const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
  bool ok = false;
  const qulonglong announced = length.toULongLong(&ok);
  if (ok && announced > m_limits.maxReplyBytes && m_failure.isEmpty())
    refuse(QStringLiteral("The reply of %1 is larger than %2 bytes; refused")
               .arg(printable(m_reply->url()))
               .arg(m_limits.maxReplyBytes));
}

void ReplyGuard::checkEncoding() {
  // Only a request that asked for the body unencoded gets it undecoded; a
  // reply that came encoded all the same is not what its reader can read.
  if (!m_failure.isEmpty() || m_reply->request().rawHeader("Accept-Encoding") != "identity")
    return;
  const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
  if (!encoding.isEmpty() && encoding != "identity")
    refuse(QStringLiteral("The reply of %1 came encoded (%2), which was not asked for; refused")
               .arg(printable(m_reply->url()))
               .arg(QString::fromLatin1(encoding.left(40))));
}

void ReplyGuard::tick() {
  if (!m_failure.isEmpty() || m_reply->isFinished()) {
    m_timer->stop();
    return;
  }
  const qint64 now = m_clock.elapsed();
  if (m_deadlineMs > 0 && now >= m_deadlineMs) {
    refuse(QStringLiteral("The request to %1 failed: not done within %2 s")
               .arg(printable(m_reply->url()))
               .arg(m_deadlineMs / 1000));
    return;
  }
  if (!m_answered) {
    // No headers yet: the time to connect and then the time a slow peer has.
    const qint64 wait = (m_limits.connectTimeoutSeconds + m_limits.lowSpeedSeconds) * 1000;
    if (now >= wait)
      refuse(QStringLiteral("The request to %1 failed: no answer within %2 s")
                 .arg(printable(m_reply->url()))
                 .arg(wait / 1000));
    return;
  }
  if (m_limits.lowSpeedSeconds <= 0 || m_limits.lowSpeedBytesPerSecond <= 0)
    return;
  const qint64 window = m_limits.lowSpeedSeconds * 1000;
  if (now - m_windowStartMs < window)
    return;
  const qint64 moved = m_received + m_sent;
  if (moved - m_windowStartBytes < m_limits.lowSpeedBytesPerSecond * m_limits.lowSpeedSeconds) {
    refuse(QStringLiteral("The request to %1 failed: fewer than %2 bytes a second for %3 s")
               .arg(printable(m_reply->url()))
               .arg(m_limits.lowSpeedBytesPerSecond)
               .arg(m_limits.lowSpeedSeconds));
    return;
  }
  m_windowStartMs = now;
  m_windowStartBytes = m_received + m_sent;
}

void ReplyGuard::refuse(const QString& why) {
  m_failure = why;
  m_timer->stop();
  LOG_WARNING(0, why.toStdString());
  // abort() may finish the reply at once; its slots then see the failure.
  m_reply->abort();
}

} // namespace qmlbridge
