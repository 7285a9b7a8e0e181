/*
 * Sorts requests by URL: local ones reach the base manager unchanged, the others with their URL
 * swapped for one that cannot be served, so the caller still gets a reply object that ends in an
 * error.
 */
#include "app/OfflineNetworkAccess.h"

#include "engine/foundation/util/Log.h"

#include <QNetworkRequest>

OfflineNetworkAccessManager::OfflineNetworkAccessManager(QObject* parent) : QNetworkAccessManager(parent) {}

bool OfflineNetworkAccessManager::isLocal(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  // A relative URL such as "page.qml" has neither scheme nor host and counts as local;
  // "//host/page.qml" has no scheme either, but its host makes it refused.
  return url.isLocalFile() || scheme == QLatin1String("qrc") || scheme == QLatin1String("data") ||
         (scheme.isEmpty() && url.host().isEmpty());
}

QNetworkReply* OfflineNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                          QIODevice* data) {
  if (isLocal(request.url()))
    return QNetworkAccessManager::createRequest(op, request, data);
  const QString host = request.url().host();
  if (!m_refusedHosts.contains(host)) {
    m_refusedHosts.insert(host);
    LOG_INFO(10, "offline: nothing is fetched from '" << host.toStdString() << "'");
  }
  // A scheme no manager speaks: the reply fails at once with
  // ProtocolUnknownError, and nothing leaves the machine.
  QNetworkRequest refused(request);
  refused.setUrl(QUrl(QStringLiteral("offline:refused")));
  return QNetworkAccessManager::createRequest(op, refused, data);
}

QNetworkAccessManager* OfflineNetworkAccessManagerFactory::create(QObject* parent) {
  return new OfflineNetworkAccessManager(parent);
}
