#include "bridge/shapes/ShapeHighlighter.h"

#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"

#include <vector>

namespace qmlbridge {

ShapeHighlighter::ShapeHighlighter(QObject* parent) : QObject(parent) {}

ShapeHighlighter::~ShapeHighlighter() {
  setPrimary(nullptr);
  setSecondary(nullptr);
  setTertiary(nullptr);
  setShapes(nullptr);
}

void ShapeHighlighter::apply(ShapeObject* shape, bool on) const {
  if (!shape)
    return;
  const QList<QVariant>& values = on ? m_onValues : m_offValues;
  for (int i = 0; i < m_properties.size(); ++i) {
    const QVariant value = i < values.size() ? values[i] : QVariant(on);
    shape->setProperty(m_properties[i].toUtf8().constData(), value);
  }
}

bool ShapeHighlighter::isTarget(ShapeObject* shape) const {
  return shape == m_primary || shape == m_secondary || shape == m_tertiary || (m_shapes && m_shapes->contains(shape));
}

void ShapeHighlighter::setSingle(QPointer<ShapeObject>& slot, ShapeObject* shape,
                                 void (ShapeHighlighter::*changed)()) {
  if (shape == slot)
    return;
  ShapeObject* previous = slot;
  slot = shape;
  emit(this->*changed)();
  if (previous && isTarget(previous)) {
    apply(shape, true);
  } else {
    apply(previous, false);
    apply(shape, true);
  }
}

void ShapeHighlighter::setPrimary(ShapeObject* shape) { setSingle(m_primary, shape, &ShapeHighlighter::primaryChanged); }

void ShapeHighlighter::setSecondary(ShapeObject* shape) {
  setSingle(m_secondary, shape, &ShapeHighlighter::secondaryChanged);
}

void ShapeHighlighter::setTertiary(ShapeObject* shape) {
  setSingle(m_tertiary, shape, &ShapeHighlighter::tertiaryChanged);
}

void ShapeHighlighter::setShapes(ShapeObjectList* shapes) {
  if (shapes == m_shapes)
    return;
  ShapeObjectList* previous = m_shapes;
  if (previous)
    disconnect(previous, nullptr, this, nullptr);
  m_shapes = shapes;
  emit shapesChanged();
  if (previous)
    for (ShapeObject* shape : std::vector<ShapeObject*>(previous->shapes()))
      if (!isTarget(shape))
        apply(shape, false);
  if (shapes) {
    for (ShapeObject* shape : std::vector<ShapeObject*>(shapes->shapes()))
      apply(shape, true);
    connect(shapes, &QAbstractItemModel::modelAboutToBeReset, this, &ShapeHighlighter::processReset);
    connect(shapes, &QAbstractItemModel::rowsAboutToBeRemoved, this, &ShapeHighlighter::processRemove);
    connect(shapes, &QAbstractItemModel::rowsInserted, this, &ShapeHighlighter::processInsert);
  }
}

void ShapeHighlighter::processReset() {
  if (m_shapes)
    for (ShapeObject* shape : std::vector<ShapeObject*>(m_shapes->shapes()))
      apply(shape, false);
}

void ShapeHighlighter::processRemove(const QModelIndex&, int start, int end) {
  if (!m_shapes)
    return;
  for (int row = start; row <= end && row < m_shapes->count(); ++row)
    apply(m_shapes->getShape(row), false);
}

void ShapeHighlighter::processInsert(const QModelIndex&, int start, int end) {
  if (!m_shapes)
    return;
  for (int row = start; row <= end && row < m_shapes->count(); ++row)
    apply(m_shapes->getShape(row), true);
}

void ShapeHighlighter::applyAll(bool on) const {
  apply(m_primary, on);
  apply(m_secondary, on);
  apply(m_tertiary, on);
  if (m_shapes)
    for (ShapeObject* shape : std::vector<ShapeObject*>(m_shapes->shapes()))
      apply(shape, on);
}

template <class T>
void ShapeHighlighter::reconfigure(T& member, const T& value, void (ShapeHighlighter::*changed)()) {
  if (member == value)
    return;
  applyAll(false);
  member = value;
  emit(this->*changed)();
  applyAll(true);
}

void ShapeHighlighter::setProperties(const QStringList& properties) {
  reconfigure(m_properties, properties, &ShapeHighlighter::propertiesChanged);
}

void ShapeHighlighter::setOnValues(const QList<QVariant>& values) {
  reconfigure(m_onValues, values, &ShapeHighlighter::onValuesChanged);
}

void ShapeHighlighter::setOffValues(const QList<QVariant>& values) {
  reconfigure(m_offValues, values, &ShapeHighlighter::offValuesChanged);
}

} // namespace qmlbridge
