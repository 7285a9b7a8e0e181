/*
 * Flattens the geometry of a shape or a list into one Cartesian polyline with a running length per
 * vertex, and moves a position along it by timer. update() builds m_points and m_lengths in step,
 * so one index serves both. onTimeout() advances through setCurrentLength(), which interpolates
 * the point, emits it and detects the end.
 */
#include "bridge/geo/ShapeTraversalAnimation.h"

#include "bridge/geo/ViewerAccess.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"
#include "engine/geodata/geo/GeographyAPI.h"

#include <algorithm>
#include <string>

namespace qmlbridge {

ShapeTraversalAnimation::ShapeTraversalAnimation(QObject* parent) : KorvaneAnimation(parent) {
  m_timer.setInterval(StepInterval);
  connect(&m_timer, &QTimer::timeout, this, &ShapeTraversalAnimation::onTimeout);
}

ShapeTraversalAnimation::~ShapeTraversalAnimation() = default;

ShapeObject* ShapeTraversalAnimation::shape() const { return m_shape.data(); }
ShapeObjectList* ShapeTraversalAnimation::shapes() const { return m_shapes.data(); }

void ShapeTraversalAnimation::setShape(ShapeObject* shape) {
  if (shape == m_shape.data())
    return;
  m_shape = shape;
  update();
  emit shapeChanged();
}

void ShapeTraversalAnimation::setShapes(ShapeObjectList* shapes) {
  if (shapes == m_shapes.data())
    return;
  m_shapes = shapes;
  update();
  emit shapesChanged();
}

void ShapeTraversalAnimation::setSpeed(double speed) {
  if (!(speed != m_speed))
    return;
  m_speed = speed;
  emit speedChanged();
}

void ShapeTraversalAnimation::appendGeometry(ShapeObject* shape) {
  GeographyAPI* geography = geographyOf(readyApplication(viewer()));
  if (!shape || !geography)
    return;
  std::string srs;
  const std::vector<Vector3<float>> projected = shape->getGeometry(srs);
  std::vector<Vector3<float>> cartesian;
  if (!projected.empty() && geography->transformProjectedToCartesian(projected, srs, cartesian))
    m_points.insert(m_points.end(), cartesian.begin(), cartesian.end());
}

void ShapeTraversalAnimation::update() {
  m_points.clear();
  m_lengths.clear();
  m_length = 0.0f;
  m_currentLength = 0.0f;
  if (!readyApplication(viewer()))
    return;
  if (m_shapes) {
    for (ShapeObject* shape : m_shapes->shapes())
      appendGeometry(shape);
  } else if (m_shape) {
    appendGeometry(m_shape.data());
  }
  // Running lengths from the first vertex: gaps of 3 and 4 m give 0, 3, 7 and a total of 7. The
  // gap between two shapes of a list counts like any other piece.
  float total = 0.0f;
  for (size_t i = 0; i < m_points.size(); ++i) {
    if (i > 0)
      total += (m_points[i] - m_points[i - 1]).length();
    m_lengths.push_back(total);
  }
  m_length = total;
}

bool ShapeTraversalAnimation::onStart() {
  m_timer.start();
  return true;
}

bool ShapeTraversalAnimation::onStop() {
  m_timer.stop();
  return true;
}

void ShapeTraversalAnimation::onPause() { m_timer.stop(); }

void ShapeTraversalAnimation::onResume() { m_timer.start(); }

void ShapeTraversalAnimation::onTimeout() {
  // At 350 m/s a tick adds 50 * 350 / 1000 = 17.5 m. The cap makes the last tick land exactly on
  // the end; a value past it would be refused and the run would not complete.
  setCurrentLength(std::min(double(m_length), double(m_currentLength) + StepInterval * m_speed / 1000.0));
}

void ShapeTraversalAnimation::setCurrentLength(double value) {
  const float x = static_cast<float>(value);
  if (x < 0.0f || x > m_length || x == m_currentLength || m_points.empty())
    return;
  m_currentLength = x;
  emit currentLengthChanged();
  // Finds the first vertex at or beyond x: with lengths 0, 3, 7 and x = 5 that is i = 2, and t =
  // (5 - 3) / (7 - 3) = 0.5 lies halfway between vertices 1 and 2.
  const auto it = std::lower_bound(m_lengths.begin(), m_lengths.end(), x);
  const size_t i = it == m_lengths.end() ? m_points.size() - 1 : size_t(it - m_lengths.begin());
  Vector3<float> p = m_points[i];
  if (i > 0 && m_lengths[i] > m_lengths[i - 1]) {
    const float t = (x - m_lengths[i - 1]) / (m_lengths[i] - m_lengths[i - 1]);
    p = m_points[i - 1] * (1.0f - t) + m_points[i] * t;
  }
  emit positionChanged(m_length > 0.0f ? x / m_length : 0.0f, p.x, p.y, p.z);
  if (x >= m_length) {
    m_timer.stop();
    notifyCompleted();
    // Reset only after the completion notice, so code called directly by it still reads the full
    // length, while the next start begins at zero.
    m_currentLength = 0.0f;
  }
}

} // namespace qmlbridge
