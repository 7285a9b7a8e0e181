#include "bridge/shapes/ShapeOverlay.h"

#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeDatabaseIndex.h"
#include "bridge/shapes/ShapeObject.h"
#include "engine/render/Camera.h"

#include <cmath>

namespace qmlbridge {

ShapeOverlay::ShapeOverlay(int index, ShapeObject* shape, QObject* parent)
    : QObject(parent), m_index(index), m_shape(shape) {}

void ShapeOverlay::setHighlight(bool highlight) {
  if (highlight == m_highlight)
    return;
  m_highlight = highlight;
  emit highlightChanged(QPrivateSignal());
}

void ShapeOverlay::updatePosition(const Camera& camera) {
  Vector2<float> position;
  const bool visible = m_shape && m_shape->suggestMarkerPosition(camera, position);
  if (visible != m_visible) {
    m_visible = visible;
    emit visibilityChanged(QPrivateSignal());
  }
  if (!visible)
    return;
  const int x = int(std::lround(position.x));
  const int y = int(std::lround(position.y));
  if (x == m_x && y == m_y)
    return;
  m_x = x;
  m_y = y;
  emit positionChanged(QPrivateSignal());
}

ShapeOverlayList::ShapeOverlayList(QQuickItem* item, ShapeDatabaseIndex* index, QObject* parent)
    : QObject(parent), m_item(item), m_index(index), m_overlays(this) {
  m_overlays.changed = [this] { emit changed(QPrivateSignal()); };
}

ShapeOverlayList::~ShapeOverlayList() = default;

ShapeOverlay* ShapeOverlayList::overlay(int index) const {
  for (ShapeOverlay* overlay : m_overlays.items)
    if (overlay->index() == index)
      return overlay;
  return nullptr;
}

void ShapeOverlayList::clear() {
  for (ShapeOverlay* overlay : m_overlays.items)
    overlay->deleteLater();
  m_overlays.items.clear();
  emit changed(QPrivateSignal());
}

void ShapeOverlayList::setShapeIds(const QStringList& ids) {
  std::vector<ShapeOverlay*> made;
  if (m_index)
    for (int i = 0; i < ids.size(); ++i) {
      ShapeCollection* collection = m_index->find(ids[i]);
      if (collection->shapeCount() > 0)
        made.push_back(new ShapeOverlay(i, collection->shape(0), this));
    }
  for (ShapeOverlay* overlay : m_overlays.items)
    overlay->deleteLater();
  m_overlays.items = std::move(made);
  emit changed(QPrivateSignal());
}

void ShapeOverlayList::setHighlightIndex(int index) {
  for (ShapeOverlay* overlay : m_overlays.items)
    overlay->setHighlight(overlay->index() == index);
}

void ShapeOverlayList::updatePositions(const Camera& camera) {
  for (ShapeOverlay* overlay : m_overlays.items)
    overlay->updatePosition(camera);
}

} // namespace qmlbridge
