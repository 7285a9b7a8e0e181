#pragma once
// The records the routing service hands out: one part of a route, and a run
// of consecutive parts that belong to the same lift or slope.

#include "engine/geodata/geo/GeodCoord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace RoutingNS {

// No shape; the same value as shapedatabase::InvalidShapeId.
constexpr std::uint64_t InvalidShapeID = ~std::uint64_t(0);

// Latitude then longitude; neither file nor mapping fills it, so it keeps
// the unset value (91, 181).
using GeoPosition = GeodCoordT<float>;

struct RoutePart {
  std::uint64_t shapeId = InvalidShapeID;
  double segmentLength = 0.0;
  double segmentDuration = 0.0;
  GeoPosition startPosition;
  double startHeight = 0.0;
  GeoPosition endPosition;
  double endHeight = 0.0;
  std::string shapeClass;
  std::string mainId;
  std::string partId;
};

class CombinedRoutePart {
public:
  explicit CombinedRoutePart(const RoutePart& part);

  // Joins the part when it belongs to the same main identifier (two empty
  // identifiers are the same); otherwise changes nothing.
  bool combine(const RoutePart& part);

  std::vector<std::uint64_t> shapeIds;
  double length = 0.0;
  double duration = 0.0;
  GeoPosition startPosition;
  double startHeight = 0.0;
  GeoPosition endPosition;
  double endHeight = 0.0;
  std::string shapeClass;
  std::string mainId;
};

// Folds consecutive parts of one main identifier into runs.
std::vector<CombinedRoutePart> combineRouteParts(const std::vector<RoutePart>& parts);

} // namespace RoutingNS
