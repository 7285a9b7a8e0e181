/*
 * Turns the XML of one route step into a plain RouteItemData. readXml takes the figures from the
 * element itself, then names and identifiers from its track, from and to children. Each of these
 * must exist: an exception ends the read, so no half-filled item reaches the caller.
 */
#include "partner/RouteItem.h"

#include "partner/DeepsearchXml.h"

#include <QDomElement>

#include <stdexcept>

namespace pistora {
namespace {

// Throws the caller's text unchanged, so the message tells which of the children was lacking.
QDomElement requiredChild(const QDomElement& element, const char* name, const char* error) {
  QDomElement child = xml::firstChild(element, name);
  if (child.isNull())
    throw std::runtime_error(error);
  return child;
}

} // namespace

RouteItemData RouteItemData::readXml(const QDomElement& element, const BasicDeepsearchId& baseId) {
  if (element.isNull())
    throw std::runtime_error("pistora::RouteItem::fromXml: null element");
  RouteItemData item;
  item.duration = xml::real(element, "duration");
  item.distance = xml::real(element, "distance");
  item.significant = xml::flag(element, "significatn");
  const QDomElement track = requiredChild(element, "snow:track", "pistora::RouteItem::getTrackData: null element");
  item.shortName = xml::text(track, "shortName");
  item.typeHint = xml::text(track, "typeHint");
  item.name = xml::text(track, "name");
  // Only the last part comes from the XML. With a baseId of another area the step's identifiers
  // would point there, and nothing here would notice.
  item.id = BasicDeepsearchId(baseId.region(), baseId.area(), xml::text(track, "id"));
  const QDomElement from = requiredChild(element, "snow:from", "pistora::RouteItem::getFromData: null element");
  item.fromName = xml::text(from, "name");
  item.fromId = BasicDeepsearchId(baseId.region(), baseId.area(), xml::text(from, "id"));
  const QDomElement to = requiredChild(element, "snow:to", "pistora::RouteItem::getToData: null element");
  item.toName = xml::text(to, "name");
  item.toId = BasicDeepsearchId(baseId.region(), baseId.area(), xml::text(to, "id"));
  return item;
}

RouteItem RouteItem::fromData(const RouteItemData& data) { return RouteItem(data); }

} // namespace pistora
