#include "bridge/core/ConfigurationDownloader.h"

#include "app/common/GlobalConfig.h"
#include "app/common/StartupOptions.h"
#include "bridge/core/ReplyGuard.h"
#include "engine/foundation/util/Log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cstdio>

namespace fs = boost::filesystem;

namespace qmlbridge {

namespace {

const char* const kTypeDataProperty = "typeData";
const char* const kOptionalProperty = "optional";

// The download's own lines go out whatever the thresholds are: they are the
// only trace of what the configuration server answered.
void logDownload(const std::string& line) { korvaneLog::writeLine(korvaneLog::Kind::Info, 0, line); }

const int s_typeDataMetaType =
    qRegisterMetaType<ConfigurationDownloader::DownloadTypeData>("qmlbridge::ConfigurationDownloader::DownloadTypeData");

} // namespace

ConfigurationDownloader::DownloadTypeData ConfigurationDownloader::typeData(int type) {
  switch (type) {
  case Configuration:
    return {"config.cfg", ".cfg", false};
  case Startup:
    return {"startup.cfg", ".startup", true};
  case Interface:
    return {"ui.xml", ".ui", true};
  default:
    return {};
  }
}

ConfigurationDownloader::ConfigurationDownloader(QNetworkAccessManager* manager, QObject* parent)
    : QObject(parent),
      m_targetBase((fs::path(GlobalConfig::instance()->applicationDataPath) / "recent").string()),
      m_manager(manager) {
  (void)s_typeDataMetaType;
  connect(m_manager, &QNetworkAccessManager::finished, this, &ConfigurationDownloader::processReply);
}

ConfigurationDownloader::~ConfigurationDownloader() {
  // Replies still running belong to the shared manager; cancel them without
  // touching the files of a finished download.
  std::vector<QNetworkReply*> pending;
  pending.swap(m_pendingReplies);
  for (QNetworkReply* reply : pending) {
    reply->abort();
    reply->deleteLater();
  }
}

std::string ConfigurationDownloader::targetFile(const DownloadTypeData& data) const {
  return fs::path(m_targetBase).replace_extension(data.targetExtension).string();
}

QString ConfigurationDownloader::targetPath(int type) const {
  return QString::fromLocal8Bit(targetFile(typeData(type)).c_str());
}

void ConfigurationDownloader::download(const QString& name) {
  const std::string url = StartupOptions::deriveRemoteUrlFromName(name.toLocal8Bit().toStdString());
  downloadUrl(QUrl(QString::fromStdString(url)));
}

void ConfigurationDownloader::downloadUrl(const QUrl& url) {
  if (url == m_url)
    return;
  abort();
  m_url = url;
  setStatus(Loading);
  startDownload(Configuration);
  startDownload(Startup);
  startDownload(Interface);
}

void ConfigurationDownloader::startDownload(int type) {
  const DownloadTypeData data = typeData(type);
  const QUrl source = m_url.resolved(QUrl(QString::fromStdString(data.sourceName)));
  PRINT_OUT("downloading: " << source.toDisplayString().toStdString() << "\n");
  QNetworkReply* reply = m_manager->get(QNetworkRequest(source));
  ReplyGuard::watch(reply);
  reply->setProperty(kTypeDataProperty, QVariant::fromValue(data));
  reply->setProperty(kOptionalProperty, data.optional);
  m_pendingReplies.push_back(reply);
}

void ConfigurationDownloader::abort() {
  for (int type : {Configuration, Startup, Interface}) {
    boost::system::error_code ignored;
    fs::remove(targetFile(typeData(type)), ignored);
  }
  // Detached first: an aborted reply may report itself finished from inside
  // abort(), and processReply must then find it gone.
  std::vector<QNetworkReply*> pending;
  pending.swap(m_pendingReplies);
  for (QNetworkReply* reply : pending) {
    reply->abort();
    reply->deleteLater();
  }
  m_url = QUrl();
}

void ConfigurationDownloader::processReply(QNetworkReply* reply) {
  const auto found = std::find(m_pendingReplies.begin(), m_pendingReplies.end(), reply);
  if (found == m_pendingReplies.end())
    return;
  reply->deleteLater();
  m_pendingReplies.erase(found);

  const DownloadTypeData data = reply->property(kTypeDataProperty).value<DownloadTypeData>();
  const bool optional = reply->property(kOptionalProperty).toBool();
  const std::string target = targetFile(data);
  logDownload("received download reply");
  logDownload("   target path: " + target);
  logDownload(std::string("   optional   : ") + (optional ? "1" : "0"));

  QString reason;
  const bool succeeded = storeReply(reply, target, reason);

  if (succeeded || optional) {
    if (m_pendingReplies.empty() && m_status != Error)
      setStatus(Ready);
    return;
  }

  const QString text = failureText(reply, reason);
  LOG_ERROR("configuration download failed: " << text.toStdString());
  setErrorString(text);
  if (m_status != Error) {
    m_status = Error;
    emit statusChanged();
    emit failed();
  }
  abort();
}

QString ConfigurationDownloader::failureText(const QNetworkReply* reply, const QString& reason) {
  // A wrong status or an empty body is no network error, and the reply's
  // text is then a bare "Unknown error": the file and the cause are named.
  if (reply->error() == QNetworkReply::NoError)
    return ReplyGuard::printable(reply->url()) + ": " + reason;
  // A reply our own bounds ended reads "Operation canceled"; their reason
  // says what happened.
  if (const ReplyGuard* guard = ReplyGuard::of(reply); guard && !guard->failure().isEmpty())
    return guard->failure();
  // The network layer's text, except that the address in it must not show a
  // password or query that the URL may carry.
  QString text = reply->errorString();
  const QString full = reply->url().toString();
  const QString printable = ReplyGuard::printable(reply->url());
  if (!full.isEmpty() && full != printable)
    text.replace(full, printable);
  return text;
}

bool ConfigurationDownloader::storeReply(QNetworkReply* reply, const std::string& target, QString& reason) {
  const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int statusCode = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
  if (reply->error() != QNetworkReply::NoError || statusCode != 200) {
    logDownload("download failed with status code " + std::to_string(statusCode));
    reason = QStringLiteral("HTTP status %1").arg(statusCode);
    return false;
  }
  logDownload("download succeeded");
  const QByteArray body = reply->readAll();
  if (body.isEmpty()) {
    logDownload("downloaded data has size 0");
    reason = QStringLiteral("downloaded data has size 0");
    return false;
  }
  // Written beside the target and renamed over it, so a failed write never
  // leaves a partial file under the target's name.
  const fs::path partial = target + ".part";
  {
    fs::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) {
      logDownload("opening target file failed");
      reason = QStringLiteral("opening target file failed");
      return false;
    }
    logDownload("successfully opened target file");
    out.write(body.constData(), body.size());
    out.close();
    if (!out) {
      boost::system::error_code ignored;
      fs::remove(partial, ignored);
      logDownload("writing to target file failed");
      reason = QStringLiteral("writing to target file failed");
      return false;
    }
  }
  boost::system::error_code error;
  fs::rename(partial, target, error);
  if (error) {
    fs::remove(partial, error);
    logDownload("writing to target file failed");
    reason = QStringLiteral("writing to target file failed");
    return false;
  }
  return true;
}

void ConfigurationDownloader::setStatus(Status status) {
  if (status != Error)
    setErrorString(QString());
  if (status == m_status)
    return;
  m_status = status;
  emit statusChanged();
  if (status == Error)
    emit failed();
  else if (status == Ready)
    emit finished();
}

void ConfigurationDownloader::setErrorString(const QString& text) {
  if (text == m_errorString)
    return;
  m_errorString = text;
  emit errorStringChanged();
}

} // namespace qmlbridge
