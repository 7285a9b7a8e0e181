#pragma once
// The logged-in partner user's favourites, one folder per area of the
// partner's regions. The manager downloads them after each log-in and
// clears them at log-out; the interface adds topic routes and routes.
//
// A service may list a great many areas: a folder is made only when it is
// asked for (a page shows it, a favourite comes for its area), and the
// pages see the folders through a list model that makes the rows in sight.
//
// Threads: the GUI thread only. The favourites task reads the service's
// document on the network thread and hands each favourite over here.

#include "partner/BasicDeepsearchId.h"
#include "partner/FavoritesFolder.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>

#include <vector>

namespace qmlbridge {
class ShapeObject;
}

namespace pistora {

class DeepsearchHost;
class Favorite;
class Favorites;
class TopicRoute;

// One row per area, in the order of the regions list; a row's folder is
// made when a view asks for it.
class FavoritesFolderModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role { NameRole = Qt::UserRole + 1, FolderRole };

  explicit FavoritesFolderModel(Favorites* favorites);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

private:
  friend class Favorites;
  Favorites* m_favorites;
};

class Favorites : public QObject {
  Q_OBJECT
  Q_PROPERTY(QAbstractListModel* folderModel READ folderModel CONSTANT)
  Q_PROPERTY(int folderCount READ folderCount NOTIFY foldersChanged)

public:
  // The manager is the parent.
  explicit Favorites(DeepsearchHost* manager);
  ~Favorites() override;

  QAbstractListModel* folderModel() { return &m_model; }
  // One folder per area of the regions list at the log-in.
  int folderCount() const { return m_areas.size(); }
  // The area's folder, made now if it was not; null outside 0 ..
  // folderCount() - 1.
  FavoritesFolder* folderAt(int index);
  // The folders made so far, in no particular order.
  const std::vector<FavoritesFolder*>& madeFolders() const { return m_madeFolders; }
  // The folder of that area name (the last area of that name), made now if
  // it was not; null when no area has that name.
  FavoritesFolder* folder(const QString& name);
  int userId() const { return m_userId; }
  // The name of the area at that index; the caller passes 0 ..
  // folderCount() - 1.
  const QString& areaName(int index) const { return m_areas[index].name; }

  // After a log-in: one folder per area, then the user's favourites.
  void download();
  // At log-out: every folder goes.
  void clear();

  Q_INVOKABLE void addTopicRoute(pistora::TopicRoute* topicRoute);
  Q_INVOKABLE void addRoute(qmlbridge::ShapeObject* fromShape, qmlbridge::ShapeObject* toShape, const QString& skill);
  // Every folder made shows its stored favourites bold on the map; the
  // others hold none.
  Q_INVOKABLE void updateShapeRendering();

public slots:
  // The folder that took the favourite, or null when it was dropped (no
  // folder of its area, or a favourite of another user than the one logged
  // in now).
  pistora::FavoritesFolder* addFavorite(pistora::Favorite* favorite);
  void favoritesFinished();

signals:
  void foldersChanged();

private:
  struct AreaEntry {
    BasicDeepsearchId id;
    QString name;
  };
  void placeAndEdit(Favorite* favorite);

  int m_userId = -1;
  DeepsearchHost* m_manager;
  QVector<AreaEntry> m_areas;
  // By area index; null until made.
  std::vector<FavoritesFolder*> m_folders;
  std::vector<FavoritesFolder*> m_madeFolders;
  QHash<QString, int> m_areaByName;
  FavoritesFolderModel m_model;
};

} // namespace pistora
