#include "partner/PistoraLoginTask.h"

#include "partner/DeepsearchManager.h"
#include "partner/DeepsearchPaths.h"
#include "partner/UserProfile.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <cstdio>

namespace pistora {
namespace {

QByteArray formBody(const QList<QPair<QString, QString>>& fields) {
  QByteArray body;
  for (const auto& field : fields) {
    if (!body.isEmpty())
      body += '&';
    body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
  }
  return body;
}

// False, with a line on standard error, when the site is not reached privately.
bool privateSite(const QUrl& url) {
  if (isPrivateChannel(url))
    return true;
  std::fprintf(stderr, "Refusing to send partner credentials to %s: not HTTPS\n", qPrintable(originOf(url)));
  std::fflush(stderr);
  return false;
}

QNetworkRequest formRequest(const QUrl& url) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  return request;
}

} // namespace

PistoraLoginTask::PistoraLoginTask(const QString& userName, const QString& password, DeepsearchManager* manager)
    : DeepsearchTask(manager), m_userName(userName), m_password(password) {
  connect(this, &PistoraLoginTask::failed, manager, &DeepsearchManager::processLoginFailure);
  connect(this, &PistoraLoginTask::succeeded, manager, &DeepsearchManager::processLogin);
}

void PistoraLoginTask::start() {
  const QUrl url = paths::login(manager()->account().siteUrl);
  if (!privateSite(url)) {
    emit failed();
    emit completed(this);
    return;
  }
  connectToSlots(getNetworkAccessManager()->post(
      formRequest(url), formBody({{QStringLiteral("username"), m_userName}, {QStringLiteral("password"), m_password}})));
}

bool PistoraLoginTask::doPostProcessing(const QByteArray& reply) {
  auto* profile = new UserProfile;
  if (profile->loadJson(reply)) {
    profile->moveToThread(manager()->thread());
    emit succeeded(profile);
  } else {
    delete profile;
    emit failed();
  }
  return true;
}

void PistoraLoginTask::processNetworkError(QNetworkReply::NetworkError) {
  std::fprintf(stderr, "Log-in failed with network error: %s\n", qPrintable(replyErrorText()));
  std::fflush(stderr);
  emit failed();
  emit completed(this);
}

PistoraLogoutTask::PistoraLogoutTask(const QString& token, DeepsearchManager* manager)
    : DeepsearchTask(manager), m_token(token) {}

void PistoraLogoutTask::start() {
  const QUrl url = paths::logout(manager()->account().siteUrl);
  if (!privateSite(url)) {
    emit completed(this);
    return;
  }
  connectToSlots(
      getNetworkAccessManager()->post(formRequest(url), formBody({{QStringLiteral("token"), m_token}})));
}

} // namespace pistora
