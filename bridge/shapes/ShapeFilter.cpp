#include "bridge/shapes/ShapeFilter.h"

#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"

#include <QMetaObject>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace qmlbridge {

ShapeFilter::ShapeFilter(QObject* parent)
    : QObject(parent), m_inside(new ShapeObjectList(this)), m_outside(new ShapeObjectList(this)) {
  m_delayTimer.setSingleShot(true);
  m_delayTimer.setInterval(0);
  connect(&m_delayTimer, &QTimer::timeout, this, &ShapeFilter::updateNow);
}

ShapeFilter::~ShapeFilter() = default;

void ShapeFilter::setDelay(int milliseconds) {
  if (milliseconds == m_delayTimer.interval())
    return;
  m_delayTimer.setInterval(milliseconds);
  emit delayChanged();
}

void ShapeFilter::setShapes(ShapeObjectList* shapes) {
  if (shapes == m_shapes)
    return;
  if (m_shapes)
    disconnect(m_shapes, nullptr, this, nullptr);
  m_inside->clear(false);
  m_outside->clear(false);
  m_shapes = shapes;
  if (shapes) {
    connect(shapes, &QAbstractItemModel::rowsInserted, this, &ShapeFilter::update);
    connect(shapes, &QAbstractItemModel::rowsRemoved, this, &ShapeFilter::update);
    connect(shapes, &QAbstractItemModel::modelReset, this, &ShapeFilter::update);
  }
  emit shapesChanged();
  update();
}

void ShapeFilter::setSort(bool sort) {
  if (sort == m_sort)
    return;
  m_sort = sort;
  emit sortChanged();
  update();
}

bool ShapeFilter::filter(ShapeObject* shape) {
  QVariant decision;
  if (!QMetaObject::invokeMethod(this, "decide", Qt::DirectConnection, Q_RETURN_ARG(QVariant, decision),
                                 Q_ARG(QVariant, QVariant::fromValue<QObject*>(shape))))
    return true;
  return decision.toBool();
}

bool ShapeFilter::less(ShapeObject* a, ShapeObject* b) { return QString::localeAwareCompare(a->name(), b->name()) < 0; }

void ShapeFilter::update() {
  if (m_delayTimer.interval() <= 0)
    updateNow();
  else
    m_delayTimer.start();
}

void ShapeFilter::updateNow() {
  if (!m_shapes)
    return;
  std::vector<ShapeObject*> inside, outside;
  for (ShapeObject* shape : std::vector<ShapeObject*>(m_shapes->shapes()))
    (filter(shape) ? inside : outside).push_back(shape);
  if (m_sort) {
    const auto byName = [this](ShapeObject* a, ShapeObject* b) { return less(a, b); };
    std::stable_sort(inside.begin(), inside.end(), byName);
    std::stable_sort(outside.begin(), outside.end(), byName);
  }
  m_inside->clear(false);
  m_inside->append(inside.begin(), inside.end());
  m_outside->clear(false);
  m_outside->append(outside.begin(), outside.end());
  emit outputChanged();
}

} // namespace qmlbridge
