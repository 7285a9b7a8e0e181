#pragma once
// Fetches a remote dataset's configuration from the configuration server
// and keeps it as the "recent" configuration of the per-user data folder:
// "config.cfg" (required) becomes recent.cfg, "startup.cfg" recent.startup
// and "ui.xml" recent.ui (both optional). The three are requested together
// relative to the dataset URL; the download is Ready once every reply is in
// and the required one was written, Error as soon as the required one
// fails, which also removes every target file and cancels the rest, so a
// failed download never leaves a partial set behind.
//
// Threads: the GUI thread only; the shared network manager delivers its
// replies through the event loop.

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

#include <string>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace qmlbridge {

class ConfigurationDownloader : public QObject {
  Q_OBJECT
  Q_PROPERTY(Status status READ status NOTIFY statusChanged)
  Q_PROPERTY(QString configPath READ configPath CONSTANT)
  Q_PROPERTY(QString startupPath READ startupPath CONSTANT)
  Q_PROPERTY(QString uiConfigPath READ uiConfigPath CONSTANT)
  Q_PROPERTY(QString errorString READ errorString NOTIFY errorStringChanged)
public:
  enum Status { Null = 0, Loading = 1, Error = 2, Ready = 3 };
  Q_ENUM(Status)

  enum DownloadType { Configuration = 0, Startup = 1, Interface = 2 };

  struct DownloadTypeData {
    std::string sourceName;
    std::string targetExtension;
    bool optional = false;
  };
  static DownloadTypeData typeData(int type);

  // The manager is shared with other users and not owned.
  ConfigurationDownloader(QNetworkAccessManager* manager, QObject* parent = nullptr);
  ~ConfigurationDownloader() override;

  Status status() const { return m_status; }
  QString configPath() const { return targetPath(Configuration); }
  QString startupPath() const { return targetPath(Startup); }
  QString uiConfigPath() const { return targetPath(Interface); }
  // The failed required file's URL and what went wrong; empty otherwise.
  QString errorString() const { return m_errorString; }

  // The dataset of that name under the configuration download address.
  Q_INVOKABLE void download(const QString& name);
  // Does nothing while `url` is the one being (or last successfully)
  // downloaded; after an error or abort() the same URL may be tried again.
  Q_INVOKABLE void downloadUrl(const QUrl& url);
  // Removes the target files and cancels what is pending; keeps the status.
  Q_INVOKABLE void abort();

signals:
  void statusChanged();
  void errorStringChanged();
  void finished();
  void failed();

private slots:
  void processReply(QNetworkReply* reply);

private:
  QString targetPath(int type) const;
  std::string targetFile(const DownloadTypeData& data) const;
  void startDownload(int type);
  // True when the body was written to the target file; otherwise `reason`
  // says why.
  bool storeReply(QNetworkReply* reply, const std::string& target, QString& reason);
  // The error text of a failed required reply; `reason` is why storeReply refused it.
  static QString failureText(const QNetworkReply* reply, const QString& reason);
  void setStatus(Status status);
  void setErrorString(const QString& text);

  Status m_status = Null;
  QUrl m_url;
  QString m_errorString;
  std::string m_targetBase;
  QNetworkAccessManager* m_manager;
  std::vector<QNetworkReply*> m_pendingReplies;
};

} // namespace qmlbridge

Q_DECLARE_METATYPE(qmlbridge::ConfigurationDownloader::DownloadTypeData)
