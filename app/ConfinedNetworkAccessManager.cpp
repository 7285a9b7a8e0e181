#include "app/ConfinedNetworkAccessManager.h"

#include "bridge/core/ReplyGuard.h"
#include "engine/foundation/util/Log.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

ConfinedNetworkAccessManager::ConfinedNetworkAccessManager(QObject* parent)
    : QNetworkAccessManager(parent), m_limits(qmlbridge::ReplyGuard::kDocumentLimits) {}

QString ConfinedNetworkAccessManager::originOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  const int defaultPort = scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
  return scheme + "://" + url.host().toLower() + ":" + QString::number(url.port(defaultPort));
}

void ConfinedNetworkAccessManager::allowOriginOf(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty())
    return;
  const QString origin = originOf(url);
  if (!m_origins.contains(origin))
    m_origins << origin;
}

bool ConfinedNetworkAccessManager::isAllowed(const QUrl& url) const {
  return url.isValid() && !url.host().isEmpty() && m_origins.contains(originOf(url));
}

QNetworkReply* ConfinedNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                           QIODevice* data) {
  // Bodies come as they are, so that the bound counts what is read.
  if (request.attribute(QNetworkRequest::RedirectPolicyAttribute).isValid())
    return bounded(QNetworkAccessManager::createRequest(op, qmlbridge::ReplyGuard::unencoded(request), data));
  QNetworkRequest confined(qmlbridge::ReplyGuard::unencoded(request));
  confined.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  confined.setMaximumRedirectsAllowed(kMaxRedirects);
  QNetworkReply* reply = QNetworkAccessManager::createRequest(op, confined, data);
  // The reply owns the connection: it goes with the reply. The reply's own
  // URL already names the target when it tells of a redirect, so the source
  // is kept here, one hop at a time.
  QPointer<QNetworkReply> guarded(reply);
  connect(reply, &QNetworkReply::redirected, reply, [this, guarded, source = request.url()](const QUrl& target) mutable {
    if (!guarded)
      return;
    if (isAllowed(target)) {
      source = target;
      emit guarded->redirectAllowed();
      return;
    }
    LOG_WARNING(0, "refused a redirect from '" << source.toString(QUrl::RemoveUserInfo).toStdString() << "' to '"
                                               << target.toString(QUrl::RemoveUserInfo).toStdString() << "'");
    guarded->abort();
  });
  return bounded(reply);
}

QNetworkReply* ConfinedNetworkAccessManager::bounded(QNetworkReply* reply) const {
  qmlbridge::ReplyGuard::watch(reply, m_limits);
  return reply;
}
