/*
 * Collects the totals and steps of a route and changes them, along with a state, under one
 * recursive mutex. The path is readLeg(), which touches no member, then applyLeg(), which stores
 * the values silently, then markComplete() or markFailed(), which tells listeners. Methods call
 * each other and emit signals while holding the lock, so a slot run directly may call back in.
 */
#include "partner/RoutingData.h"

#include "partner/DeepsearchXml.h"
#include "partner/RouteItems.h"

#include <QDomElement>

namespace pistora {

// The list is a child object and is deleted with this one. It must exist before clear() runs,
// which empties it.
RoutingData::RoutingData(QObject* parent) : QObject(parent), m_items(new RouteItems(this)) { clear(); }

RoutingData::~RoutingData() = default;

RouteLeg RoutingData::readLeg(const QDomElement& element, const BasicDeepsearchId& baseId) {
  RouteLeg leg;
  leg.liftCount = xml::integer(element, "liftsCount");
  leg.slopeCount = xml::integer(element, "slopesCount");
  leg.liftDuration = xml::real(element, "liftsDuration");
  leg.slopeDistance = xml::real(element, "slopesDistance");
  leg.slopeDuration = xml::real(element, "slopesDuration");
  leg.totalDuration = xml::real(element, "totalDuration");
  leg.steps = RouteItems::readSteps(xml::firstChild(element, "snow:routeItems"), baseId);
  return leg;
}

void RoutingData::applyLeg(const RouteLeg& leg, bool append) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Legs add up: two appended legs with 2 and 3 lifts count 5, until clear() returns the totals to
  // zero.
  m_liftCount += leg.liftCount;
  m_slopeCount += leg.slopeCount;
  m_liftDuration += leg.liftDuration;
  m_slopeDistance += leg.slopeDistance;
  m_slopeDuration += leg.slopeDuration;
  m_totalDuration += leg.totalDuration;
  m_items->load(leg.steps, append);
}

bool RoutingData::parse(const QDomElement& element, const BasicDeepsearchId& baseId, bool append) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (element.isNull())
    return false;
  // The argument is read first, so if readLeg() raises, applyLeg() has not begun and totals and
  // steps stay as they were.
  applyLeg(readLeg(element, baseId), append);
  return true;
}

void RoutingData::clear() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_state != Incomplete) {
    m_state = Incomplete;
    emit stateChanged();
  }
  m_liftCount = 0;
  m_slopeCount = 0;
  m_liftDuration = 0.0;
  m_slopeDistance = 0.0;
  m_slopeDuration = 0.0;
  m_totalDuration = 0.0;
  m_items->clear();
  emit changed();
}

void RoutingData::markComplete() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_state == Complete)
    return;
  m_state = Complete;
  emit stateChanged();
  // The totals that applyLeg() stored are announced only here, and items() now gives the list
  // instead of null.
  emit changed();
}

void RoutingData::markFailed() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_state == Failed)
    return;
  m_state = Failed;
  emit stateChanged();
}

RoutingData::State RoutingData::state() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_state;
}

RouteItems* RoutingData::items() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_state == Complete ? m_items : nullptr;
}

// Does not depend on the state: loaded steps are listed here even while items() still gives null.
QStringList RoutingData::routeIds() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_items->getRouteIds();
}

QStringList RoutingData::routePointIds() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_items->getRoutePointIds();
}

} // namespace pistora
