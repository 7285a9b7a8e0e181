#pragma once
// Usage analytics over the Measurement Protocol (version 1): screen views,
// page views and events, one session per start()/stop(). Hits are sent only
// while a session runs AND a collection endpoint is known: the dataset's
// interface configuration names its host ("analytics" settings, "host"), or
// setCollectionEndpoint() sets one for the process; none is built in, so by
// default nothing leaves the machine. Replies are not examined beyond their
// completion.
//
// Threads: the GUI thread only; replies arrive through the event loop.

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <utility>
#include <vector>

class QNetworkReply;

namespace qmlbridge {

class GoogleAnalytics : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool active READ active NOTIFY activeChanged)
  Q_PROPERTY(QString clientId READ clientId NOTIFY valuesChanged)
  Q_PROPERTY(QString trackingId READ trackingId NOTIFY valuesChanged)
  Q_PROPERTY(QString appName READ appName NOTIFY valuesChanged)
  Q_PROPERTY(QString screen READ screen WRITE setScreen NOTIFY screenChanged)
public:
  explicit GoogleAnalytics(QObject* parent = nullptr);

  // The process-wide collection endpoint (the full URL hits are POSTed to,
  // e.g. "http://collector.example/collect"); empty, the default, sends
  // nothing.
  static void setCollectionEndpoint(const QUrl& endpoint);
  static QUrl collectionEndpoint();
  // http://<host>/collect for a host with an optional port; empty for
  // anything else.
  static QUrl endpointOfHost(const QString& host);

  // How long stop() without a time-out gives the hits in flight, in ms (250
  // by default): a slow process (a sanitizer build) may need longer.
  static void setStopTimeout(int milliseconds);
  static int stopTimeout();

  bool active() const { return m_active; }
  QString clientId() const { return m_clientId; }
  QString trackingId() const { return m_trackingId; }
  QString appName() const { return m_appName; }
  QString screen() const { return m_screen; }
  void setScreen(const QString& screen);

  Q_INVOKABLE void start(const QString& clientId, const QString& trackingId, const QString& appName);
  // Opens the session a dataset's interface configuration asks for: its
  // settings object "analytics" (a map or a script object) with a non-empty
  // "trackingId", the collection's "host" (host[:port]; hits go to
  // http://<host>/collect) unless the process has an endpoint and,
  // optionally, "appName", and the user's client. Without either nothing
  // starts, and a missing host is said once; true while a session runs.
  Q_INVOKABLE bool startFromConfiguration(const QVariant& analytics, const QString& clientId);
  Q_INVOKABLE void stop(int timeout);
  Q_INVOKABLE void stop() { stop(stopTimeout()); }
  Q_INVOKABLE void postPage(const QString& page);
  Q_INVOKABLE void postScreen(const QString& screen);
  Q_INVOKABLE void postEvent(const QString& category, const QString& action, const QString& label, int value);
  Q_INVOKABLE void postEvent(const QString& category, const QString& action, const QString& label) {
    postEvent(category, action, label, -1);
  }
  Q_INVOKABLE void postEvent(const QString& category, const QString& action) {
    postEvent(category, action, QString(), -1);
  }

signals:
  void activeChanged();
  void valuesChanged();
  void screenChanged();
  void stopped();

private slots:
  void processFinished(QNetworkReply* reply);
  void forceFinish();

private:
  enum SessionControl { NoSession = 0, StartPending = 1, Started = 2, EndPending = 3 };
  using Parameters = std::vector<std::pair<QString, QString>>;
  void send(const QString& hitType, Parameters parameters);

  bool m_active = false;
  QString m_clientId;
  QString m_trackingId;
  QString m_appName;
  QString m_screen;
  int m_sessionControl = NoSession;
  QNetworkAccessManager m_network;
  int m_pendingHits = 0;
  bool m_stopForced = false;
  // From the dataset's configuration; the process-wide one wins.
  QUrl m_endpoint;
  bool m_saidNoHost = false;
};

} // namespace qmlbridge
