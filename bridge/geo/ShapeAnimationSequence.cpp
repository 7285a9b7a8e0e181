/*
 * Builds a flat list of child animations from a list model, two per usable row: child 2k flies to
 * segment k and child 2k + 1 traverses it. Halving a child index therefore gives the segment,
 * which indexes the parallel vectors m_shapes, m_lists and m_rows. Changes of model or role go
 * through update(), which rebuilds both the vectors and the children. Traversal progress comes
 * back through updatePosition() to the position object and the segment signals.
 */
#include "bridge/geo/ShapeAnimationSequence.h"

#include "bridge/core/GeoCoordinate.h"
#include "bridge/geo/FlyTo.h"
#include "bridge/geo/ShapeTraversalAnimation.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"

#include <QAbstractItemModel>

#include <cmath>

namespace qmlbridge {

ShapeAnimationSequence::ShapeAnimationSequence(QObject* parent)
    : KorvaneAnimationSequence(parent), m_position(new GeoCoordinate(this)) {
  // currentShape() is null unless the sequence runs, so its value changes when the run ends as
  // well as when a child starts.
  connect(this, &KorvaneAnimation::canceled, this, &ShapeAnimationSequence::currentShapeChanged);
  connect(this, &KorvaneAnimation::completed, this, &ShapeAnimationSequence::currentShapeChanged);
}

QAbstractItemModel* ShapeAnimationSequence::itemModel() const {
  return qobject_cast<QAbstractItemModel*>(m_model.value<QObject*>());
}

void ShapeAnimationSequence::setModel(const QVariant& model) {
  if (model == m_model)
    return;
  if (QAbstractItemModel* old = itemModel())
    disconnect(old, nullptr, this, nullptr);
  m_model = model;
  emit modelChanged();
  if (QAbstractItemModel* now = itemModel()) {
    connect(now, &QAbstractItemModel::modelReset, this, &ShapeAnimationSequence::update);
    connect(now, &QAbstractItemModel::rowsInserted, this, &ShapeAnimationSequence::update);
    connect(now, &QAbstractItemModel::rowsMoved, this, &ShapeAnimationSequence::update);
    connect(now, &QAbstractItemModel::rowsRemoved, this, &ShapeAnimationSequence::update);
  }
  update();
}

void ShapeAnimationSequence::setShapeProperty(const QString& name) {
  if (name == m_shapeProperty)
    return;
  m_shapeProperty = name;
  emit shapePropertyChanged();
  update();
}

void ShapeAnimationSequence::setSpeed(double speed) {
  if (!(speed != m_speed))
    return;
  m_speed = speed;
  emit speedChanged();
}

void ShapeAnimationSequence::readSegments() {
  m_shapes.clear();
  m_lists.clear();
  m_rows.clear();
  QAbstractItemModel* model = itemModel();
  if (!model)
    return;
  const QHash<int, QByteArray> roles = model->roleNames();
  const int role = roles.key(m_shapeProperty.toUtf8(), -1);
  if (role < 0 || !roles.contains(role))
    return;
  // m_rows keeps the model row because skipped rows shift the numbering: a shape, an empty list
  // and a shape give rows 0 and 2 for segments 0 and 1.
  for (int row = 0; row < model->rowCount(); ++row) {
    QObject* value = model->data(model->index(row, 0), role).value<QObject*>();
    if (auto* shape = qobject_cast<ShapeObject*>(value)) {
      m_shapes.emplace_back(shape);
      m_lists.emplace_back(nullptr);
      m_rows.push_back(row);
    } else if (auto* list = qobject_cast<ShapeObjectList*>(value)) {
      if (list->count() < 1)
        continue;
      m_shapes.emplace_back(nullptr);
      m_lists.emplace_back(list);
      m_rows.push_back(row);
    }
  }
}

void ShapeAnimationSequence::update() {
  // Stopping comes first, while the children that onStop() stops still exist.
  stop();
  clearChildren();
  readSegments();
  for (size_t k = 0; k < m_rows.size(); ++k) {
    auto* flight = new FlyTo(this);
    flight->setViewer(viewer());
    const QVariant target = m_shapes[k] ? QVariant::fromValue<QObject*>(m_shapes[k].data())
                                        : QVariant::fromValue<QObject*>(m_lists[k].data());
    flight->setTarget(target);
    auto* traversal = new ShapeTraversalAnimation(this);
    // The viewer goes in before the shape, because setShape() and setShapes() read the geometry at
    // once and find none without a ready viewer.
    traversal->setViewer(viewer());
    traversal->setSpeed(m_speed);
    if (m_shapes[k])
      traversal->setShape(m_shapes[k].data());
    else
      traversal->setShapes(m_lists[k].data());
    addChild(flight);
    addChild(traversal);
    connect(traversal, &ShapeTraversalAnimation::positionChanged, this, &ShapeAnimationSequence::updatePosition);
  }
}

void ShapeAnimationSequence::onStartedChild(unsigned long index) {
  const size_t segment = index / 2;
  if (segment >= m_rows.size())
    return;
  ShapeObject* shape = m_shapes[segment].data();
  emit segmentStarted(shape, m_rows[segment]);
  emit segmentUpdated(shape, m_rows[segment], 0.0f);
  emit currentShapeChanged();
}

void ShapeAnimationSequence::updatePosition(float t, float x, float y, float z) {
  const size_t segment = currentIndex() / 2;
  if (segment < m_rows.size())
    emit segmentUpdated(m_shapes[segment].data(), m_rows[segment], t);
  m_position->setCartesian(Vector3<float>(x, y, z));
}

ShapeObject* ShapeAnimationSequence::currentShape() const {
  const size_t segment = currentIndex() / 2;
  if (!running() || segment >= m_rows.size())
    return nullptr;
  if (m_shapes[segment])
    return m_shapes[segment].data();
  ShapeObjectList* list = m_lists[segment].data();
  return list && list->count() > 0 ? list->getShape(0) : nullptr;
}

bool ShapeAnimationSequence::onStop() {
  KorvaneAnimationSequence::onStop();
  // After a pause the current index can name the flight while the child that was under way is the
  // traversal, so all children are stopped, not just the current one.
  for (int i = 0; i < childCount(); ++i)
    child(i)->stop();
  return true;
}

// Odd indexes are traversals: paused at child 5, the sequence steps back to child 4, the flight of
// segment 2, while the traversal keeps its own current length and can go on from there.
void ShapeAnimationSequence::onPause() {
  KorvaneAnimationSequence::onPause();
  // Resuming flies back to the segment before the traversal goes on.
  if (currentIndex() % 2 == 1)
    setCurrentIndex(currentIndex() - 1);
}

// The fraction is the share of the traversal to skip: 2.25 starts at child 4, the flight, and
// moves child 5, if 800 m long, to 200 m. Starting the traversal later does not reset that length.
void ShapeAnimationSequence::startAtSegment(double segment) {
  const int a = static_cast<int>(segment);
  startAt(2 * a);
  if (a >= 0 && 2 * a + 1 < childCount()) {
    auto* traversal = static_cast<ShapeTraversalAnimation*>(child(2 * a + 1));
    traversal->setCurrentLength(traversal->length() * (segment - a));
  }
}

} // namespace qmlbridge
