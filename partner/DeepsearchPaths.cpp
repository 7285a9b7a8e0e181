/*
 * Builds the addresses of the partner requests from a base address and plain identifiers; nothing
 * is sent here. The functions pass fixed names and caller values to one joining function, which
 * escapes each segment, so callers must hand over unescaped text. Only the route between two
 * objects needs work after the join, for its comma and optional query. No state is kept and no
 * argument is checked.
 */
#include "partner/DeepsearchPaths.h"

#include <QUrlQuery>

namespace pistora::paths {

// Works on escaped text throughout, so escapes already in the base survive. Base path "/api//"
// with segments "v2" and "a/b" and `directory` set gives "/api/v2/a%2Fb/". An empty segment is not
// skipped: it still adds its slash.
QUrl join(const QUrl& base, const QStringList& segments, bool directory) {
  QString path = base.path(QUrl::FullyEncoded);
  while (path.endsWith(QLatin1Char('/')))
    path.chop(1);
  for (const QString& segment : segments)
    path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment));
  if (directory)
    path += QLatin1Char('/');
  QUrl url = base;
  // A null string removes the query or fragment altogether; an empty string that is not null would
  // leave a lone "?" or "#".
  url.setQuery(QString());
  url.setFragment(QString());
  url.setPath(path, QUrl::StrictMode);
  return url;
}

QUrl regions(const QUrl& base, const QString& customer) {
  return join(base, {"v2", "customers", customer, "regions"}, true);
}

QUrl topicRoutes(const QUrl& base, const QString& customer, const QString& region, const QString& area) {
  return join(base, {"v2", "customers", customer, "regions", region, "areas", area, "topic-routes"}, true);
}

QUrl topicRouteDetail(const QUrl& base, const QString& customer, const BasicDeepsearchId& route) {
  return join(base,
              {"v2", "customers", customer, "regions", route.region(), "areas", route.area(), "topic-routes",
               route.object()},
              true);
}

// Only the object of `to` enters the address; its region and area are ignored. Objects "A" and
// "B,C" end the path as "A,B%2CC", which keeps the joining comma apart from one inside an
// identifier.
QUrl routing(const QUrl& base, const QString& customer, const BasicDeepsearchId& from, const BasicDeepsearchId& to,
             const QString& skill, const QString& style) {
  QUrl url = join(base, {"v2", "customers", customer, "regions", from.region(), "areas", from.area(), "routes"}, false);
  // The two objects share one segment, joined by a comma that stays literal.
  url.setPath(url.path(QUrl::FullyEncoded) + QLatin1Char('/') +
                  QString::fromLatin1(QUrl::toPercentEncoding(from.object())) + QLatin1Char(',') +
                  QString::fromLatin1(QUrl::toPercentEncoding(to.object())),
              QUrl::StrictMode);
  QUrlQuery query;
  // QUrlQuery expects values that are already percent-encoded, so a literal "%" must become "%25"
  // first.
  if (!skill.isEmpty())
    query.addQueryItem(QStringLiteral("skill"), QString::fromLatin1(QUrl::toPercentEncoding(skill)));
  if (!style.isEmpty())
    query.addQueryItem(QStringLiteral("style"), QString::fromLatin1(QUrl::toPercentEncoding(style)));
  if (!query.isEmpty())
    url.setQuery(query);
  return url;
}

QUrl diaries(const QUrl& base, int userId) {
  return join(base, {"v2", "users", QString::number(userId), "diaries"}, false);
}

QUrl diaryDetails(const QUrl& base, int userId, const QString& customer, const BasicDeepsearchId& area,
                  const QString& device, const QDate& day) {
  // An invalid date formats as an empty string, and the address then ends in a slash after the
  // device.
  return join(base,
              {"v2", "users", QString::number(userId), "customers", customer, "regions", area.region(), "areas",
               area.area(), "diaries", "devices", device, day.toString(QStringLiteral("yyyy-MM-dd"))},
              false);
}

QUrl favorites(const QUrl& base, int userId) {
  return join(base, {"v2", "users", QString::number(userId), "favorites"}, false);
}

QUrl favoritesFolder(const QUrl& base, int userId, const QString& customer, const BasicDeepsearchId& area) {
  return join(base,
              {"v2", "users", QString::number(userId), "customers", customer, "regions", area.region(), "areas",
               area.area(), "favorites"},
              false);
}

QUrl login(const QUrl& site) { return join(site, {"auth", "rest-login"}, true); }

QUrl logout(const QUrl& site) { return join(site, {"auth", "rest-logout"}, true); }

} // namespace pistora::paths
