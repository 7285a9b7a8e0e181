#include "partner/PistoraLoginTask.h"

#include "partner/DeepsearchHost.h"
#include "partner/DeepsearchPaths.h"
#include "partner/UserProfile.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <cstdio>

namespace pistora {
namespace {

// The site takes its fields as query items. Every character but the
// unreserved ones is percent-encoded, so a "+" or "&" in a password arrives
// as written.
QUrl withQuery(QUrl url, const QList<QPair<QString, QString>>& fields) {
  QString query;
  for (const auto& field : fields) {
    if (!query.isEmpty())
      query += QLatin1Char('&');
    query += QString::fromLatin1(QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second));
  }
  url.setQuery(query, QUrl::StrictMode);
  return url;
}

// False, with a line on standard error, when the site is not reached privately.
bool privateSite(const QUrl& url) {
  if (isPrivateChannel(url))
    return true;
  std::fprintf(stderr, "Refusing to send partner credentials to %s: not HTTPS\n", qPrintable(originOf(url)));
  std::fflush(stderr);
  return false;
}

// A redirect is not followed: the address carries the secret.
QNetworkRequest siteRequest(const QUrl& url) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/html"));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  return request;
}

} // namespace

PistoraLoginTask::PistoraLoginTask(const QString& userName, const QString& password, DeepsearchHost* manager)
    : DeepsearchTask(manager), m_userName(userName), m_password(password) {
  connect(this, &PistoraLoginTask::refused, manager, &DeepsearchHost::processLoginRefusal);
  connect(this, &PistoraLoginTask::unreadable, manager, &DeepsearchHost::processLoginUnreadable);
  connect(this, &PistoraLoginTask::failed, manager, &DeepsearchHost::processLoginFailure);
  connect(this, &PistoraLoginTask::succeeded, manager, &DeepsearchHost::processLogin);
  // A network failure is a failed log-in too; the manager sends it again.
  connect(this, &DeepsearchTask::failedNetwork, this, &PistoraLoginTask::failed);
}

void PistoraLoginTask::start() {
  const QUrl url = paths::login(manager()->account().siteUrl);
  if (!privateSite(url)) {
    emit failed();
    emit completed(this);
    return;
  }
  connectToSlots(getNetworkAccessManager()->get(siteRequest(
      withQuery(url, {{QStringLiteral("username"), m_userName}, {QStringLiteral("password"), m_password}}))));
}

bool PistoraLoginTask::doPostProcessing(const QByteArray& reply) {
  auto* profile = new UserProfile;
  QString unreadableReason;
  if (profile->loadJson(reply, &unreadableReason)) {
    profile->moveToThread(manager()->thread());
    emit succeeded(profile);
    return true;
  }
  delete profile;
  if (unreadableReason.isEmpty()) {
    emit refused();
  } else {
    // Not a refusal: the right password may have been given. The reply
    // itself stays out of the log, it may carry the person's data.
    std::fprintf(stderr, "The log-in reply could not be read (%d bytes): %s\n", int(reply.size()),
                 qPrintable(unreadableReason));
    std::fflush(stderr);
    emit unreadable();
  }
  emit failed();
  return true;
}

void PistoraLoginTask::processNetworkError(QNetworkReply::NetworkError) {
  // The error text comes without the address's query.
  QString text = replyErrorText();
  if (!m_password.isEmpty())
    text.replace(m_password, QStringLiteral("***"));
  // Only a refused password ends the attempts: sent again, it could lock
  // the account. Any other answer (a busy or missing site, too many
  // requests) is the network's, and goes again after the pause.
  if (const int status = replyHttpStatus(); status == 401 || status == 403) {
    std::fprintf(stderr, "The log-in was refused (HTTP %d): %s\n", status, qPrintable(text));
    std::fflush(stderr);
    emit refused();
    emit failed();
    emit completed(this);
    return;
  }
  emit failedNetwork(this, text);
}

PistoraLogoutTask::PistoraLogoutTask(const QString& token, DeepsearchHost* manager)
    : DeepsearchTask(manager), m_token(token) {}

void PistoraLogoutTask::start() {
  const QUrl url = paths::logout(manager()->account().siteUrl);
  if (!privateSite(url)) {
    emit completed(this);
    return;
  }
  connectToSlots(getNetworkAccessManager()->get(siteRequest(withQuery(url, {{QStringLiteral("token"), m_token}}))));
}

} // namespace pistora
