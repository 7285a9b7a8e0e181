/*
 * Holds one area's favourites, works out whether they differ from what the service stores, and
 * carries an edit to the service. Additions and removal marks end in updateModified(), which
 * derives the modified flag and the map rendering from the favourites' states. apply() posts a
 * snapshot and remembers the state each favourite had in it; on acceptance those remembered states
 * are played against the list as it is by then, since the user may have gone on editing. Only one
 * post is under way at a time, and answers are matched to it by task pointer.
 */
#include "partner/FavoritesFolder.h"

#include "partner/DeepsearchHost.h"
#include "partner/DeepsearchServiceTasks.h"
#include "partner/FavoritesUpdate.h"
#include "partner/UserProfile.h"

#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeObject.h"

#include <QQmlEngine>

#include <algorithm>
#include <cstdio>

namespace pistora {

namespace {

FavoriteUpdate updateOf(Favorite* favorite) {
  FavoriteUpdate update;
  update.type = favorite->type();
  // The cast goes by number, so both enums must number their states alike: Added, for instance, is
  // 2 in FavoriteUpdate.
  update.state = static_cast<FavoriteUpdate::State>(favorite->state());
  update.reference = favorite->referenceId().object();
  update.endPoint = favorite->endId().object();
  update.skill = favorite->routeSkill();
  update.name = favorite->name();
  qmlbridge::ShapeCollection* shapes = favorite->shapes();
  update.hasShapes = shapes && shapes->shapeCount() > 0;
  if (update.hasShapes)
    update.category = shapes->shape(0)->getAttributeValue(QStringLiteral("category"));
  // The time of the post, not of the edit: each apply() stamps the entries anew.
  update.lastUpdated = Favorite::currentTime();
  return update;
}

} // namespace

FavoritesFolder::FavoritesFolder(int userId, const QString& name, const BasicDeepsearchId& areaId,
                                 qmlbridge::ShapeCollection* relevantShapes, DeepsearchHost* manager,
                                 QObject* parent)
    : QObject(parent), m_userId(userId), m_name(name), m_areaId(areaId), m_relevantShapes(relevantShapes),
      m_favoritedShapes(new qmlbridge::MergedShapeCollection(this)), m_favorites(this), m_manager(manager) {
  QQmlEngine::setObjectOwnership(m_favoritedShapes, QQmlEngine::CppOwnership);
  // add() calls this function directly, so it has to be set before the first favourite arrives.
  m_favorites.changed = [this] { emit favoritesChanged(); };
}

FavoritesFolder::~FavoritesFolder() = default;

qmlbridge::ShapeCollection* FavoritesFolder::relevantShapes() const { return m_relevantShapes; }

void FavoritesFolder::setEditing(bool editing) {
  if (editing == m_editing)
    return;
  m_editing = editing;
  emit editingChanged();
}

void FavoritesFolder::add(Favorite* favorite) {
  if (!favorite)
    return;
  favorite->setParent(this);
  QQmlEngine::setObjectOwnership(favorite, QQmlEngine::CppOwnership);
  m_favorites.items.push_back(favorite);
  m_favorites.changed();
  connect(favorite, &Favorite::modified, this, &FavoritesFolder::updateModified, Qt::UniqueConnection);
  // The signal reports later changes only; the state the favourite arrives with is counted here.
  updateModified();
}

// Recomputes the flag from scratch. A favourite that was added and then marked for removal before
// any post does not count, because the service has never heard of it: a folder with just that one
// stays unmodified.
void FavoritesFolder::updateModified() {
  bool modified = false;
  for (Favorite* favorite : m_favorites.items)
    if (favorite->state() == Favorite::StoredMarkedForRemoval || favorite->state() == Favorite::Added)
      modified = true;
  if (modified != m_modified) {
    m_modified = modified;
    emit modifiedChanged();
  }
  updateShapeRendering();
}

void FavoritesFolder::updateShapeRendering() {
  // The area's shapes lose their bold first and the favourites then set their own; the other way
  // round would wipe what the favourites had set. The pointer turns null if the collection is
  // deleted.
  if (m_relevantShapes)
    m_relevantShapes->setBold(false);
  for (Favorite* favorite : m_favorites.items)
    favorite->updateShapeRendering();
}

void FavoritesFolder::rebuildFavoritedShapes() {
  // Starting from an empty collection is what makes the shapes of dropped favourites disappear.
  m_favoritedShapes->clear();
  for (Favorite* favorite : m_favorites.items)
    if (favorite->shapes())
      m_favoritedShapes->addCollection(favorite->shapes());
}

void FavoritesFolder::resolveShapes(DeepsearchHost* manager) {
  for (Favorite* favorite : m_favorites.items)
    favorite->resolveShapes(manager);
  rebuildFavoritedShapes();
}

void FavoritesFolder::toggle(DeepsearchHost* manager, qmlbridge::ShapeObject* shape) {
  if (!manager || !shape)
    return;
  const BasicDeepsearchId id = BasicDeepsearchId::fromShape(shape);
  // An existing favourite is looked for first, so a second click on its shape flips the removal
  // mark and adds no duplicate.
  for (Favorite* favorite : m_favorites.items)
    if (favorite->isIdentifiedBy(id)) {
      favorite->toggleRemoval();
      return;
    }
  if (id.isEmpty() || !id.sameAreaAs(m_areaId))
    return;
  qmlbridge::ShapeCollection* shapes = manager->resolveShapes(id);
  if (!shapes)
    return;
  m_favoritedShapes->addCollection(shapes);
  add(new Favorite(m_userId, shapes, this));
  emit favoritesChanged();
  updateModified();
}

void FavoritesFolder::drop(Favorite* favorite) {
  auto& items = m_favorites.items;
  items.erase(std::remove(items.begin(), items.end(), favorite), items.end());
  // The object lives on until the event loop deletes it; cutting the connection keeps a late
  // signal from reaching the folder.
  disconnect(favorite, nullptr, this, nullptr);
  favorite->deleteLater();
}

void FavoritesFolder::apply() {
  // A second post would overwrite the remembered states the first one still needs.
  if (m_pendingPost)
    return;
  UserProfile* user = m_manager ? m_manager->user() : nullptr;
  if (!user) {
    std::fprintf(stderr, "Favourites of %s not stored: nobody is logged in\n", qPrintable(m_name));
    std::fflush(stderr);
    emit applyFailed();
    return;
  }
  QVector<FavoriteUpdate> updates;
  m_postedStates.clear();
  // Unchanged favourites go in as well; favoritesUpdateBody() leaves them out of the document.
  for (Favorite* favorite : m_favorites.items) {
    updates.push_back(updateOf(favorite));
    m_postedStates.emplace_back(favorite, favorite->state());
  }
  auto* post = new DeepsearchPostFavoritesFolder(
      user->id(), m_areaId, favoritesUpdateBody(updates, snowNamespace(m_manager->account().serviceUrl)), m_manager);
  // The task is only compared against, never touched: the manager owns it.
  m_pendingPost = post;
  emit applyingChanged();
  connect(post, &DeepsearchTask::completed, this, &FavoritesFolder::processPostAccepted);
  connect(post, &DeepsearchTask::failedProcessing, this, &FavoritesFolder::processPostRefused);
  connect(post, &DeepsearchTask::failedNetwork, this, &FavoritesFolder::processPostDelayed);
  m_manager->queueTask(post);
  // Edit mode ends as soon as the post is queued; a refusal opens it again.
  setEditing(false);
}

void FavoritesFolder::processPostAccepted(DeepsearchTask* task) {
  if (task != m_pendingPost)
    return;
  // Reset before the signal, so that listeners already read applying() as false.
  m_pendingPost = nullptr;
  emit applyingChanged();
  bool changed = false;
  for (const auto& [favorite, posted] : m_postedStates) {
    // Gone, or dropped by a cancel meanwhile.
    const auto& items = m_favorites.items;
    if (!favorite || std::find(items.begin(), items.end(), favorite.data()) == items.end())
      continue;
    switch (posted) {
    case Favorite::Stored:
      break;
    // The posted state decides, even if the mark has been taken back since: the service no longer
    // has this favourite.
    case Favorite::StoredMarkedForRemoval:
      drop(favorite);  // deleted on the service
      changed = true;
      break;
    // Example: posted as Added and marked while waiting, it becomes StoredMarkedForRemoval, so the
    // folder stays modified and the next apply() sends the deletion.
    case Favorite::Added:
      // Stored on the service now; a removal mark set meanwhile stays.
      favorite->setState(favorite->state() == Favorite::AddedMarkedForRemoval ? Favorite::StoredMarkedForRemoval
                                                                              : Favorite::Stored);
      changed = true;
      break;
    // It was never part of the document, so it just goes. If the mark was taken back meanwhile,
    // the favourite stays and the next post sends it.
    case Favorite::AddedMarkedForRemoval:
      if (favorite->state() == Favorite::AddedMarkedForRemoval) {
        drop(favorite);
        changed = true;
      }
      break;
    }
  }
  m_postedStates.clear();
  if (changed) {
    rebuildFavoritedShapes();
    emit favoritesChanged();
  }
  updateModified();
  emit applied();
}

void FavoritesFolder::processPostRefused(DeepsearchTask* task) {
  if (task != m_pendingPost)
    return;
  m_pendingPost = nullptr;
  emit applyingChanged();
  // No favourite's state was advanced when posting, so forgetting the snapshot is enough to keep
  // the edit.
  m_postedStates.clear();
  std::fprintf(stderr, "Favourites of %s not stored: the service did not accept them; the changes are kept\n",
               qPrintable(m_name));
  std::fflush(stderr);
  setEditing(true);
  emit applyFailed();
}

// Leaves m_pendingPost set: applying() stays true and further apply() calls are ignored until the
// answer comes.
void FavoritesFolder::processPostDelayed(DeepsearchTask* task) {
  // The manager sends it again later; the edit waits for that answer.
  if (task == m_pendingPost)
    emit applyFailed();
}

void FavoritesFolder::cancel() {
  setEditing(false);
  bool removed = false;
  // Walks a copy, because drop() erases from the list itself.
  for (Favorite* favorite : std::vector<Favorite*>(m_favorites.items)) {
    if (favorite->state() == Favorite::Added || favorite->state() == Favorite::AddedMarkedForRemoval) {
      drop(favorite);
      removed = true;
    } else {
      // Takes back a removal mark; a favourite that was stored and unmarked keeps its state.
      favorite->setState(Favorite::Stored);
    }
  }
  if (removed) {
    rebuildFavoritedShapes();
    emit favoritesChanged();
  }
  updateModified();
}

} // namespace pistora
