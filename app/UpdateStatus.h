#pragma once
// The update status check: downloads the maker's status document, compares
// the installed version with the version this platform requires, and says
// whether the start may go on. Datasets' required versions are answered by
// the same object.
//
// The status document is read from <updateStatus>; this platform's required
// version is <requiredVersion><linux>, else <requiredVersion><macos> (the
// key the documents were first written with), else <currentVersion>. A
// dataset's start file names it the same way: REQUIRED_VERSION_LINUX, else
// REQUIRED_VERSION_MACOS. Every address fetched (the first, a
// <redirect> element's, an HTTP redirect's) is HTTPS, or has the scheme,
// host and port of one of the allowed origins (by default that of the
// configured status address): a move to plain HTTP elsewhere would let
// anyone on the path replace the document. A <redirect>, and an HTTP
// redirect alike, starts the check over with its address through the
// virtual check(); one check follows at most kMaxRedirects of them, and one
// deadline bounds the whole chain.
//
// GUI thread only.

#include "bridge/core/QmlVersion.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QDomElement;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace qmlbridge {

// This platform's name in the status document and in start files, and the
// name read when a document lacks it.
extern const char* const kPlatformKey;
extern const char* const kFallbackPlatformKey;

class UpdateUrl : public QObject {
  Q_OBJECT
  Q_PROPERTY(qmlbridge::QmlVersion* minVersion READ minVersion CONSTANT)
  Q_PROPERTY(bool forced READ forced CONSTANT)
  Q_PROPERTY(QUrl url READ url CONSTANT)

public:
  explicit UpdateUrl(QObject* parent) : QObject(parent), m_minVersion(new QmlVersion(this)) {}
  static UpdateUrl* loaded(QObject* parent, const QDomElement& element);
  bool load(const QDomElement& element);

  QmlVersion* minVersion() const { return m_minVersion; }
  bool forced() const { return m_forced; }
  QUrl url() const { return m_url; }

private:
  QmlVersion* m_minVersion;
  bool m_forced = false;
  QUrl m_url;
};

// Chooses the installer the manual update page offers: the manual update
// document (<updates><update><config/><download/></update></updates>) names
// one per dataset; the first whose config is the dataset's name is offered
// when it lies on the origin of the document or of the general installer,
// else the general installer. The document is fetched through the window's
// network access manager, whose redirects stay on the configured servers.
// Offline, nothing is fetched.
class ManualUpdateChooser : public QObject {
  Q_OBJECT

public:
  ManualUpdateChooser(QNetworkAccessManager* network, QObject* parent);

  // Starts a choice; a choice still running is dropped.
  void choose(const QUrl& document, const QUrl& general, const QString& dataset, bool offline);
  // The installer named for `dataset` in a manual update document; empty
  // when the document names none or cannot be read.
  static QUrl installerFor(const QByteArray& document, const QString& dataset);

signals:
  // The installer to offer (empty: none at all) and why.
  void chosen(QUrl installer, QString why);

private:
  void offer(const QUrl& installer, const QString& why);
  bool trusted(const QUrl& url) const;

  QNetworkAccessManager* m_network;
  QNetworkReply* m_reply = nullptr;
  QUrl m_document, m_general;
  QString m_dataset;
};

class UpdateStatus : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;
  // This platform's variant.
  static UpdateStatus* createInstance(QNetworkAccessManager* network, QObject* parent);

signals:
  void updateRequired();
  void completed();
  void failed();
  void updateDownloadFailed();
  void updateDownloadProgress(float progress);
  void updateDownloadFinished();

public slots:
  virtual void check(QUrl url) = 0;
  virtual bool requireVersion(QString versionString) = 0;
  virtual void startUpdateDownload() = 0;
  virtual void executeUpdate() = 0;
};

class UpdateStatusXml : public UpdateStatus {
  Q_OBJECT

public:
  enum UpdateState { Failed = 0, Completed = 1, UpdateRequired = 2 };
  static constexpr int kMaxRedirects = 5;
  // The whole of a check, every redirect included: as long as one document
  // may take, so that a chain cannot hold the first page many times over.
  static constexpr int kCheckDeadlineMs = 120000;

  UpdateStatusXml(QNetworkAccessManager* network, QObject* parent);

  bool requireVersion(QString versionString) override;
  virtual void handleUpdateState(UpdateState state) = 0;

  // Origins ("http://host:port") that may be fetched besides any HTTPS
  // address; replaces the default.
  void setAllowedOrigins(const QStringList& origins) { m_allowedOrigins = origins; }
  bool isAllowed(const QUrl& url) const;
  // For tests: the deadline of the checks started from now on.
  void setCheckDeadline(int ms) { m_deadlineMs = ms; }

  const Version& currentVersion() const { return m_current->version(); }
  const Version& requiredVersion() const { return m_required->version(); }
  const QList<UpdateUrl*>& updateUrls() const { return m_updateUrls; }

protected:
  // Writes "checking update status" and fetches the address. A check begun
  // from outside starts the redirect count and the deadline afresh; one a
  // <redirect> begins goes on with them.
  void checkUrl(const QUrl& url);
  QNetworkReply* get(const QUrl& url, QObject* receiver, const char* slot);
  // 0 failed, 1 redirected (followed, or the check failed with the
  // redirect's fault), 2 loaded.
  int load(const QByteArray& data);

private slots:
  void processReply();

private:
  void fail(const std::string& why);
  void fetch(const QUrl& url);
  // A redirect (an HTTP one or a <redirect>) to `target`: counted, and the
  // check started over there. Past kMaxRedirects, or without a target (an
  // empty one), the check fails saying so, and the answer is false.
  bool follow(const QUrl& target);

  Version m_installed;
  QmlVersion* m_current;
  QmlVersion* m_required;
  QList<UpdateUrl*> m_updateUrls;
  QNetworkAccessManager* m_network;
  QNetworkReply* m_reply = nullptr;
  QStringList m_allowedOrigins;
  int m_redirects = 0;
  // Set while a <redirect> calls check().
  bool m_following = false;
  int m_deadlineMs = kCheckDeadlineMs;
  QTimer* m_deadline;
};

// Linux: no automatic download or installation; the user updates by hand
// from the manual update page.
class UpdateStatusLinux : public UpdateStatusXml {
  Q_OBJECT

public:
  using UpdateStatusXml::UpdateStatusXml;

  void check(QUrl url) override { checkUrl(url); }
  void startUpdateDownload() override {}
  void executeUpdate() override {}
  void handleUpdateState(UpdateState state) override;
};

} // namespace qmlbridge
