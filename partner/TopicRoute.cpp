/*
 * Builds a themed route from its listing and fills in the steps when the details arrive. The
 * element overloads only read XML into plain values and pass them on, so construction and
 * applyDetails() each have one real implementation. The details load once; after that, further
 * ones are refused.
 */
#include "partner/TopicRoute.h"

#include "partner/DeepsearchXml.h"
#include "partner/Region.h"

#include <QDomElement>
#include <QQmlEngine>

#include <stdexcept>

namespace pistora {
namespace {

QString descriptionOf(const QDomElement& element) { return xml::firstChild(element, "snow:description").text(); }

} // namespace

TopicRouteListing TopicRouteListing::readXml(const QDomElement& element) {
  if (element.isNull())
    throw std::runtime_error("cannot construct a pistora::TopicRoute using a null DOM element");
  return {xml::text(element, "id"), xml::text(element, "name"), descriptionOf(element)};
}

TopicRouteDetails TopicRouteDetails::readXml(const QDomElement& element, const BasicDeepsearchId& routeId) {
  TopicRouteDetails details;
  // Default details carry no route, so applyDetails() cannot complete a route from them.
  if (element.isNull())
    return details;
  details.object = xml::text(element, "id");
  details.description = descriptionOf(element);
  const QDomElement route = xml::firstChild(element, "snow:manualRoute");
  if (!route.isNull())
    details.route = RoutingData::readLeg(route, routeId);
  return details;
}

TopicRoute::TopicRoute(const QDomElement& element, const Region& region, const Area& area, QObject* parent)
    : TopicRoute(TopicRouteListing::readXml(element), region, area, parent) {}

TopicRoute::TopicRoute(const TopicRouteListing& listing, const Region& region, const Area& area, QObject* parent)
    : RoutingData(parent), m_id(BasicDeepsearchId(area.id(), area.id().area(), listing.object), this),
      m_name(listing.name), m_description(listing.description), m_regionName(region.name()),
      m_areaName(area.name()) {
  // m_id is a member, not a heap object of its own, so the QML engine must never delete it.
  QQmlEngine::setObjectOwnership(&m_id, QQmlEngine::CppOwnership);
}

bool TopicRoute::updateDetails(const QDomElement& element) {
  if (m_hasDetails || element.isNull())
    return false;
  return applyDetails(TopicRouteDetails::readXml(element, m_id));
}

bool TopicRoute::applyDetails(const TopicRouteDetails& details) {
  if (m_hasDetails || details.object != m_id.object())
    return false;
  // An empty description does not wipe out the one from the listing.
  if (!details.description.isEmpty() && details.description != m_description) {
    m_description = details.description;
    emit detailsChanged();
  }
  // m_hasDetails stays false here, so later details that do carry a route can still be applied.
  if (!details.route)
    return false;
  // The steps go in before the state turns Complete, since from then on items() hands them out.
  // The second detailsChanged announces hasDetails.
  applyLeg(*details.route, false);
  markComplete();
  m_hasDetails = true;
  emit detailsChanged();
  return true;
}

} // namespace pistora
