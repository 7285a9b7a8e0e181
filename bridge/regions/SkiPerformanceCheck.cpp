/*
 * Asks a web service for the ski days of a ticket and turns each day of the reply into a
 * SkiPerformanceDay with a Route of its rides. The property setters, except the one for the shape
 * attribute, end in update, which drops the days, aborts the pending request and, when active,
 * posts a new one. Only the reply held in m_pending is then accepted, and parse builds the days
 * from it, matching lifts to the viewer's shapes by code. That is why a change of the shapes also
 * runs update. The state goes from Null through Requesting to Completed or Failed; a refusal
 * before sending skips Requesting.
 */
#include "bridge/regions/SkiPerformanceCheck.h"

#include "bridge/core/BridgeViewer.h"
#include "bridge/core/Offline.h"
#include "bridge/core/ReplyGuard.h"
#include "bridge/regions/Route.h"
#include "bridge/regions/SkiPerformanceReply.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"
#include "engine/foundation/util/Log.h"

#include <QHostAddress>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <map>
#include <tuple>

namespace qmlbridge {

namespace {

// The partner's service; its host is configuration of the interface page.
const char* const kDefaultRequestUrl = "https://skiperformance.valmora.example/jsp/flash/skiPerformance.get";
// These must cover the ticket items buildRequestUrl adds; one that is not listed here would appear
// in the log in full.
const QStringList kTicketItems = {QStringLiteral("NKARTENNR"), QStringLiteral("NKASSANR"),
                                  QStringLiteral("NSERIENR")};

// The address as the log may show it: ticket items masked.
QString loggableAddress(const QUrl& url) {
  QUrlQuery query(url);
  for (const QString& item : kTicketItems)
    if (query.hasQueryItem(item)) {
      // Removing all items of the name first means that repeated ones are masked too.
      query.removeAllQueryItems(item);
      query.addQueryItem(item, QStringLiteral("***"));
    }
  QUrl shown(url);
  shown.setQuery(query);
  return shown.toString();
}

} // namespace

SkiPerformanceDay::SkiPerformanceDay(QObject* parent) : QObject(parent) {}

QString SkiPerformanceDay::datePretty() const { return QLocale().toString(date(), QLocale::ShortFormat); }

void SkiPerformanceDay::set(const QDateTime& startTime, Route* route) {
  m_startTime = startTime;
  m_route = route;
  emit updated();
}

// The default parameters and values pair by position: LANGUAGE=1, an empty NUNICODENR and
// ORIGIN=3.
SkiPerformanceCheck::SkiPerformanceCheck(QObject* parent)
    : QObject(parent), m_requestUrl(QString::fromLatin1(kDefaultRequestUrl)),
      m_requestParams{QStringLiteral("LANGUAGE"), QStringLiteral("NUNICODENR"), QStringLiteral("ORIGIN")},
      m_requestValues{QStringLiteral("1"), QString(), QStringLiteral("3")}, m_seasonId(QStringLiteral("322")),
      m_shapeAttribute(QStringLiteral("CODE")), m_days(this) {
  m_days.changed = [this] { emit daysChanged(); };
  // Connected to the manager, not to one reply, so aborted and superseded replies arrive in the
  // same slot.
  connect(&m_network, &QNetworkAccessManager::finished, this, &SkiPerformanceCheck::processFinishedRequest);
}

QQmlListProperty<SkiPerformanceDay> SkiPerformanceCheck::days() { return m_days.readOnlyProperty(); }

BridgeViewer* SkiPerformanceCheck::bridgeViewer() const { return dynamic_cast<BridgeViewer*>(m_viewer.data()); }

void SkiPerformanceCheck::setActive(bool active) {
  if (active == m_active)
    return;
  m_active = active;
  emit activeChanged();
  update();
}

void SkiPerformanceCheck::setType(Type type) {
  if (type == m_type)
    return;
  m_type = type;
  emit typeChanged();
  update();
}

void SkiPerformanceCheck::setRequestUrl(const QUrl& url) {
  if (url == m_requestUrl)
    return;
  m_requestUrl = url;
  emit requestUrlChanged();
  update();
}

void SkiPerformanceCheck::setRequestParams(const QStringList& params) {
  if (params == m_requestParams)
    return;
  m_requestParams = params;
  emit requestParamsChanged();
  update();
}

void SkiPerformanceCheck::setRequestValues(const QStringList& values) {
  if (values == m_requestValues)
    return;
  m_requestValues = values;
  emit requestValuesChanged();
  update();
}

void SkiPerformanceCheck::setSeasonId(const QString& id) {
  if (id == m_seasonId)
    return;
  m_seasonId = id;
  emit seasonIdChanged();
  update();
}

void SkiPerformanceCheck::setUserId(const QString& id) {
  if (id == m_userId)
    return;
  m_userId = id;
  emit userIdChanged();
  update();
}

// Starts no request: the attribute is read when the next reply is parsed, and days already built
// stay.
void SkiPerformanceCheck::setShapeAttribute(const QString& attribute) {
  if (attribute == m_shapeAttribute)
    return;
  m_shapeAttribute = attribute;
  emit shapeAttributeChanged();
}

void SkiPerformanceCheck::setViewer(QObject* viewer) {
  if (viewer == m_viewer.data())
    return;
  disconnect(m_shapesConnection);
  m_viewer = viewer;
  emit viewerChanged();
  if (BridgeViewer* bridge = bridgeViewer())
    if (ShapeDatabase* database = bridge->shapeDatabase())
      m_shapesConnection = connect(database, &ShapeDatabase::shapesChanged, this, &SkiPerformanceCheck::update);
  update();
}

// State and failure share one signal, so both are stored before it is sent.
void SkiPerformanceCheck::setState(State state, Failure failure) {
  if (state == m_state && failure == m_failure)
    return;
  m_state = state;
  m_failure = failure;
  emit stateChanged();
}

namespace {

// An empty value still writes "name=": a null one would drop the "=".
QString value(const QString& text) { return text.isNull() ? QStringLiteral("") : text; }

} // namespace

// Adds to a query that the configured address may already have.
QUrl SkiPerformanceCheck::buildRequestUrl() const {
  QUrl url(m_requestUrl);
  QUrlQuery query(url);
  // A value list shorter than the parameters is fine: the missing ones are sent as "name=".
  for (int i = 0; i < m_requestParams.size(); ++i)
    query.addQueryItem(m_requestParams[i], value(m_requestValues.value(i)));
  query.addQueryItem(QStringLiteral("IDSEASON"), value(m_seasonId));
  if (m_type == Skicard) {
    query.addQueryItem(QStringLiteral("NKARTENNR"), value(m_userId));
  } else {
    // A user id of "12/3456" becomes NKASSANR=12 and NSERIENR=3456; any other number of pieces
    // adds neither item.
    const QStringList pieces = m_userId.split('/', Qt::SkipEmptyParts);
    if (pieces.size() == 2) {
      query.addQueryItem(QStringLiteral("NKASSANR"), pieces[0]);
      query.addQueryItem(QStringLiteral("NSERIENR"), pieces[1]);
    }
  }
  url.setQuery(query);
  return url;
}

// Plain HTTP passes only for this machine itself. A host name other than localhost does not parse
// as an address, so it is not loopback and fails. QUrl keeps scheme and host in lower case, so the
// exact comparisons suffice.
bool SkiPerformanceCheck::isSafeAddress(const QUrl& url) {
  if (url.scheme() == QLatin1String("https"))
    return true;
  if (url.scheme() != QLatin1String("http"))
    return false;
  const QString host = url.host();
  return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

void SkiPerformanceCheck::update() {
  setState(Null);
  // Deleted later because QML may still show the days; each day's route is its child and goes with
  // it.
  for (SkiPerformanceDay* day : m_days.items)
    day->deleteLater();
  m_days.items.clear();
  emit daysChanged();
  // A reply still under way belongs to settings that no longer hold.
  if (QNetworkReply* old = m_pending.data()) {
    // Cleared before abort, which can deliver the finished signal during the call:
    // processFinishedRequest then sees a foreign reply and does not report a network error.
    m_pending = nullptr;
    old->abort();
  }
  if (!m_active)
    return;

  if (qmlbridge::runsOffline()) {
    LOG_INFO(10, "ski performance: offline, no request");
    setState(Failed, RunsOffline);
    return;
  }
  const QUrl url = buildRequestUrl();
  // Checked before anything is sent, since the query carries the ticket number.
  if (!isSafeAddress(url)) {
    LOG_ERROR("ski performance: refusing to send a ticket number to " << loggableAddress(url).toStdString()
                                                                       << ": the address is not HTTPS");
    setState(Failed, UnsafeAddress);
    return;
  }
  LOG_INFO(0, "sending CSP request: " << loggableAddress(url).toStdString());
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
  // All parameters travel in the address; the body of the post is empty.
  m_pending = m_network.post(qmlbridge::ReplyGuard::unencoded(request), QByteArray());
  qmlbridge::ReplyGuard::watch(m_pending.data());
  // Set after m_pending, so a listener that changes a setting in response finds the request to
  // abort.
  setState(Requesting);
}

void SkiPerformanceCheck::processFinishedRequest(QNetworkReply* reply) {
  // The manager leaves finished replies to its user, so this comes before the check and also
  // covers superseded ones.
  reply->deleteLater();
  if (reply != m_pending.data())
    return;
  // Released before the state changes, as a listener may start the next request from the signal.
  m_pending = nullptr;
  if (reply->error() != QNetworkReply::NoError) {
    LOG_INFO(0, "ski performance: request failed: " << qmlbridge::ReplyGuard::failureText(reply).toStdString());
    setState(Failed, NetworkError);
    return;
  }
  const QByteArray content = reply->readAll();
  // The rides of a person stay out of the log.
  LOG_INFO(0, "received CSP response: " << content.size() << " bytes");
  // An answer that cannot be read says nothing about the ticket's days.
  setState(Completed, parse(content) ? NoFailure : UnreadableReply);
}

// False means only that the document could not be read; a readable one without rides returns true
// and leaves the days empty.
bool SkiPerformanceCheck::parse(const QByteArray& content) {
  LiftCodes liftCodes;
  if (BridgeViewer* bridge = bridgeViewer())
    if (ShapeDatabase* database = bridge->shapeDatabase())
      for (ShapeObject* shape : database->shapeObjects()->shapes()) {
        const QString code = shape->getAttributeValue(m_shapeAttribute);
        // Shapes without the attribute stay out, or they would all share the empty code. If
        // several shapes have one code, the last is used.
        if (!code.isEmpty())
          liftCodes[code] = shape;
      }

  SkiPerformanceReply reply;
  if (!parseSkiPerformanceReply(content, liftCodes, reply)) {
    LOG_INFO(0, "ski performance: the reply is not a ski performance document (not well-formed XML, or no root)");
    return false;
  }
  for (const auto& date : reply.days) {
    const std::vector<DayPart>& rides = date.second;
    // A day without rides has no start time to take below.
    if (rides.empty())
      continue;
    std::vector<ShapeObject*> shapes;
    std::vector<double> lengths, durations;
    std::vector<std::tuple<double, double>> heights;
    // The four lists grow together, so one index means the same part in each, as setParts expects.
    for (const SkiPerformancePart& part : planSkiPerformanceDay(rides, reply.lifts)) {
      shapes.push_back(part.shape);
      lengths.push_back(part.length);
      durations.push_back(part.duration);
      heights.emplace_back(part.startHeight, part.endHeight);
    }
    auto* day = new SkiPerformanceDay(this);
    // The day owns its route, and this object owns the day.
    auto* route = new Route(day);
    // There is no source, target or total from the routing service here; the rows and heights come
    // from setParts below.
    route->set(nullptr, nullptr, RoutingAPI::RouteMetaData(), std::string(), std::string());
    const QTime first = rides.front().time;
    // Integer division gives whole minutes since midnight: 09:05:40 is 32740000 ms, so 545, which
    // formatTime shows as "9:05".
    route->setParts(shapes, lengths, durations, heights, double(first.msecsSinceStartOfDay() / 60000));
    // The day itself keeps the seconds, in local time.
    day->set(QDateTime(date.first, first, Qt::LocalTime), route);
    m_days.items.push_back(day);
  }
  emit daysChanged();
  return true;
}

} // namespace qmlbridge
