#pragma once
// Precomputed routes as two XML files give them: which end points each start
// point reaches, and each route by start, end and difficulty with its totals
// and parts. Everything is in the files' identifier texts; MappedRouting
// turns them into shapes.

#include "engine/shapes/routing/RoutePart.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

class Routing {
public:
  struct RouteData {
    std::string source;
    std::string target;
    double lengthSlope = 0.0;
    double durationSlope = 0.0;
    double lengthLift = 0.0;
    double durationLift = 0.0;
    double lengthBus = 0.0;
    double durationBus = 0.0;
    std::int32_t difficulty = 0;
    std::vector<RoutingNS::RoutePart> parts;
  };
  using RouteKey = std::tuple<std::string, std::string, std::int32_t>;

  std::map<std::string, std::vector<std::string>> targets;
  std::map<RouteKey, RouteData> routes;
};

class StaticRouting : public Routing {
public:
  // Loads both documents, targets first; parses them only when both load.
  // Missing elements and attributes read as empty texts and zeros.
  bool open(const boost::filesystem::path& targetsPath, const boost::filesystem::path& routesPath);

  // These add to the tables without emptying them.
  void parseTargets(const pugi::xml_document& document);
  void parseRoutes(const pugi::xml_document& document);
  static void parseRoute(const pugi::xml_node& route, RouteData& routeData);
};
