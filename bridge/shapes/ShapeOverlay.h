#pragma once
// Numbered markers over the 3D view: one overlay per shape identifier of a
// list, its screen position following the camera frame by frame. An
// overlay's index is the position of its identifier in the list it was
// made from; identifiers without a shape make no overlay, so indexes may
// skip numbers, and overlay(index) looks an overlay up by that index, never
// by its row.
//
// Threads: the GUI thread only; camera updates arrive as queued copies.

#include "bridge/core/WrapContainer.h"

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
  // Null once the shape is gone.
  ShapeObject* shape() const { return m_shape; }
  int x() const { return m_x; }
  int y() const { return m_y; }
  bool visible() const { return m_visible; }
  bool highlight() const { return m_highlight; }

  void setHighlight(bool highlight);
  // Where the renderer places the shape's marker now; invisible (keeping
  // the last position) when it places none.
  void updatePosition(const Camera& camera);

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

class ShapeOverlayList : public QObject {
  Q_OBJECT
  Q_PROPERTY(QQmlListProperty<qmlbridge::ShapeOverlay> overlays READ overlays NOTIFY changed)
public:
  enum VisualizationType { Numbered = 0, ShapeTypeIcons = 1 };
  Q_ENUM(VisualizationType)

  ShapeOverlayList(QQuickItem* item, ShapeDatabaseIndex* index, QObject* parent);
  ~ShapeOverlayList() override;

  QQmlListProperty<ShapeOverlay> overlays() { return m_overlays.readOnlyProperty(); }
  const std::vector<ShapeOverlay*>& overlayList() const { return m_overlays.items; }
  // The overlay made for the identifier at that position, or null when that
  // identifier had no shape or the position is out of range.
  ShapeOverlay* overlay(int index) const;

  Q_INVOKABLE void clear();
  Q_INVOKABLE void setShapeIds(const QStringList& ids);
  Q_INVOKABLE void setHighlightIndex(int index);

public slots:
  void updatePositions(const Camera& camera);

signals:
  void changed(QPrivateSignal);

private:
  QQuickItem* const m_item;
  QPointer<ShapeDatabaseIndex> m_index;
  WrapContainer<std::vector<ShapeOverlay*>> m_overlays;
};

} // namespace qmlbridge
