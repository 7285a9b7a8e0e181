#pragma once
// The logged-in partner user's favourites, one folder per area of the
// partner's regions. The manager downloads them after each log-in and
// clears them at log-out; the interface adds topic routes and routes.
//
// Threads: the GUI thread only. The favourites task reads the service's
// document on the network thread and hands each favourite over here.

#include "bridge/core/WrapContainer.h"
#include "partner/FavoritesFolder.h"

#include <QMap>
#include <QObject>
#include <QQmlListProperty>
#include <QString>

#include <vector>

namespace qmlbridge {
class ShapeObject;
}

namespace pistora {

class DeepsearchHost;
class Favorite;
class TopicRoute;

class Favorites : public QObject {
  Q_OBJECT
  Q_PROPERTY(QQmlListProperty<pistora::FavoritesFolder> folders READ folders NOTIFY foldersChanged)

public:
  // The manager is the parent.
  explicit Favorites(DeepsearchHost* manager);
  ~Favorites() override;

  QQmlListProperty<FavoritesFolder> folders() { return m_folders.readOnlyProperty(); }
  const std::vector<FavoritesFolder*>& folderList() const { return m_folders.items; }
  // The folder of that area name, or null.
  FavoritesFolder* folder(const QString& name) const { return m_foldersByName.value(name); }
  int userId() const { return m_userId; }

  // After a log-in: one folder per area, then the user's favourites.
  void download();
  // At log-out: every folder goes.
  void clear();

  Q_INVOKABLE void addTopicRoute(pistora::TopicRoute* topicRoute);
  Q_INVOKABLE void addRoute(qmlbridge::ShapeObject* fromShape, qmlbridge::ShapeObject* toShape, const QString& skill);

public slots:
  // The folder that took the favourite, or null when it was dropped (no
  // folder of its area, or a favourite of another user than the one logged
  // in now).
  pistora::FavoritesFolder* addFavorite(pistora::Favorite* favorite);
  void favoritesFinished();

signals:
  void foldersChanged();

private:
  void placeAndEdit(Favorite* favorite);

  int m_userId = -1;
  DeepsearchHost* m_manager;
  QMap<QString, FavoritesFolder*> m_foldersByName;
  qmlbridge::WrapContainer<std::vector<FavoritesFolder*>> m_folders;
};

} // namespace pistora
