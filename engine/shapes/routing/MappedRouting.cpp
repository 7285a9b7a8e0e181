/*
 * Translates static routes, given as identifier texts, into shape ids. updateShapes builds two
 * lookup maps from the shape database, one by main id and one by part id; the append overloads
 * resolve texts through them and fill targetsBySource and routes. The lookups must therefore be
 * current before anything is appended, and ids appended earlier stay until clear or clearRoutes
 * drops them. Nothing here takes a lock, so callers serialise access themselves.
 */
#include "engine/shapes/routing/MappedRouting.h"

#include "engine/shapes/database/ShapeDatabaseAPI.h"

#include <locale>

namespace {

// Text of spaces alone gives an empty string, as begin then meets end. For "  a b " begin stops at
// 2 and end at 5, which gives "a b".
std::string trimmed(const std::string& text) {
  const std::locale locale;
  std::string::size_type begin = 0;
  std::string::size_type end = text.size();
  while (begin < end && std::isspace(text[begin], locale))
    ++begin;
  while (end > begin && std::isspace(text[end - 1], locale))
    --end;
  return text.substr(begin, end - begin);
}

} // namespace

MappedRouting::MappedRouting(ShapeDatabaseAPI& shapeDatabase, std::string mainIdAttribute,
                             std::string partIdAttribute)
    : m_shapeDatabase(shapeDatabase), m_mainIdAttribute(std::move(mainIdAttribute)),
      m_partIdAttribute(std::move(partIdAttribute)) {}

// Leaves targetsBySource and routes alone: ids in them still stem from the previous read until the
// caller clears them and appends again.
void MappedRouting::updateShapes() {
  shapesByMainId.clear();
  shapesByPartId.clear();
  // Read through the database, which makes no object for a shape that
  // has none: a table of contents declares millions of places, and an
  // object each cost gigabytes at every start.
  const std::vector<std::string> names{m_mainIdAttribute, m_partIdAttribute};
  // One batch read: per shape, a lock, a class and its field mapping cost
  // more than the values at millions of places.
  m_shapeDatabase.readShapesAttributes(
      m_shapeDatabase.filterShapes(FilterExpression()), names,
      [this, &names](const shapedatabase::ShapeId& id, const std::string& shapeClass,
                     const std::vector<ShapeAttribute>& values) {
        if (values.size() != names.size())
          return;
        const bool hasMain = values[0].present;
        const bool hasPart = values[1].present;
        const std::string& mainValue = values[0].value;
        if (hasMain) {
          // Only the key is trimmed: a value " 12 " is filed under "12" while mainId keeps its
          // spaces. Of several shapes with the same key, the last one read wins.
          const std::string key = trimmed(mainValue);
          if (!key.empty())
            shapesByMainId[key] = RouteShapeData{id, shapeClass, mainValue};
        }
        if (hasPart) {
          const std::string key = trimmed(values[1].value);
          if (!key.empty())
            shapesByPartId[key] = RouteShapeData{id, shapeClass, mainValue};
        }
      });
}

void MappedRouting::clear() { targetsBySource.clear(); }

void MappedRouting::clearRoutes() { routes.clear(); }

void MappedRouting::append(const Routing& routing) {
  for (const auto& entry : routing.targets)
    append(entry.first, entry.second);
  for (const auto& entry : routing.routes)
    append(entry.second);
}

// An unknown start drops the whole list, an unknown end only itself. The source's entry is created
// with its first known target, so no source is added without one; repeated ends are kept.
void MappedRouting::append(const std::string& startText, const std::vector<std::string>& endTexts) {
  const auto start = shapesByMainId.find(startText);
  if (start == shapesByMainId.end())
    return;
  for (const std::string& endText : endTexts) {
    const auto end = shapesByMainId.find(endText);
    if (end != shapesByMainId.end())
      targetsBySource[start->second.shapeId].push_back(end->second.shapeId);
  }
}

void MappedRouting::append(const Routing::RouteData& routeData) {
  const auto source = shapesByMainId.find(routeData.source);
  const auto target = shapesByMainId.find(routeData.target);
  if (source == shapesByMainId.end() || target == shapesByMainId.end())
    return;
  RouteData mapped;
  mapped.sourceShapeId = source->second.shapeId;
  mapped.targetShapeId = target->second.shapeId;
  mapped.lengthSlope = routeData.lengthSlope;
  mapped.durationSlope = routeData.durationSlope;
  mapped.lengthLift = routeData.lengthLift;
  mapped.durationLift = routeData.durationLift;
  mapped.lengthBus = routeData.lengthBus;
  mapped.durationBus = routeData.durationBus;
  mapped.difficulty = routeData.difficulty;
  mapped.parts.reserve(routeData.parts.size());
  // A part that no shape carries stays in the list with InvalidShapeID and empty texts, so its
  // length, duration and heights are not lost.
  for (const RoutingNS::RoutePart& part : routeData.parts) {
    RoutingNS::RoutePart out;
    const auto carrier = shapesByPartId.find(part.partId);
    if (carrier != shapesByPartId.end()) {
      out.shapeId = carrier->second.shapeId;
      out.shapeClass = carrier->second.shapeClass;
      out.mainId = carrier->second.mainId;
      out.partId = part.partId;
    }
    out.segmentLength = part.segmentLength;
    out.segmentDuration = part.segmentDuration;
    out.startHeight = part.startHeight;
    out.endHeight = part.endHeight;
    mapped.parts.push_back(std::move(out));
  }
  // The key is built before the move assignment runs, so it reads intact values. A later route
  // with the same ends and difficulty replaces the earlier one.
  routes[RouteKey(mapped.sourceShapeId, mapped.targetShapeId, mapped.difficulty)] = std::move(mapped);
}

MappedRouting::RouteShapeData MappedRouting::getShapeByPart(const std::string& partId) const {
  const auto found = shapesByPartId.find(partId);
  return found == shapesByPartId.end() ? RouteShapeData{} : found->second;
}
