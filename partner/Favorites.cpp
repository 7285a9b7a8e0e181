#include "partner/Favorites.h"

#include "partner/DeepsearchHost.h"
#include "partner/DeepsearchUserTasks.h"
#include "partner/Favorite.h"
#include "partner/TopicRoute.h"
#include "partner/UserProfile.h"

#include <QQmlEngine>

namespace pistora {

Favorites::Favorites(DeepsearchHost* manager) : QObject(manager), m_manager(manager), m_folders(this) {
  m_folders.changed = [this] { emit foldersChanged(); };
}

Favorites::~Favorites() = default;

void Favorites::download() {
  UserProfile* user = m_manager->user();
  if (!user)
    return;
  m_userId = user->id();
  for (int r = 0; r < m_manager->getRegionCount(); ++r)
    for (int a = 0; a < m_manager->getAreaCount(r); ++a) {
      const BasicDeepsearchId areaId = m_manager->getAreaId(r, a);
      const QString name = m_manager->getAreaName(r, a);
      auto* folder = new FavoritesFolder(m_userId, name, areaId, m_manager->areaShapes(areaId), m_manager, this);
      QQmlEngine::setObjectOwnership(folder, QQmlEngine::CppOwnership);
      m_folders.items.push_back(folder);
      m_foldersByName.insert(name, folder);
    }
  auto* task = new DeepsearchGetFavorites(m_userId, m_manager);
  connect(task, &DeepsearchGetFavorites::favoriteParsed, this, &Favorites::addFavorite);
  connect(task, &DeepsearchGetFavorites::favoritesFinished, this, &Favorites::favoritesFinished);
  m_manager->queueTask(task);
  emit foldersChanged();
}

void Favorites::clear() {
  m_userId = -1;
  m_foldersByName.clear();
  for (FavoritesFolder* folder : m_folders.items)
    folder->deleteLater();
  m_folders.items.clear();
  emit foldersChanged();
}

FavoritesFolder* Favorites::addFavorite(Favorite* favorite) {
  if (!favorite)
    return nullptr;
  FavoritesFolder* folder = nullptr;
  // A late answer for a user who has logged out since is not shown to the next.
  if (favorite->userId() == m_userId && m_userId != -1)
    folder = m_foldersByName.value(m_manager->getAreaName(favorite->areaId()));
  if (!folder) {
    favorite->deleteLater();
    return nullptr;
  }
  folder->add(favorite);
  return folder;
}

void Favorites::favoritesFinished() {
  for (FavoritesFolder* folder : m_folders.items)
    folder->resolveShapes(m_manager);
  emit foldersChanged();
}

void Favorites::placeAndEdit(Favorite* favorite) {
  if (FavoritesFolder* folder = addFavorite(favorite))
    folder->setEditing(true);
}

void Favorites::addTopicRoute(TopicRoute* topicRoute) {
  if (topicRoute)
    placeAndEdit(new Favorite(m_userId, *topicRoute));
}

void Favorites::addRoute(qmlbridge::ShapeObject* fromShape, qmlbridge::ShapeObject* toShape, const QString& skill) {
  if (fromShape && toShape)
    placeAndEdit(new Favorite(m_userId, fromShape, toShape, skill));
}

} // namespace pistora
