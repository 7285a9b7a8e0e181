#pragma once
// The favourites of one area of the partner's regions, and the user's edit
// of them: favourites are marked for removal or added in the interface, and
// apply() posts the changes to the service. The folder takes the applied
// states only once the service has accepted the post; a post the service
// refuses (or answers with an empty body) leaves the edit as it was, so that
// it can be applied again, and is reported with applyFailed().
//
// Threads: the GUI thread only.

#include "bridge/core/WrapContainer.h"
#include "partner/BasicDeepsearchId.h"
#include "partner/DeepsearchHost.h"
#include "partner/Favorite.h"

#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QString>

#include <utility>
#include <vector>

namespace qmlbridge {
class MergedShapeCollection;
class ShapeCollection;
class ShapeObject;
}

namespace pistora {

class DeepsearchTask;

class FavoritesFolder : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(qmlbridge::ShapeCollection* relevantShapes READ relevantShapes CONSTANT)
  Q_PROPERTY(qmlbridge::MergedShapeCollection* favoritedShapes READ favoritedShapes NOTIFY favoritesChanged)
  Q_PROPERTY(QQmlListProperty<pistora::Favorite> favorites READ favorites NOTIFY favoritesChanged)
  Q_PROPERTY(bool editing READ editing WRITE setEditing NOTIFY editingChanged)
  Q_PROPERTY(bool modified READ modified NOTIFY modifiedChanged)
  Q_PROPERTY(bool applying READ applying NOTIFY applyingChanged)

public:
  FavoritesFolder(int userId, const QString& name, const BasicDeepsearchId& areaId,
                  qmlbridge::ShapeCollection* relevantShapes, DeepsearchHost* manager, QObject* parent);
  ~FavoritesFolder() override;

  const QString& name() const { return m_name; }
  qmlbridge::ShapeCollection* relevantShapes() const;
  qmlbridge::MergedShapeCollection* favoritedShapes() const { return m_favoritedShapes; }
  QQmlListProperty<Favorite> favorites() { return m_favorites.readOnlyProperty(); }
  bool editing() const { return m_editing; }
  void setEditing(bool editing);
  bool modified() const { return m_modified; }
  // A post of this folder waits for the service's answer.
  bool applying() const { return m_pendingPost != nullptr; }

  // Takes the favourite as a child and follows its state.
  void add(Favorite* favorite);
  int favoriteCount() const { return static_cast<int>(m_favorites.items.size()); }
  // The caller passes an index from 0 to favoriteCount() - 1.
  Favorite* favorite(int index) const { return m_favorites.items[static_cast<std::size_t>(index)]; }
  const BasicDeepsearchId& areaId() const { return m_areaId; }
  // Resolves every favourite and collects their shapes.
  void resolveShapes(DeepsearchHost* manager);

  // Posts the edit; the states follow once the service accepted it. Ignored
  // while an earlier post of this folder waits.
  Q_INVOKABLE void apply();
  Q_INVOKABLE void cancel();
  // Marks the favourite of the shape for removal (or back), or adds the
  // shape as a new favourite when it lies in this folder's area.
  Q_INVOKABLE void toggle(pistora::DeepsearchHost* manager, qmlbridge::ShapeObject* shape);
  Q_INVOKABLE void updateShapeRendering();

public slots:
  void updateModified();

signals:
  void favoritesChanged();
  void editingChanged();
  void modifiedChanged();
  // The service did not take the last apply(); the edit is still there.
  void applyFailed();
  // The service took the last apply(); the states follow it.
  void applied();
  void applyingChanged();

private slots:
  void processPostAccepted(pistora::DeepsearchTask* task);
  void processPostRefused(pistora::DeepsearchTask* task);
  void processPostDelayed(pistora::DeepsearchTask* task);

private:
  // Removes the favourite from the list and deletes it later.
  void drop(Favorite* favorite);
  void rebuildFavoritedShapes();

  int m_userId;
  QString m_name;
  BasicDeepsearchId m_areaId;
  QPointer<qmlbridge::ShapeCollection> m_relevantShapes;
  qmlbridge::MergedShapeCollection* m_favoritedShapes;
  qmlbridge::WrapContainer<std::vector<Favorite*>> m_favorites;
  DeepsearchHost* m_manager;
  bool m_editing = false;
  bool m_modified = false;
  // The post under way and the states it sent.
  DeepsearchTask* m_pendingPost = nullptr;
  std::vector<std::pair<QPointer<Favorite>, Favorite::State>> m_postedStates;
};

} // namespace pistora
