#pragma once
// What the QML engine may fetch when the program runs offline: files of the
// dataset and of the program (file:, qrc:, data:) load as always; a request
// to any host is refused before a name is looked up or a connection is
// made, and each refused host is logged once.
//
// GUI thread only (the engine makes its managers on the thread that uses
// them).

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>
#include <QSet>

class OfflineNetworkAccessManager : public QNetworkAccessManager {
  Q_OBJECT

public:
  explicit OfflineNetworkAccessManager(QObject* parent = nullptr);

  // True for URLs that name no host to ask: file:, qrc:, data:.
  static bool isLocal(const QUrl& url);

protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override;

private:
  QSet<QString> m_refusedHosts;
};

class OfflineNetworkAccessManagerFactory : public QQmlNetworkAccessManagerFactory {
public:
  QNetworkAccessManager* create(QObject* parent) override;
};
