/*
 * Keeps one slot per area of the partner's regions and builds the folder of a slot on first
 * access, whether a view's row, a name look-up or an arriving favourite asks for it. download()
 * copies the area list, then queues a task whose favourites come back through addFavorite() and
 * whose end runs favoritesFinished(). The area list, the name index and the folder slots share one
 * index, so they are replaced together between the model's reset calls. m_madeFolders holds the
 * same objects as the filled slots and spares whole-set operations the empty ones.
 */
#include "partner/Favorites.h"

#include "partner/DeepsearchHost.h"
#include "partner/DeepsearchUserTasks.h"
#include "partner/Favorite.h"
#include "partner/TopicRoute.h"
#include "partner/UserProfile.h"

#include <QQmlEngine>

namespace pistora {

FavoritesFolderModel::FavoritesFolderModel(Favorites* favorites)
    : QAbstractListModel(favorites), m_favorites(favorites) {}

int FavoritesFolderModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_favorites->folderCount();
}

QVariant FavoritesFolderModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= m_favorites->folderCount())
    return QVariant();
  // Reading this role creates the folder if its slot is empty; the name role needs only the area
  // list and creates nothing.
  if (role == FolderRole)
    return QVariant::fromValue(static_cast<QObject*>(m_favorites->folderAt(index.row())));
  if (role == NameRole || role == Qt::DisplayRole)
    return m_favorites->areaName(index.row());
  return QVariant();
}

QHash<int, QByteArray> FavoritesFolderModel::roleNames() const { return {{NameRole, "name"}, {FolderRole, "folder"}}; }

Favorites::Favorites(DeepsearchHost* manager) : QObject(manager), m_manager(manager), m_model(this) {}

Favorites::~Favorites() = default;

void Favorites::download() {
  UserProfile* user = m_manager->user();
  if (!user)
    return;
  m_userId = user->id();
  m_model.beginResetModel();
  // A log-in that follows another without a log-out starts afresh too.
  m_areas.clear();
  m_areaByName.clear();
  // Deferred deletion lets a handler or binding still running on a folder finish first.
  for (FavoritesFolder* folder : m_madeFolders)
    folder->deleteLater();
  m_madeFolders.clear();
  for (int r = 0; r < m_manager->getRegionCount(); ++r)
    for (int a = 0; a < m_manager->getAreaCount(r); ++a) {
      // The size before the push is the new entry's index: the first area gets 0, the second 1.
      m_areaByName.insert(m_manager->getAreaName(r, a), m_areas.size());
      m_areas.push_back({m_manager->getAreaId(r, a), m_manager->getAreaName(r, a)});
    }
  m_folders.assign(std::size_t(m_areas.size()), nullptr);
  m_model.endResetModel();
  auto* task = new DeepsearchGetFavorites(m_userId, m_manager);
  connect(task, &DeepsearchGetFavorites::favoriteParsed, this, &Favorites::addFavorite);
  connect(task, &DeepsearchGetFavorites::favoritesFinished, this, &Favorites::favoritesFinished);
  m_manager->queueTask(task);
  emit foldersChanged();
}

FavoritesFolder* Favorites::folderAt(int index) {
  if (index < 0 || index >= m_areas.size())
    return nullptr;
  // A reference to the slot, so the assignment below fills the vector and the next call returns
  // the same folder.
  FavoritesFolder*& folder = m_folders[std::size_t(index)];
  if (!folder) {
    const AreaEntry& area = m_areas[index];
    folder = new FavoritesFolder(m_userId, area.name, area.id, m_manager->areaShapes(area.id), m_manager, this);
    QQmlEngine::setObjectOwnership(folder, QQmlEngine::CppOwnership);
    m_madeFolders.push_back(folder);
  }
  return folder;
}

// An unknown name yields -1, which folderAt() turns into null.
FavoritesFolder* Favorites::folder(const QString& name) { return folderAt(m_areaByName.value(name, -1)); }

void Favorites::clear() {
  // With -1 here addFavorite() turns down every favourite, even one that carries -1 itself.
  m_userId = -1;
  m_model.beginResetModel();
  m_areas.clear();
  m_areaByName.clear();
  m_folders.clear();
  for (FavoritesFolder* folder : m_madeFolders)
    folder->deleteLater();
  m_madeFolders.clear();
  m_model.endResetModel();
  emit foldersChanged();
}

void Favorites::updateShapeRendering() {
  for (FavoritesFolder* folder : m_madeFolders)
    folder->updateShapeRendering();
}

// Settles ownership either way: the folder becomes the parent, or the favourite is deleted later,
// so a caller must not keep it after a null result.
FavoritesFolder* Favorites::addFavorite(Favorite* favorite) {
  if (!favorite)
    return nullptr;
  FavoritesFolder* target = nullptr;
  // A late answer for a user who has logged out since is not shown to the next.
  if (favorite->userId() == m_userId && m_userId != -1)
    target = folder(m_manager->getAreaName(favorite->areaId()));
  if (!target) {
    favorite->deleteLater();
    return nullptr;
  }
  target->add(favorite);
  return target;
}

void Favorites::favoritesFinished() {
  // Shapes are resolved in one pass once the last favourite is in, not at each addFavorite().
  for (FavoritesFolder* folder : m_madeFolders)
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
