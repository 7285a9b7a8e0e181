#pragma once
// Numbered markers over the 3D view: one overlay per shape identifier of a
// list, its screen position following the camera frame by frame. An
// overlay's index is the position of its identifier in the list it was
// made from; identifiers without a shape make no overlay, so indexes may
// skip numbers, and overlay(index) looks an overlay up by that index, never
// by its row.
//
// A route may pass the same points thousands of times, so the list offers
// QML a second view, `shownOverlays`: a row only for a marker that can be
// seen (visible, and not lying exactly under a later marker, which covers
// it whole), at most kMaxShownOverlays of them. The pages make an item per
// row; its rows change one by one as markers appear and disappear, so the
// items of the rest stay.
//
// Threads: the GUI thread only; camera updates arrive as queued copies.

#include "bridge/core/WrapContainer.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QStringList>

#include <vector>

class Camera;
class QQuickItem;

namespace qmlbridge {

class ShapeDatabaseIndex;
class ShapeObject;

class ShapeOverlay : public QObject {
  Q_OBJECT
  Q_PROPERTY(int index READ index CONSTANT)
  Q_PROPERTY(qmlbridge::ShapeObject* shape READ shape CONSTANT)
  Q_PROPERTY(int x READ x NOTIFY positionChanged)
  Q_PROPERTY(int y READ y NOTIFY positionChanged)
  Q_PROPERTY(bool visible READ visible NOTIFY visibilityChanged)
  Q_PROPERTY(bool highlight READ highlight NOTIFY highlightChanged)
public:
  ShapeOverlay(int index, ShapeObject* shape, QObject* parent);

  int index() const { return m_index; }
  // Null once the shape is gone. Out of line: a QPointer hands out its
  // object only where the object's class is complete.
  ShapeObject* shape() const;
  int x() const { return m_x; }
  int y() const { return m_y; }
  bool visible() const { return m_visible; }
  bool highlight() const { return m_highlight; }

  void setHighlight(bool highlight);
  // Where the renderer places the shape's marker now; invisible (keeping
  // the last position) when it places none.
  void updatePosition(const Camera& camera);
  // The same with a placement asked for already (the list asks once per
  // shape); returns whether x, y or visible changed.
  bool place(bool visible, float x, float y);

signals:
  void positionChanged(QPrivateSignal);
  void visibilityChanged(QPrivateSignal);
  void highlightChanged(QPrivateSignal);

private:
  const int m_index;
  QPointer<ShapeObject> m_shape;
  int m_x = 600;
  int m_y = 400;
  bool m_visible = true;
  bool m_highlight = false;
};

// The overlays that can be seen, in index order (later ones on top); one
// role, "overlay", the ShapeOverlay itself.
class ShapeOverlayRows : public QAbstractListModel {
  Q_OBJECT
public:
  enum Roles { OverlayRole = Qt::UserRole + 1 };
  explicit ShapeOverlayRows(QObject* parent) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const std::vector<ShapeOverlay*>& rows() const { return m_rows; }
  // All rows replaced (a new list of overlays).
  void reset(std::vector<ShapeOverlay*> rows);
  // To `wanted` (sorted by index like the rows) by removing and inserting
  // runs of rows; rows in both keep their items.
  void update(const std::vector<ShapeOverlay*>& wanted);

private:
  std::vector<ShapeOverlay*> m_rows;
};

class ShapeOverlayList : public QObject {
  Q_OBJECT
  Q_PROPERTY(QQmlListProperty<qmlbridge::ShapeOverlay> overlays READ overlays NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* shownOverlays READ shownOverlays CONSTANT)
public:
  // Beyond this many markers on screen they cover the view; the first in
  // route order are kept (and the highlighted one).
  static constexpr int kMaxShownOverlays = 500;

  enum VisualizationType { Numbered = 0, ShapeTypeIcons = 1 };
  Q_ENUM(VisualizationType)

  ShapeOverlayList(QQuickItem* item, ShapeDatabaseIndex* index, QObject* parent);
  ~ShapeOverlayList() override;

  QQmlListProperty<ShapeOverlay> overlays() { return m_overlays.readOnlyProperty(); }
  const std::vector<ShapeOverlay*>& overlayList() const { return m_overlays.items; }
  // The overlay made for the identifier at that position, or null when that
  // identifier had no shape or the position is out of range.
  ShapeOverlay* overlay(int index) const;
  QAbstractItemModel* shownOverlays() const { return m_shown; }
  const std::vector<ShapeOverlay*>& shownList() const { return m_shown->rows(); }

  Q_INVOKABLE void clear();
  Q_INVOKABLE void setShapeIds(const QStringList& ids);
  Q_INVOKABLE void setHighlightIndex(int index);

public slots:
  void updatePositions(const Camera& camera);

signals:
  void changed(QPrivateSignal);

private:
  // The rows for the overlays as they are placed now.
  std::vector<ShapeOverlay*> wantedRows() const;
  void replaceOverlays(std::vector<ShapeOverlay*> made);

  QQuickItem* const m_item;
  QPointer<ShapeDatabaseIndex> m_index;
  WrapContainer<std::vector<ShapeOverlay*>> m_overlays;
  // The distinct shapes of the overlays, each asked for its marker once a
  // frame, and for each overlay the position of its shape there.
  std::vector<QPointer<ShapeObject>> m_shapes;
  std::vector<int> m_shapeOf;
  ShapeOverlayRows* const m_shown;
};

} // namespace qmlbridge
