/*
 * Folds a route's parts into runs that share a main identifier, adding up lengths and durations
 * and moving the end forward while the start stays that of the first part.
 */
#include "engine/shapes/routing/RoutePart.h"

namespace RoutingNS {

CombinedRoutePart::CombinedRoutePart(const RoutePart& part)
    : length(part.segmentLength), duration(part.segmentDuration), startPosition(part.startPosition),
      startHeight(part.startHeight), endPosition(part.endPosition), endHeight(part.endHeight),
      shapeClass(part.shapeClass), mainId(part.mainId) {
  if (part.shapeId != InvalidShapeID)
    shapeIds.push_back(part.shapeId);
}

bool CombinedRoutePart::combine(const RoutePart& part) {
  if (part.mainId != mainId)
    return false;
  if (part.shapeId != InvalidShapeID)
    shapeIds.push_back(part.shapeId);
  length += part.segmentLength;
  duration += part.segmentDuration;
  endPosition = part.endPosition;
  endHeight = part.endHeight;
  return true;
}

std::vector<CombinedRoutePart> combineRouteParts(const std::vector<RoutePart>& parts) {
  std::vector<CombinedRoutePart> runs;
  // The empty check must come first, as back() needs an element. Main ids A, A, B, A give three
  // runs, since only the last run is tried.
  for (const RoutePart& part : parts)
    if (runs.empty() || !runs.back().combine(part))
      runs.emplace_back(part);
  return runs;
}

} // namespace RoutingNS
