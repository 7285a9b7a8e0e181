#pragma once
// The ski performance check: asks the ski area's performance service for
// every lift ride a ski card or ski pass made in a season and turns each day
// into a SkiPerformanceDay, whose route alternates lift rides and the
// descents between them.
//
// The ticket number unlocks a person's ride history: it goes to the service
// only over HTTPS (plain HTTP only to a loopback address, for tests), and
// neither it nor the reply is ever logged. Only the reply to the latest
// request is read; an older one still under way is abandoned, so days never
// come twice.
//
// Threads: the GUI thread only; the network manager delivers replies there.

#include "bridge/core/WrapContainer.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QQmlParserStatus>
#include <QStringList>
#include <QUrl>

#include <vector>

class QNetworkReply;

namespace qmlbridge {

class BridgeViewer;
class Route;

class SkiPerformanceDay : public QObject {
  Q_OBJECT
  Q_PROPERTY(QDate date READ date NOTIFY updated)
  Q_PROPERTY(QString datePretty READ datePretty NOTIFY updated)
  Q_PROPERTY(QDateTime startTime READ startTime NOTIFY updated)
  Q_PROPERTY(qmlbridge::Route* route READ route NOTIFY updated)
public:
  explicit SkiPerformanceDay(QObject* parent = nullptr);

  QDate date() const { return m_startTime.date(); }
  QString datePretty() const;
  QDateTime startTime() const { return m_startTime; }
  Route* route() const { return m_route; }
  void set(const QDateTime& startTime, Route* route);

signals:
  void updated();

private:
  QDateTime m_startTime;
  QPointer<Route> m_route;
};

class SkiPerformanceCheck : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(State state READ state NOTIFY stateChanged)
  // Why the last check found nothing out: what made it Failed, or a reply
  // that came but could not be read (Completed without days).
  Q_PROPERTY(Failure failure READ failure NOTIFY stateChanged)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(Type type READ type WRITE setType NOTIFY typeChanged)
  Q_PROPERTY(QUrl requestUrl READ requestUrl WRITE setRequestUrl NOTIFY requestUrlChanged)
  Q_PROPERTY(QStringList requestParams READ requestParams WRITE setRequestParams NOTIFY requestParamsChanged)
  Q_PROPERTY(QStringList requestValues READ requestValues WRITE setRequestValues NOTIFY requestValuesChanged)
  Q_PROPERTY(QString seasonId READ seasonId WRITE setSeasonId NOTIFY seasonIdChanged)
  Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
  Q_PROPERTY(QString shapeAttribute READ shapeAttribute WRITE setShapeAttribute NOTIFY shapeAttributeChanged)
  // The viewer item (a BridgeViewer) whose shapes are matched.
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::SkiPerformanceDay> days READ days NOTIFY daysChanged)
public:
  enum State { Null = 0, Requesting = 1, Failed = 2, Completed = 3 };
  Q_ENUM(State)
  enum Type { Skicard = 0, Skipass = 1 };
  Q_ENUM(Type)
  enum Failure { NoFailure = 0, RunsOffline = 1, UnsafeAddress = 2, NetworkError = 3, UnreadableReply = 4 };
  Q_ENUM(Failure)

  explicit SkiPerformanceCheck(QObject* parent = nullptr);

  State state() const { return m_state; }
  Failure failure() const { return m_failure; }
  bool active() const { return m_active; }
  void setActive(bool active);
  Type type() const { return m_type; }
  void setType(Type type);
  QUrl requestUrl() const { return m_requestUrl; }
  void setRequestUrl(const QUrl& url);
  QStringList requestParams() const { return m_requestParams; }
  void setRequestParams(const QStringList& params);
  QStringList requestValues() const { return m_requestValues; }
  void setRequestValues(const QStringList& values);
  QString seasonId() const { return m_seasonId; }
  void setSeasonId(const QString& id);
  QString userId() const { return m_userId; }
  void setUserId(const QString& id);
  QString shapeAttribute() const { return m_shapeAttribute; }
  void setShapeAttribute(const QString& attribute);
  QObject* viewer() const { return m_viewer.data(); }
  void setViewer(QObject* viewer);
  QQmlListProperty<SkiPerformanceDay> days();
  const std::vector<SkiPerformanceDay*>& dayList() const { return m_days.items; }

  // The request address of the current settings, with the ticket items.
  QUrl buildRequestUrl() const;
  // Whether the address may carry a ticket number: HTTPS, or plain HTTP to
  // a loopback address.
  static bool isSafeAddress(const QUrl& url);

  void classBegin() override {}
  void componentComplete() override { setActive(true); }

signals:
  void stateChanged();
  void activeChanged();
  void typeChanged();
  void requestUrlChanged();
  void requestParamsChanged();
  void requestValuesChanged();
  void seasonIdChanged();
  void userIdChanged();
  void shapeAttributeChanged();
  void viewerChanged();
  void daysChanged();

private slots:
  void update();
  void processFinishedRequest(QNetworkReply* reply);

private:
  void setState(State state, Failure failure = NoFailure);
  // False when the content is not a readable reply.
  bool parse(const QByteArray& content);
  BridgeViewer* bridgeViewer() const;

  State m_state = Null;
  Failure m_failure = NoFailure;
  bool m_active = false;
  Type m_type = Skicard;
  QUrl m_requestUrl;
  QStringList m_requestParams;
  QStringList m_requestValues;
  QString m_seasonId;
  QString m_userId;
  QString m_shapeAttribute;
  QPointer<QObject> m_viewer;
  QMetaObject::Connection m_shapesConnection;
  WrapContainer<std::vector<SkiPerformanceDay*>> m_days;
  QNetworkAccessManager m_network;
  // The reply of the latest request; any other is abandoned.
  QPointer<QNetworkReply> m_pending;
};

} // namespace qmlbridge
