#pragma once
// Bounds on one Qt network reply, of the same kinds as the engine's web
// clients: how long the peer may take to answer, how slowly it may send, and
// how many bytes one reply may have; and how long the whole may take. A reply past a bound is aborted with one
// warning that names the address; its reason stays readable through
// failureText.
//
// Threads: the guard lives in the reply's thread (it is the reply's child).

#include "engine/foundation/network/ReplyLimits.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

class QNetworkReply;
class QNetworkRequest;
class QTimer;

namespace qmlbridge {

class ReplyGuard : public QObject {
  Q_OBJECT

public:
  // Fits the configuration, update and partner documents: 16 MiB, 15 s to
  // connect, and at least 64 bytes a second over every 30 s.
  static const ReplyLimits kDocumentLimits;
  // The whole of a reply, from the request to its last byte: a peer that
  // drips just fast enough for the bound on slowness could otherwise take
  // days over the 16 MiB while a page waits. A document takes seconds.
  static constexpr int kDocumentDeadlineSeconds = 120;

  // Watches `reply` from now on; a reply that already has a guard keeps it.
  static ReplyGuard* watch(QNetworkReply* reply, const ReplyLimits& limits = kDocumentLimits,
                           int deadlineSeconds = kDocumentDeadlineSeconds);
  static ReplyGuard* of(const QNetworkReply* reply);

  // The request asking for the body as it is ("Accept-Encoding:
  // identity"). Qt decodes a compressed body it asked for itself in one go,
  // whatever its size, before any bound sees a byte: a few megabytes of gzip
  // became gigabytes. Unencoded, the bound counts what the reader gets as it
  // arrives; a guarded reply encoded all the same is refused at its headers.
  static QNetworkRequest unencoded(const QNetworkRequest& request);

  // The guard's reason when it ended the reply, else empty.
  const QString& failure() const { return m_failure; }
  // What went wrong with a reply, naming its address (without the query):
  // the guard's reason, else Qt's error text.
  static QString failureText(const QNetworkReply* reply);
  // The address as the log may show it: no user, no password, no query.
  static QString printable(const QUrl& url);

private:
  ReplyGuard(QNetworkReply* reply, const ReplyLimits& limits, int deadlineSeconds);
  void answered();
  void progress(qint64 received);
  void checkLength();
  void checkEncoding();
  void tick();
  void refuse(const QString& why);

  QNetworkReply* m_reply;
  ReplyLimits m_limits;
  qint64 m_deadlineMs;
  QTimer* m_timer;
  QElapsedTimer m_clock;
  bool m_answered = false;
  qint64 m_received = 0;
  qint64 m_sent = 0;
  qint64 m_windowStartBytes = 0;
  qint64 m_windowStartMs = 0;
  QString m_failure;
};

// A manager whose every request asks for the body unencoded and whose
// every reply is guarded with the document bounds.
class DocumentNetworkAccessManager : public QNetworkAccessManager {
public:
  using QNetworkAccessManager::QNetworkAccessManager;

protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override;
};

} // namespace qmlbridge
