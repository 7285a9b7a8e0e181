#pragma once
// Static routes translated into shapes of the shape database: a shape whose
// main-id attribute carries an identifier text stands for that start or end
// point, one whose part-id attribute carries a part identifier for that part.

#include "engine/shapes/routing/StaticRouting.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

class ShapeDatabaseAPI;

class MappedRouting {
public:
  struct RouteShapeData {
    std::uint64_t shapeId = 0;
    std::string shapeClass;
    // The shape's main-id value, untrimmed.
    std::string mainId;
  };

  struct RouteData {
    std::uint64_t sourceShapeId = 0;
    std::uint64_t targetShapeId = 0;
    double lengthSlope = 0.0;
    double durationSlope = 0.0;
    double lengthLift = 0.0;
    double durationLift = 0.0;
    double lengthBus = 0.0;
    double durationBus = 0.0;
    std::int32_t difficulty = -1;
    std::vector<RoutingNS::RoutePart> parts;
  };
  using RouteKey = std::tuple<std::uint64_t, std::uint64_t, std::int32_t>;

  // The database must outlive this object.
  MappedRouting(ShapeDatabaseAPI& shapeDatabase, std::string mainIdAttribute, std::string partIdAttribute);

  // Re-reads the main and part identifiers of every shape.
  void updateShapes();
  // Empties the targets table only.
  void clear();
  // Empties the routes table, so that routes of shapes that are gone do not
  // linger after a change of the shapes.
  void clearRoutes();

  void append(const Routing& routing);
  void append(const std::string& startText, const std::vector<std::string>& endTexts);
  void append(const Routing::RouteData& routeData);

  // shapeId 0 and empty texts for an unknown part.
  RouteShapeData getShapeByPart(const std::string& partId) const;

  std::map<std::string, RouteShapeData> shapesByMainId;
  std::map<std::string, RouteShapeData> shapesByPartId;
  std::map<std::uint64_t, std::vector<std::uint64_t>> targetsBySource;
  std::map<RouteKey, RouteData> routes;

private:
  ShapeDatabaseAPI& m_shapeDatabase;
  std::string m_mainIdAttribute;
  std::string m_partIdAttribute;
};
