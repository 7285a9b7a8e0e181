/*
 * Runs one request from sending to outcome. start() builds the request and hands the reply to
 * connectToSlots; then either the error handler or the finished handler takes it, and whichever
 * comes first drops the reply so that the other finds none. A reply without a network error goes
 * through the byte-array step, which parses it and calls the subclass with the document. Address
 * and body stay in the task, so start() can be called again.
 */
#include "partner/DeepsearchTask.h"

#include "partner/DeepsearchHost.h"
#include "partner/DeepsearchXml.h"
#include "bridge/core/ReplyGuard.h"

#include <QDomDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <cstdio>
#include <exception>

namespace pistora {

// No parent, because moveToThread refuses an object that has one. The manager is used unchecked
// and must outlive the task.
DeepsearchTask::DeepsearchTask(DeepsearchHost* manager) : QObject(nullptr), m_manager(manager) {}

DeepsearchTask::~DeepsearchTask() { dropReply(); }

QNetworkAccessManager* DeepsearchTask::getNetworkAccessManager() const {
  return m_manager->networkAccessManager();
}

void DeepsearchTask::connectToSlots(QNetworkReply* reply) {
  dropReply();
  m_reply = reply;
  qmlbridge::ReplyGuard::watch(reply);
  connect(reply, &QNetworkReply::errorOccurred, this, &DeepsearchTask::handleNetworkError, Qt::DirectConnection);
  connect(reply, &QNetworkReply::finished, this, &DeepsearchTask::handleNetworkFinished, Qt::DirectConnection);
}

QString DeepsearchTask::replyErrorText() const {
  if (!m_reply)
    return QString();
  // A reply ended by its bounds says which and names the address.
  if (const qmlbridge::ReplyGuard* guard = qmlbridge::ReplyGuard::of(m_reply); guard && !guard->failure().isEmpty())
    return guard->failure();
  // Qt's text names the whole address. A query may hold a secret (the
  // site's log-in and log-out), so it never reaches a log line.
  QString text = m_reply->errorString();
  const QUrl url = m_reply->url();
  if (url.hasQuery()) {
    const QString bare = url.adjusted(QUrl::RemoveQuery).toString();
    // The error text may hold the address in any of these spellings, so each is replaced by the
    // one without its query.
    for (const QString& form : {url.toString(), url.toDisplayString(), QString::fromLatin1(url.toEncoded())})
      text.replace(form, bare);
  }
  return text;
}

int DeepsearchTask::replyHttpStatus() const {
  return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

void DeepsearchTask::processNetworkError(QNetworkReply::NetworkError) { emit failedNetwork(this, replyErrorText()); }

// Qt emits finished after an error too; dropping the reply keeps that from giving a second
// outcome. The drop comes last because the error text and HTTP status are read from the reply.
void DeepsearchTask::handleNetworkError(QNetworkReply::NetworkError error) {
  if (!m_reply)
    return;
  processNetworkError(error);
  dropReply();
}

void DeepsearchTask::handleNetworkFinished() {
  if (!m_reply)
    return;
  const QByteArray body = m_reply->readAll();
  // Counts as a success for the manager before the body is looked at, so even a reply that cannot
  // be processed is noted.
  m_manager->noteRequestSucceeded();
  const bool processed = doPostProcessing(body);
  // Dropped before the signal, so the task touches none of its members after reporting.
  dropReply();
  if (processed)
    emit completed(this);
  else
    emit failedProcessing(this);
}

// The member is cleared and the signals are disconnected before abort(), which emits error and
// finished itself and would otherwise re-enter the handlers. deleteLater() is needed because this
// may run inside one of the reply's own signals.
void DeepsearchTask::dropReply() {
  if (!m_reply)
    return;
  QNetworkReply* reply = m_reply;
  m_reply = nullptr;
  reply->disconnect(this);
  if (reply->isRunning())
    reply->abort();
  reply->deleteLater();
}

XmlProcessingTask::XmlProcessingTask(DeepsearchHost* manager) : DeepsearchTask(manager) {}

void XmlProcessingTask::setDownload(const QUrl& url) {
  m_url = url;
  m_kind = Download;
}

void XmlProcessingTask::setUpload(const QUrl& url, const QByteArray& body, const QString& contentType) {
  m_url = url;
  m_kind = Upload;
  m_body = body;
  m_contentType = contentType;
}

void XmlProcessingTask::start() {
  if (m_kind == None) {
    emit completed(this);
    return;
  }
  QNetworkRequest request(m_url);
  if (!m_contentType.isEmpty())
    request.setHeader(QNetworkRequest::ContentTypeHeader, m_contentType);
  if (!m_authorization.isEmpty())
    request.setRawHeader("Authorization", m_authorization.toUtf8());
  // Redirects would carry the account's credentials elsewhere.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkAccessManager* access = getNetworkAccessManager();
  connectToSlots(m_kind == Upload ? access->post(request, m_body) : access->get(request));
}

// The try block covers the subclass's reader as well as the parser, so neither can throw through
// the slot that called this.
bool XmlProcessingTask::doPostProcessing(const QByteArray& reply) {
  try {
    QDomDocument document;
    xml::parse(reply, document);
    return doPostProcessing(document);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "XML processing error: %s\n", e.what());
    std::fflush(stderr);
    return false;
  }
}

} // namespace pistora
