#pragma once
// The window's network access manager: every request it sends follows HTTP
// redirects only to the origins (scheme, host and port) it was given, which
// are those of the configured update and configuration servers. A redirect
// anywhere else ends the reply with an error. Requests that choose their own
// redirect policy keep it. Every reply is bounded (ReplyGuard): a silent,
// dripping or endless peer ends it with one warning naming the address.
//
// GUI thread only.

#include "engine/foundation/network/ReplyLimits.h"

#include <QNetworkAccessManager>
#include <QStringList>

class ConfinedNetworkAccessManager : public QNetworkAccessManager {
  Q_OBJECT

public:
  explicit ConfinedNetworkAccessManager(QObject* parent = nullptr);

  // "scheme://host:port" of a URL, the port made explicit.
  static QString originOf(const QUrl& url);
  // Adds the origin of `url` (nothing for a URL without host).
  void allowOriginOf(const QUrl& url);
  bool isAllowed(const QUrl& url) const;

  static constexpr int kMaxRedirects = 5;

  // Bounds every reply of this manager (time to answer, slowest transfer,
  // largest reply); by default those of the configuration and update
  // documents. Replies made before a change keep theirs.
  void setReplyLimits(const ReplyLimits& limits) { m_limits = limits; }
  const ReplyLimits& replyLimits() const { return m_limits; }

protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override;

private:
  QNetworkReply* bounded(QNetworkReply* reply) const;

  QStringList m_origins;
  ReplyLimits m_limits;
};
