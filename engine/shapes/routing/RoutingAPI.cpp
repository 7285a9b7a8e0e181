/*
 * Answers queries about static routes in terms of shape ids and keeps those answers in step with
 * the shape database. The constructor reads the settings, loads the static files, maps them to
 * shapes and then loads the routing graph; after that each shape change rebuilds the mapping and
 * raises the routes-changed signal. The mapping and the graph are shared state under one mutex,
 * which must be recursive because the methods here call each other while holding it. Queries
 * return copies, so results stay valid after a rebuild.
 */
#include "engine/shapes/routing/RoutingAPI.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/ini/IniParameter.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"

#include <boost/signals2/signal.hpp>

#include <algorithm>
#include <numeric>
#include <random>

using ini_parameters::IniParameter;

const IniParameter<std::string> SETTING_ROUTING_STATIC_TARGETS_FILE("ROUTING/STATIC_TARGETS_FILE", "");
const IniParameter<std::string> SETTING_ROUTING_STATIC_ROUTES_FILE("ROUTING/STATIC_ROUTES_FILE", "");
const IniParameter<std::string> SETTING_ROUTING_STATIC_SHAPE_MAIN_ID("ROUTING/STATIC_SHAPE_MAIN_ID", "fuk_db_id");
const IniParameter<std::string> SETTING_ROUTING_STATIC_SHAPE_PART_ID("ROUTING/STATIC_SHAPE_PART_ID", "r_id");
const IniParameter<std::string> SETTING_ROUTING_NUMBER_ATTRIBUTE_NAME("ROUTING/NUMBER_ATTRIBUTE_NAME", "");
const IniParameter<std::string> SETTING_ROUTING_TYPE_ATTRIBUTE_NAME("ROUTING/TYPE_ATTRIBUTE_NAME", "");
// The name is given without the gzip suffix: with the defaults, initializeRoutingGraph looks for
// "routing_graph.csv.gz".
const IniParameter<std::string> SETTING_ROUTING_ROUTING_GRAPH_FILENAME("ROUTING/ROUTING_GRAPH_FILENAME",
                                                                       "routing_graph.csv");
const IniParameter<bool> SETTING_ROUTING_ROUTING_GRAPH_FILE_GZIPPED("ROUTING/ROUTING_GRAPH_FILE_GZIPPED", true);
const IniParameter<std::string>
    SETTING_ROUTING_ROUTING_GRAPH_VERTEX_POS_FILENAME("ROUTING/ROUTING_GRAPH_VERTEX_POS_FILENAME",
                                                      "routing_graph_vertex_pos.csv");
const IniParameter<bool>
    SETTING_ROUTING_ROUTING_GRAPH_VERTEX_POS_FILE_GZIPPED("ROUTING/ROUTING_GRAPH_VERTEX_POS_FILE_GZIPPED", true);
const IniParameter<double> SETTING_ROUTING_ROUTING_MAX_FOOTWALK("ROUTING/ROUTING_MAX_FOOTWALK", 500.0);

struct RoutingAPI::Signal {
  boost::signals2::signal<void()> signal;
};

// Members initialise in the order the header declares them, so those that read the configuration
// and shapeDatabase parameters must be declared ahead of those that take these over by move;
// m_maxFootwalk needs m_configuration set already.
RoutingAPI::RoutingAPI(std::shared_ptr<GeoProcessingAPI> geoProcessing, std::shared_ptr<GeographyAPI> geography,
                       std::shared_ptr<ConfigurationAPI> configuration,
                       std::shared_ptr<ShapeDatabaseAPI> shapeDatabase)
    : m_mainIdAttribute(configuration->getConfiguration().get(SETTING_ROUTING_STATIC_SHAPE_MAIN_ID)),
      m_partIdAttribute(configuration->getConfiguration().get(SETTING_ROUTING_STATIC_SHAPE_PART_ID)),
      m_mappedRouting(*shapeDatabase, m_mainIdAttribute, m_partIdAttribute),
      m_geoProcessing(std::move(geoProcessing)), m_geography(std::move(geography)),
      m_configuration(std::move(configuration)), m_shapeDatabase(std::move(shapeDatabase)),
      m_routesChanged(std::make_unique<Signal>()),
      m_maxFootwalk(m_configuration->getConfiguration().get(SETTING_ROUTING_ROUTING_MAX_FOOTWALK)) {
  initialize();
}

RoutingAPI::~RoutingAPI() {
  // The shape database may outlive this service; its signal must not call
  // into a destroyed one.
  m_shapesChangedConnection.disconnect();
}

void RoutingAPI::initialize() {
  // The exchange lets exactly one caller through; a later one returns at once, even if the first
  // is still at work.
  if (m_initialized.exchange(true))
    return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Connected before the first mapping, so that no later change is missed. A change reported from
  // another thread meanwhile waits for the mutex in processShapeChange.
  m_shapesChangedConnection = m_shapeDatabase->connectShapesChangeSlot([this]() { processShapeChange(); });
  const INIFile& settings = m_configuration->getConfiguration();
  m_staticRouting.open(settings.get(SETTING_ROUTING_STATIC_TARGETS_FILE),
                       settings.get(SETTING_ROUTING_STATIC_ROUTES_FILE));
  // Must follow open, since it maps what m_staticRouting holds, and precede the graph, whose
  // reader looks up parts in the mapping made here.
  processShapeChange();
  initializeRoutingGraph();
}

void RoutingAPI::processShapeChange() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The identifier lookups come first because append resolves through them. Both tables are
    // emptied before it, or targets would be listed twice and routes of vanished shapes would
    // remain.
    m_mappedRouting.updateShapes();
    m_mappedRouting.clear();
    m_mappedRouting.clearRoutes();
    m_mappedRouting.append(m_staticRouting);
    // Graph edges keep their part id, so their shape can be looked up afresh without reading the
    // graph files again.
    for (RoutingEdgeProperty& property : m_graph.baseEdgeProperties) {
      const MappedRouting::RouteShapeData shape = m_mappedRouting.getShapeByPart(property.part.partId);
      property.part.shapeId = shape.shapeId;
      property.part.shapeClass = shape.shapeClass;
    }
    initializeShapeToBaseVertexMapping();
  }
  // Raised outside the block, so that on a database change the slots do not run under the lock
  // taken above and may wait for other threads that query this service.
  m_routesChanged->signal();
}

// Ids come in ascending order, the order of the map, and only sources with at least one mapped
// target appear.
std::vector<std::uint64_t> RoutingAPI::getSources() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<std::uint64_t> sources;
  sources.reserve(m_mappedRouting.targetsBySource.size());
  for (const auto& entry : m_mappedRouting.targetsBySource)
    sources.push_back(entry.first);
  return sources;
}

std::vector<std::uint64_t> RoutingAPI::getTargets(std::uint64_t source) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto found = m_mappedRouting.targetsBySource.find(source);
  return found == m_mappedRouting.targetsBySource.end() ? std::vector<std::uint64_t>() : found->second;
}

// The difficulty is part of the key and must match exactly; a route stored for another difficulty
// does not count.
bool RoutingAPI::hasRoute(std::uint64_t source, std::uint64_t target, Difficulty difficulty) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_mappedRouting.routes.count(MappedRouting::RouteKey(source, target, difficulty)) != 0;
}

RoutingAPI::RouteMetaData RoutingAPI::getRouteMetaData(std::uint64_t source, std::uint64_t target,
                                                       Difficulty difficulty) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  RouteMetaData meta;
  const auto found = m_mappedRouting.routes.find(MappedRouting::RouteKey(source, target, difficulty));
  if (found == m_mappedRouting.routes.end())
    return meta;
  const MappedRouting::RouteData& route = found->second;
  meta.lengthSlope = route.lengthSlope;
  meta.durationSlope = route.durationSlope;
  meta.lengthLift = route.lengthLift;
  meta.durationLift = route.durationLift;
  meta.lengthBus = route.lengthBus;
  meta.durationBus = route.durationBus;
  meta.difficulty = route.difficulty;
  return meta;
}

std::vector<RoutingNS::RoutePart> RoutingAPI::getRouteParts(std::uint64_t source, std::uint64_t target,
                                                            Difficulty difficulty) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto found = m_mappedRouting.routes.find(MappedRouting::RouteKey(source, target, difficulty));
  return found == m_mappedRouting.routes.end() ? std::vector<RoutingNS::RoutePart>() : found->second.parts;
}

// The four vectors run in parallel: index i describes the same part in each. They are cleared
// first, so an unknown route leaves them empty. Parts without a shape are kept as InvalidShapeID,
// which holds the indices together. The inner call locks the mutex a second time.
void RoutingAPI::getRouteParts(std::uint64_t source, std::uint64_t target, Difficulty difficulty,
                               std::vector<std::uint64_t>& shapeIds, std::vector<double>& lengths,
                               std::vector<double>& durations,
                               std::vector<std::pair<double, double>>& heights) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  shapeIds.clear();
  lengths.clear();
  durations.clear();
  heights.clear();
  for (const RoutingNS::RoutePart& part : getRouteParts(source, target, difficulty)) {
    shapeIds.push_back(part.shapeId);
    lengths.push_back(part.segmentLength);
    durations.push_back(part.segmentDuration);
    heights.emplace_back(part.startHeight, part.endHeight);
  }
}

// Needs no lock of its own, since it folds the copy that getRouteParts made under the lock.
std::vector<RoutingNS::CombinedRoutePart> RoutingAPI::getCombinedRouteParts(std::uint64_t source,
                                                                            std::uint64_t target,
                                                                            Difficulty difficulty) const {
  return RoutingNS::combineRouteParts(getRouteParts(source, target, difficulty));
}

std::string RoutingAPI::getNumberAttributeName() const {
  return m_configuration->getConfiguration().get(SETTING_ROUTING_NUMBER_ATTRIBUTE_NAME);
}

std::string RoutingAPI::getTypeAttributeName() const {
  return m_configuration->getConfiguration().get(SETTING_ROUTING_TYPE_ATTRIBUTE_NAME);
}

// Slots run synchronously on the thread that reports the shape change. The returned connection is
// the caller's means to disconnect before whatever the slot uses goes away.
boost::signals2::connection RoutingAPI::connectRoutesChangedSlot(std::function<void()> slot) {
  return m_routesChanged->signal.connect(std::move(slot));
}

void RoutingAPI::initializeRoutingGraph() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const INIFile& settings = m_configuration->getConfiguration();
  const boost::filesystem::path folder = m_configuration->getPaths().getPersistentDatasetPath() / "routing";
  const bool edgeGzip = settings.get(SETTING_ROUTING_ROUTING_GRAPH_FILE_GZIPPED);
  const bool vertexGzip = settings.get(SETTING_ROUTING_ROUTING_GRAPH_VERTEX_POS_FILE_GZIPPED);
  const auto name = [&settings](const IniParameter<std::string>& parameter, bool gzip) {
    return settings.get(parameter) + (gzip ? ".gz" : "");
  };
  // Called back by the reader to give a part its shape. It reads m_mappedRouting, which the lock
  // held during load keeps from changing.
  const RoutingGraphReader reader([this](const std::string& partId, RoutingNS::RoutePart& part) {
    const MappedRouting::RouteShapeData shape = m_mappedRouting.getShapeByPart(partId);
    part.shapeId = shape.shapeId;
    part.shapeClass = shape.shapeClass;
  });
  reader.load(folder / name(SETTING_ROUTING_ROUTING_GRAPH_FILENAME, edgeGzip), edgeGzip,
              folder / name(SETTING_ROUTING_ROUTING_GRAPH_VERTEX_POS_FILENAME, vertexGzip), vertexGzip, m_graph);
}

// Gives the sources the numbers 1 to n in random order, drawn anew on each call, so a number must
// not be stored beyond the next shape change. With sources 10, 20, 30 and the shuffle 2, 3, 1, a
// missing shape 20 leaves 10 with 2 and 30 with 1, and 3 goes unused.
void RoutingAPI::initializeShapeToBaseVertexMapping() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<std::uint64_t> numbers(m_mappedRouting.targetsBySource.size());
  std::iota(numbers.begin(), numbers.end(), std::uint64_t(1));
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937_64(std::random_device()()));
  std::size_t i = 0;
  for (const auto& entry : m_mappedRouting.targetsBySource) {
    if (m_shapeDatabase->shapeExists(entry.first))
      m_graph.shapeToBaseVertex[entry.first] = numbers[i];
    // Advances for skipped sources too, so i stays the source's position in the map and below the
    // size of numbers.
    ++i;
  }
}
