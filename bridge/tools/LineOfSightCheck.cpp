/*
 * Turns an observer, a target and a viewer's terrain into a sight state. Setters and the points'
 * change signals go through markDirty(), which queues update(); that runs evaluate(), which writes
 * the occluder results, and then stores the state. Results therefore lag behind a setter until the
 * event loop runs.
 */
#include "bridge/tools/LineOfSightCheck.h"

#include "bridge/core/GeoCoordinate.h"
#include "bridge/tools/SightLine.h"
#include "engine/facade/KorvaneApplication.h"

#include <QMetaObject>

#include <cmath>
#include <stdexcept>

namespace qmlbridge {

LineOfSightCheck::LineOfSightCheck(QObject* parent) : QObject(parent) {}

void LineOfSightCheck::markDirty() {
  m_dirty = true;
  // Every call posts its own event; the first update() to run clears the flag and the others
  // return at once.
  QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
}

void LineOfSightCheck::triggerUpdate() { markDirty(); }

void LineOfSightCheck::updateHack() { markDirty(); }

void LineOfSightCheck::setActive(bool active) {
  if (active == m_active)
    return;
  m_active = active;
  emit activeChanged();
  markDirty();
}

void LineOfSightCheck::setViewer(QObject* viewer) {
  if (!m_viewer.set(viewer))
    return;
  emit viewerChanged();
  markDirty();
}

void LineOfSightCheck::watch(QPointer<GeoCoordinate>& slot, GeoCoordinate* point) {
  if (slot)
    disconnect(slot.data(), nullptr, this, nullptr);
  slot = point;
  if (point)
    connect(point, &GeoCoordinate::changed, this, &LineOfSightCheck::triggerUpdate);
}

void LineOfSightCheck::setObserverPoint(GeoCoordinate* point) {
  if (point == m_observer.data())
    return;
  watch(m_observer, point);
  emit observerPointChanged();
  markDirty();
}

void LineOfSightCheck::setTargetPoint(GeoCoordinate* point) {
  if (point == m_target.data())
    return;
  watch(m_target, point);
  emit targetPointChanged();
  markDirty();
}

void LineOfSightCheck::setObserverHeight(double height) {
  // The negated test refuses NaN along with zero and negative heights.
  if (!(height > 0) || height == m_observerHeight)
    return;
  m_observerHeight = height;
  emit observerHeightChanged();
  markDirty();
}

void LineOfSightCheck::setTargetHeight(double height) {
  if (!(height > 0) || height == m_targetHeight)
    return;
  m_targetHeight = height;
  emit targetHeightChanged();
  markDirty();
}

void LineOfSightCheck::setOccluderPoint(GeoCoordinate* point) {
  if (point == m_occluder.data())
    return;
  // Not watched, unlike the other two points: evaluate() moves this one itself, and listening to
  // it would let a result request the next evaluation.
  m_occluder = point;
  emit occluderPointChanged();
  markDirty();
}

void LineOfSightCheck::update() {
  if (!m_dirty)
    return;
  // Cleared before evaluating, so that a change made by a slot during evaluate() marks the check
  // again and gets its own pass.
  m_dirty = false;
  const State next = evaluate();
  if (next != m_state) {
    m_state = next;
    emit stateChanged();
  }
}

LineOfSightCheck::State LineOfSightCheck::evaluate() {
  // A deleted point reads as null here. The last occluder height and distance stay as they were.
  if (!m_viewer.viewer() || !m_active || !m_observer || !m_observer->valid() || !m_target || !m_target->valid())
    return Inactive;
  // From here on a failure keeps the stored state and queues no retry.
  const std::shared_ptr<KorvaneApplication> application = m_viewer.application();
  if (!application)
    return m_state;
  GeoProcessingAPI* terrain = nullptr;
  try {
    terrain = application->getGeoProcessingAPI();
  } catch (const std::runtime_error&) {
    return m_state;
  }
  if (!terrain)
    return m_state;
  const SightPoint observer{m_observer->lat(), m_observer->lon(), m_observer->height()};
  const SightPoint target{m_target->lat(), m_target->lon(), m_target->height()};
  const std::optional<SightResult> result =
      SightLine::evaluate(*terrain, observer, m_observerHeight, target, m_targetHeight);
  if (!result)
    return m_state;
  m_relativeOccluderDistance = result->relativeOccluderDistance;
  m_occluderHeight = result->occluderHeight;
  if (m_occluder)
    m_occluder->setLatLonHeight(result->occluderLatitude, result->occluderLongitude, result->occluderGround);
  // Sent before update() stores the result, so a directly connected slot still reads the previous
  // state.
  emit updated();
  return m_relativeOccluderDistance < 1 ? Occluded : Visible;
}

} // namespace qmlbridge
