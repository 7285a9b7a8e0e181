#pragma once
// The window's network access manager: every request it sends follows HTTP
// redirects only to the origins (scheme, host and port) it was given, which
// are those of the configured update and configuration servers. A redirect
// anywhere else ends the reply with an error. Requests that choose their own
// redirect policy keep it.
//
// GUI thread only.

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

protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override;

private:
  QStringList m_origins;
};
