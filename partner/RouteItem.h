#pragma once
// One step of a partner route: a lift ride or a slope from one point to the
// next. RouteItemData is the plain form read from a reply on any thread;
// the identifier objects that the route list shows are made by the list,
// only for the rows a view asks for.

#include "partner/BasicDeepsearchId.h"

#include <QString>

class QDomElement;

namespace pistora {

struct RouteItemData {
  double duration = 0.0;  // minutes; above 0 for a lift ride
  double distance = 0.0;  // metres
  bool significant = false;
  QString shortName;
  QString typeHint;
  QString name;
  QString fromName;
  QString toName;
  BasicDeepsearchId id;      // the lift or slope
  BasicDeepsearchId fromId;  // where the step begins
  BasicDeepsearchId toId;    // where it ends

  // Reads a "snow:routeItem"; the base identifier gives region and area of
  // the three identifiers. Raises std::runtime_error for a null element or
  // a missing "snow:track", "snow:from" or "snow:to".
  static RouteItemData readXml(const QDomElement& element, const BasicDeepsearchId& baseId);
};

struct RouteItem : RouteItemData {
  RouteItem() = default;
  explicit RouteItem(const RouteItemData& data) : RouteItemData(data) {}

  bool isLift() const { return duration > 0; }

  static RouteItem fromData(const RouteItemData& data);
  static RouteItem fromXml(const QDomElement& element, const BasicDeepsearchId& baseId) {
    return fromData(RouteItemData::readXml(element, baseId));
  }
};

} // namespace pistora
