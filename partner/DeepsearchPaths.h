#pragma once
// The request addresses of the partner service and web site. Every value
// placed into a path is percent-encoded as one segment, so a "/", "?",
// "#" or "%" in an identifier never changes which resource is asked for.

#include "partner/BasicDeepsearchId.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace pistora::paths {

// The base's path followed by the segments, each encoded; a trailing "/"
// when `directory`.
QUrl join(const QUrl& base, const QStringList& segments, bool directory);

QUrl regions(const QUrl& base, const QString& customer);
QUrl topicRoutes(const QUrl& base, const QString& customer, const QString& region, const QString& area);
QUrl topicRouteDetail(const QUrl& base, const QString& customer, const BasicDeepsearchId& route);
// "skill" and "style" only when not empty, in that order.
QUrl routing(const QUrl& base, const QString& customer, const BasicDeepsearchId& from, const BasicDeepsearchId& to,
             const QString& skill, const QString& style);
QUrl diaries(const QUrl& base, int userId);
QUrl diaryDetails(const QUrl& base, int userId, const QString& customer, const BasicDeepsearchId& area,
                  const QString& device, const QDate& day);
QUrl favorites(const QUrl& base, int userId);
QUrl favoritesFolder(const QUrl& base, int userId, const QString& customer, const BasicDeepsearchId& area);

QUrl login(const QUrl& site);
QUrl logout(const QUrl& site);

} // namespace pistora::paths
