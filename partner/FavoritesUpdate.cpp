/*
 * Turns the changes of a folder into the XML document posted to the service. favoritesUpdateBody()
 * writes one root element and a child for each new or removed favourite, with the type text chosen
 * by favoriteTypeText(); its caller passes in the namespace that snowNamespace() derives from the
 * service's URL.
 */
#include "partner/FavoritesUpdate.h"

#include <QDomDocument>
#include <QUrl>

namespace pistora {

QString favoriteTypeText(const FavoriteUpdate& favorite) {
  // The route types are tested before the shapes, so a route without shapes still gets its own
  // type and not "unknown".
  if (favorite.type == FavoriteUpdate::RouteType)
    return QStringLiteral("snow:routingFavorite");
  if (favorite.type == FavoriteUpdate::TopicRouteType)
    return QStringLiteral("snow:topicRouteFavorite");
  if (!favorite.hasShapes)
    return QStringLiteral("unknown");
  if (favorite.category == QLatin1String("Pisten"))
    return QStringLiteral("snow:slopeFavorite");
  if (favorite.category == QLatin1String("Lifte"))
    return QStringLiteral("snow:liftFavorite");
  return QStringLiteral("snow:poiFavorite");
}

QString snowNamespace(const QUrl& serviceUrl) {
  // Only the host enters: the scheme is http even for an https service, and port and path are
  // dropped.
  return QStringLiteral("http://") + serviceUrl.host() + QStringLiteral("/schema/DEEP.snow");
}

QByteArray favoritesUpdateBody(const QVector<FavoriteUpdate>& favorites, const QString& namespaceUri) {
  QDomDocument document;
  QDomElement root = document.createElement(QStringLiteral("snow:favorites"));
  // The elements are created with the prefix as part of their plain names, so the prefixes must be
  // declared by hand here.
  root.setAttribute(QStringLiteral("xmlns:snow"), namespaceUri);
  root.setAttribute(QStringLiteral("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
  document.appendChild(root);
  for (const FavoriteUpdate& favorite : favorites) {
    // Of the states 0 to 3 only 1 and 2 pass; with no such favourite the root stays empty.
    if (favorite.state != FavoriteUpdate::StoredMarkedForRemoval && favorite.state != FavoriteUpdate::Added)
      continue;
    QDomElement element = document.createElement(QStringLiteral("snow:favorite"));
    element.setAttribute(QStringLiteral("xsi:type"), favoriteTypeText(favorite));
    if (favorite.type == FavoriteUpdate::RouteType) {
      element.setAttribute(QStringLiteral("startPoint"), favorite.reference);
      element.setAttribute(QStringLiteral("endPoint"), favorite.endPoint);
      element.setAttribute(QStringLiteral("skill"), favorite.skill);
      element.setAttribute(QStringLiteral("screen-name"), favorite.name);
    } else {
      element.setAttribute(QStringLiteral("reference"), favorite.reference);
    }
    element.setAttribute(QStringLiteral("last-updated"), favorite.lastUpdated.toString(Qt::ISODate));
    if (favorite.state == FavoriteUpdate::StoredMarkedForRemoval)
      element.setAttribute(QStringLiteral("deleted"), QStringLiteral("true"));
    root.appendChild(element);
  }
  return QByteArray("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n") + document.toByteArray(1);
}

} // namespace pistora
