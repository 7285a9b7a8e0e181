#pragma once
// The routing service: which precomputed routes lead from one shape to
// another, at which difficulty, and over which shapes. The static routes are
// read once; their mapping onto shapes follows every change of the shapes.
// A routing graph is loaded beside them and kept; no query reads it.
//
// Threads: constructed (and thereby initialized) on the start-up thread.
// Queries and rebuilds after a change of the shapes take the service lock,
// so a rebuild on the shape database's thread never runs under a query.

#include "engine/shapes/routing/MappedRouting.h"
#include "engine/shapes/routing/RoutingGraph.h"
#include "engine/shapes/routing/StaticRouting.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class ConfigurationAPI;
class GeographyAPI;
class GeoProcessingAPI;
class ShapeDatabaseAPI;

class RoutingAPI {
public:
  // The bridge asks for 0 (fastest), 1 (easy), 2 (medium) and 3 (hard); a
  // route matches by equality with its file's difficulty.
  enum Difficulty : std::int32_t { Fastest = 0, Easy = 1, Medium = 2, Hard = 3 };

  struct RouteMetaData {
    double lengthSlope = 0.0;
    double durationSlope = 0.0;
    double lengthLift = 0.0;
    double durationLift = 0.0;
    double lengthBus = 0.0;
    double durationBus = 0.0;
    std::int32_t difficulty = -1;
  };

  using RoutingEdgeProperty = ::RoutingEdgeProperty;

  RoutingAPI(std::shared_ptr<GeoProcessingAPI> geoProcessing, std::shared_ptr<GeographyAPI> geography,
             std::shared_ptr<ConfigurationAPI> configuration, std::shared_ptr<ShapeDatabaseAPI> shapeDatabase);
  ~RoutingAPI();
  RoutingAPI(const RoutingAPI&) = delete;
  RoutingAPI& operator=(const RoutingAPI&) = delete;

  // Done by the constructor; later calls return at once.
  void initialize();

  // Ascending.
  std::vector<std::uint64_t> getSources() const;
  // In recorded order, duplicates kept.
  std::vector<std::uint64_t> getTargets(std::uint64_t source) const;
  bool hasRoute(std::uint64_t source, std::uint64_t target, Difficulty difficulty) const;
  // Zeros and difficulty -1 when there is no such route.
  RouteMetaData getRouteMetaData(std::uint64_t source, std::uint64_t target, Difficulty difficulty) const;
  std::vector<RoutingNS::RoutePart> getRouteParts(std::uint64_t source, std::uint64_t target,
                                                  Difficulty difficulty) const;
  // Empties the four vectors, then one entry per part (InvalidShapeID kept).
  void getRouteParts(std::uint64_t source, std::uint64_t target, Difficulty difficulty,
                     std::vector<std::uint64_t>& shapeIds, std::vector<double>& lengths,
                     std::vector<double>& durations, std::vector<std::pair<double, double>>& heights) const;
  std::vector<RoutingNS::CombinedRoutePart> getCombinedRouteParts(std::uint64_t source, std::uint64_t target,
                                                                  Difficulty difficulty) const;
  // Read from the configuration at every call.
  std::string getNumberAttributeName() const;
  std::string getTypeAttributeName() const;

  // Raised after every rebuild of the mapping.
  boost::signals2::connection connectRoutesChangedSlot(std::function<void()> slot);

  // Reads the graph files; logs every failure and never throws.
  void initializeRoutingGraph();
  void initializeShapeToBaseVertexMapping();
  const RoutingGraph& getRoutingGraph() const { return m_graph; }
  double getMaxFootwalk() const { return m_maxFootwalk; }

private:
  // Re-maps the static routes onto the current shapes.
  void processShapeChange();

  std::string m_mainIdAttribute;
  std::string m_partIdAttribute;
  MappedRouting m_mappedRouting;
  StaticRouting m_staticRouting;
  // Held for the service's life; not called.
  std::shared_ptr<GeoProcessingAPI> m_geoProcessing;
  std::shared_ptr<GeographyAPI> m_geography;
  std::shared_ptr<ConfigurationAPI> m_configuration;
  std::shared_ptr<ShapeDatabaseAPI> m_shapeDatabase;
  struct Signal;
  std::unique_ptr<Signal> m_routesChanged;
  std::atomic<bool> m_initialized{false};
  mutable std::recursive_mutex m_mutex;
  RoutingGraph m_graph;
  double m_maxFootwalk = 0.0;
  // Ended before the members its slot reads go.
  boost::signals2::connection m_shapesChangedConnection;
};
