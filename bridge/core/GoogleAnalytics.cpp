/*
 * Builds usage hits as form-encoded key and value pairs and posts them to a collector, between a
 * start and an end hit that frame the session. The public post methods all pass through send(),
 * which drops everything while no session is active, adds the common fields and moves
 * m_sessionControl on. m_pendingHits counts posts without a finished reply. stop() uses that count
 * to decide whether stopped() is emitted at once, by the last reply in processFinished() or by the
 * timer in forceFinish().
 */
#include "bridge/core/GoogleAnalytics.h"

#include "bridge/core/Offline.h"
#include "bridge/core/ReplyGuard.h"
#include "engine/foundation/util/Log.h"

#include <QGuiApplication>
#include <QJSValue>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QUrlQuery>

namespace qmlbridge {

namespace {

// A function-local static is built on first use, so setting the endpoint does not depend on the
// order in which globals are initialised. All instances share it.
QUrl& endpointStorage() {
  static QUrl endpoint;
  return endpoint;
}

int& stopTimeoutStorage() {
  static int milliseconds = 250;
  return milliseconds;
}

} // namespace

void GoogleAnalytics::setCollectionEndpoint(const QUrl& endpoint) { endpointStorage() = endpoint; }

QUrl GoogleAnalytics::collectionEndpoint() { return endpointStorage(); }

void GoogleAnalytics::setStopTimeout(int milliseconds) { stopTimeoutStorage() = milliseconds; }

int GoogleAnalytics::stopTimeout() { return stopTimeoutStorage(); }

GoogleAnalytics::GoogleAnalytics(QObject* parent) : QObject(parent) {
  connect(&m_network, &QNetworkAccessManager::finished, this, &GoogleAnalytics::processFinished);
}

void GoogleAnalytics::setScreen(const QString& screen) {
  // An unchanged screen gives neither a signal nor a hit. A new one is kept even while no session
  // runs, and later hits that name no screen of their own carry it.
  if (screen == m_screen)
    return;
  m_screen = screen;
  emit screenChanged();
  postScreen(screen);
}

void GoogleAnalytics::start(const QString& clientId, const QString& trackingId, const QString& appName) {
  if (m_active)
    return;
  // Offline no hit may leave the program; the session never starts, so a
  // stop has nothing to wait for.
  if (runsOffline()) {
    LOG_INFO(10, "offline: usage analytics are not sent");
    return;
  }
  m_clientId = clientId;
  m_trackingId = trackingId;
  m_appName = appName;
  emit valuesChanged();
  // m_active must be true before postScreen() below, because send() drops hits of an inactive
  // session. StartPending makes that "startup" hit the one that carries the session start.
  m_active = true;
  emit activeChanged();
  m_sessionControl = StartPending;
  m_stopForced = false;
  postScreen(QStringLiteral("startup"));
}

bool GoogleAnalytics::startFromConfiguration(const QVariant& analytics, const QString& clientId) {
  if (m_active)
    return true;
  // A script object is wrapped in a QJSValue and is turned into a plain variant first; a map is
  // read directly.
  const QVariantMap values = analytics.userType() == qMetaTypeId<QJSValue>()
                                 ? analytics.value<QJSValue>().toVariant().toMap()
                                 : analytics.toMap();
  const QString trackingId = values.value(QStringLiteral("trackingId")).toString();
  if (trackingId.isEmpty() || clientId.isEmpty())
    return false;
  // The configured host is looked at only when the process has no endpoint of its own, so a
  // malformed host does not prevent a session then.
  if (collectionEndpoint().isEmpty()) {
    const QString host = values.value(QStringLiteral("host")).toString();
    const QUrl endpoint = endpointOfHost(host);
    if (endpoint.isEmpty()) {
      // One flag covers both messages, so an object logs only the first of them, however often it
      // is asked to start.
      if (!m_saidNoHost) {
        if (host.isEmpty())
          LOG_INFO(10, "analytics: the dataset's configuration names no collection host: no session");
        else
          LOG_INFO(10, "analytics: the collection host '" << host.toStdString() << "' is no host[:port]: no session");
        m_saidNoHost = true;
      }
      return false;
    }
    // Stored before start(), which already posts the first hit and needs the address.
    m_endpoint = endpoint;
  }
  start(clientId, trackingId, values.value(QStringLiteral("appName")).toString());
  // Not simply true: start() leaves the session inactive when the program runs offline.
  return m_active;
}

QUrl GoogleAnalytics::endpointOfHost(const QString& host) {
  // A host and an optional port, nothing else: the configuration must not
  // choose a path, a scheme or credentials.
  if (host.isEmpty() || host.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9.:\\[\\]-]"))))
    return QUrl();
  const QUrl url(QStringLiteral("http://") + host + QStringLiteral("/collect"), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || url.path() != QLatin1String("/collect"))
    return QUrl();
  return url;
}

void GoogleAnalytics::stop(int timeout) {
  if (m_active) {
    // The order matters: EndPending marks the "shutdown" hit as the session's end, and m_active
    // may fall only after that hit, or send() would drop it.
    m_sessionControl = EndPending;
    postScreen(QStringLiteral("shutdown"));
    m_active = false;
    emit activeChanged();
    // Nothing in flight (no collector configured): closing need not wait.
    if (m_pendingHits == 0) {
      emit stopped();
      return;
    }
    QTimer::singleShot(timeout, this, &GoogleAnalytics::forceFinish);
    return;
  }
  // Without a session stopped() is still emitted when nothing is in flight, so a caller waiting to
  // close gets its answer. With hits in flight no second timer is started.
  if (m_pendingHits == 0)
    emit stopped();
}

void GoogleAnalytics::postScreen(const QString& screen) {
  send(QStringLiteral("screenview"), {{QStringLiteral("cd"), screen}});
}

void GoogleAnalytics::postPage(const QString& page) {
  send(QStringLiteral("pageview"), {{QStringLiteral("dl"), page}});
}

void GoogleAnalytics::postEvent(const QString& category, const QString& action, const QString& label, int value) {
  Parameters parameters{{QStringLiteral("ec"), category}, {QStringLiteral("ea"), action}};
  if (!label.isEmpty())
    parameters.emplace_back(QStringLiteral("el"), label);
  // Zero is a real value and is sent; a negative one, such as the -1 of the shorter overloads,
  // means that the event has no value.
  if (value >= 0)
    parameters.emplace_back(QStringLiteral("ev"), QString::number(value));
  send(QStringLiteral("event"), std::move(parameters));
}

void GoogleAnalytics::send(const QString& hitType, Parameters parameters) {
  if (!m_active)
    return;
  // A screen view brings its own "cd"; other hits get the current screen further down, so the key
  // appears once.
  bool hasScreen = false;
  for (const auto& parameter : parameters)
    hasScreen = hasScreen || parameter.first == QLatin1String("cd");
  parameters.emplace_back(QStringLiteral("v"), QStringLiteral("1"));
  parameters.emplace_back(QStringLiteral("tid"), m_trackingId);
  parameters.emplace_back(QStringLiteral("cid"), m_clientId);
  parameters.emplace_back(QStringLiteral("t"), hitType);
  parameters.emplace_back(QStringLiteral("an"), m_appName);
  // The first hit of a session alone carries the start mark and the details of the system, since
  // the state moves to Started here. A system locale "de_DE" is sent as "de-de".
  if (m_sessionControl == StartPending) {
    parameters.emplace_back(QStringLiteral("sc"), QStringLiteral("start"));
    QSize size;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      size = screen->geometry().size();
    parameters.emplace_back(QStringLiteral("sr"), QString::number(size.width()) + "x" + QString::number(size.height()));
    parameters.emplace_back(QStringLiteral("ul"), QLocale::system().name().replace('_', '-').toLower());
    parameters.emplace_back(QStringLiteral("av"), QStringLiteral("2.5.0.2"));
    m_sessionControl = Started;
  } else if (m_sessionControl == EndPending) {
    parameters.emplace_back(QStringLiteral("sc"), QStringLiteral("end"));
    // processFinished() reports the stop only in NoSession, so the end hit has to bring the state
    // there.
    m_sessionControl = NoSession;
  }
  if (!hasScreen)
    parameters.emplace_back(QStringLiteral("cd"), m_screen);

  const QUrl endpoint = collectionEndpoint().isEmpty() ? m_endpoint : collectionEndpoint();
  // The session state has already moved on at this point, but the hit is not counted, so stop()
  // finds nothing to wait for.
  if (endpoint.isEmpty())
    return; // no collector configured: the hit goes nowhere
  QUrlQuery query;
  for (const auto& parameter : parameters)
    query.addQueryItem(parameter.first, parameter.second);
  const QString text = query.query();
  LOG_INFO(0, "sending analytics: " << text.toStdString());
  QNetworkRequest request(endpoint);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
  // A hit is fire and forget: a silent collector must not hold the stop.
  ReplyGuard::watch(m_network.post(request, text.toUtf8()), ReplyLimits{10, 16, 10, 64u << 10});
  // Balanced by processFinished(), which runs once for each finished reply, failed ones included.
  ++m_pendingHits;
}

void GoogleAnalytics::processFinished(QNetworkReply* reply) {
  LOG_INFO(0, "analytics query finished with code " << static_cast<int>(reply->error()));
  // The manager leaves its replies to the caller, and one must not be deleted directly inside the
  // slot handling its finished signal.
  reply->deleteLater();
  --m_pendingHits;
  // After a time-out already said stopped, the late last reply stays quiet.
  if (m_pendingHits == 0 && m_sessionControl == NoSession && !m_stopForced)
    emit stopped();
}

void GoogleAnalytics::forceFinish() {
  // With no hits left, the last reply has already emitted stopped(). Otherwise m_stopForced keeps
  // the late replies from emitting it a second time; the next start() clears it.
  if (m_pendingHits > 0) {
    m_stopForced = true;
    emit stopped();
  }
}

} // namespace qmlbridge
