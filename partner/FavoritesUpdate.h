#pragma once
// The document that sends a favourites folder's changes to the partner
// service: one "snow:favorite" per favourite that is new or marked for
// removal. Built in the GUI thread when the update is queued, from the
// folder's state at that moment.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

class QUrl;

namespace pistora {

struct FavoriteUpdate {
  // The favourite's state in its folder.
  enum State { Stored = 0, StoredMarkedForRemoval = 1, Added = 2, AddedMarkedForRemoval = 3 };
  // Types with a text of their own; any other type is a shape favourite.
  enum Type { TopicRouteType = 2, RouteType = 3 };

  int type = 0;
  State state = Stored;
  QString reference;  // object part of the reference (the start for a route)
  QString endPoint;   // routes: object part of the end
  QString skill;      // routes
  QString name;       // routes: the screen name
  // Shape favourites: whether the favourite has shapes, and the attribute
  // "category" of its first shape.
  bool hasShapes = false;
  QString category;
  QDateTime lastUpdated;
};

// "snow:routingFavorite", "snow:topicRouteFavorite", "snow:slopeFavorite"
// (category "Pisten"), "snow:liftFavorite" ("Lifte"), "snow:poiFavorite"
// (any other category) or "unknown" (no shapes); exact comparisons.
QString favoriteTypeText(const FavoriteUpdate& favorite);

// The schema namespace of the service's elements: its own host's schema.
QString snowNamespace(const QUrl& serviceUrl);

// The UTF-8 body, with its declaration line.
QByteArray favoritesUpdateBody(const QVector<FavoriteUpdate>& favorites, const QString& namespaceUri);

} // namespace pistora
