/*
 * Keeps the source and target lists, the selection, the four routes and the current route in step
 * with the routing service and the viewer's shapes. Changes of viewer, sorting, source, target or
 * shapes run updateState, which works down the chain: sources, then targets of the source, then
 * routes between the two, then the route of the chosen difficulty. A change of difficulty only
 * picks among the routes already built. At each step a selection that is no longer offered is
 * cleared before the next step uses it.
 */
#include "bridge/regions/Routing.h"

#include "bridge/core/BridgeViewer.h"
#include "bridge/core/GeoCoordinate.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"

#include <algorithm>
#include <exception>

namespace qmlbridge {

namespace {

// Places by name, in the user's language's order.
bool routingPointBefore(const ShapeObject* a, const ShapeObject* b) {
  return QString::localeAwareCompare(a->name(), b->name()) < 0;
}

} // namespace

Routing::Routing(QObject* parent)
    : QObject(parent), m_sources(this), m_targets(this), m_sourcePosition(new GeoCoordinate(this)),
      m_targetPosition(new GeoCoordinate(this)) {}

// Null when the viewer is destroyed, unset or of another type; callers test for it.
BridgeViewer* Routing::bridgeViewer() const { return dynamic_cast<BridgeViewer*>(m_viewer.data()); }

void Routing::setViewer(QObject* viewer) {
  if (viewer == m_viewer.data())
    return;
  // Without this, shape changes of the former viewer's database would keep triggering updateState.
  disconnect(m_shapesConnection);
  m_viewer = viewer;
  if (BridgeViewer* bridge = bridgeViewer()) {
    if (ShapeDatabase* database = bridge->shapeDatabase())
      m_shapesConnection = connect(database, &ShapeDatabase::shapesChanged, this, &Routing::updateState);
    // The pages that make a routing exist only while the dataset is ready.
    if (KorvaneApplication* application = bridge->datasetReady() ? bridge->heldKorvaneApplication() : nullptr) {
      // Initialized before updateState asks the service for places; a failure is logged and the
      // viewer is still set.
      try {
        application->getRoutingAPI()->initialize();
      } catch (const std::exception& e) {
        LOG_ERROR("routing: the routing service is not available: " << e.what());
      }
    }
  }
  emit viewerChanged();
  updateState();
}

void Routing::setSorted(bool sorted) {
  if (sorted == m_sorted)
    return;
  m_sorted = sorted;
  emit sortedChanged();
  updateState();
}

void Routing::setSource(ShapeObject* source) {
  if (source == m_source.data())
    return;
  m_source = source;
  emit sourceChanged();
  // The position comes first because updateState may find the source is not offered, clear it and
  // reset the position again.
  updatePosition(source, m_sourcePosition);
  updateState();
}

void Routing::setTarget(ShapeObject* target) {
  if (target == m_target.data())
    return;
  m_target = target;
  emit targetChanged();
  updatePosition(target, m_targetPosition);
  updateState();
}

void Routing::setDifficulty(Difficulty difficulty) {
  if (difficulty == m_difficulty)
    return;
  m_difficulty = difficulty;
  emit difficultyChanged();
  updateCurrentRoute();
}

// Needs a viewer that is a BridgeViewer, which updateState has checked. Ids without a shape are
// skipped, and places of equal name keep the service's order.
void Routing::rebuildList(WrapContainer<std::vector<ShapeObject*>>& list, const std::vector<std::uint64_t>& ids) {
  list.items.clear();
  ShapeDatabase* database = bridgeViewer()->shapeDatabase();
  if (database)
    for (std::uint64_t id : ids)
      if (ShapeObject* shape = database->resolve(id))
        list.items.push_back(shape);
  if (m_sorted)
    std::stable_sort(list.items.begin(), list.items.end(), routingPointBefore);
}

void Routing::updateState() {
  BridgeViewer* bridge = bridgeViewer();
  if (!bridge || !bridge->datasetReady() || !bridge->heldKorvaneApplication())
    return;
  RoutingAPI* routing = nullptr;
  try {
    routing = bridge->heldKorvaneApplication()->getRoutingAPI();
  } catch (const std::exception& e) {
    LOG_ERROR("routing: the routing service is not available: " << e.what());
    return;
  }

  rebuildList(m_sources, routing->getSources());
  if (m_source && std::find(m_sources.items.begin(), m_sources.items.end(), m_source.data()) == m_sources.items.end()) {
    m_source = nullptr;
    emit sourceChanged();
    updatePosition(nullptr, m_sourcePosition);
  }
  emit sourcesChanged();

  // Without a source there are no targets, so a target that was set is cleared just below.
  rebuildList(m_targets, m_source ? routing->getTargets(m_source->id()) : std::vector<std::uint64_t>());
  if (m_target && std::find(m_targets.items.begin(), m_targets.items.end(), m_target.data()) == m_targets.items.end()) {
    m_target = nullptr;
    emit targetChanged();
    updatePosition(nullptr, m_targetPosition);
  }
  emit targetsChanged();

  for (Difficulty difficulty : {FastRoute, EasyRoute, MediumRoute, HardRoute})
    rebuildRoute(difficulty);
  emit routesChanged();
  updateCurrentRoute();
}

// The old route is deleted later, as QML may still be bound to it until the change signals arrive.
// The entry stays null if a place is missing or the service has no route.
void Routing::rebuildRoute(Difficulty difficulty) {
  if (Route* previous = m_routes[difficulty])
    previous->deleteLater();
  m_routes[difficulty] = nullptr;
  BridgeViewer* bridge = bridgeViewer();
  if (!bridge || !m_source || !m_target || !bridge->heldKorvaneApplication())
    return;
  RoutingAPI* routing = bridge->heldKorvaneApplication()->getRoutingAPI();
  // The cast relies on both enums using the same numbers.
  const auto key = RoutingAPI::Difficulty(difficulty);
  const std::uint64_t from = m_source->id(), to = m_target->id();
  if (!routing->hasRoute(from, to, key))
    return;
  auto* route = new Route(this);
  m_routes[difficulty] = route;
  route->set(m_source, m_target, routing->getRouteMetaData(from, to, key), routing->getNumberAttributeName(),
             routing->getTypeAttributeName());
  QPointer<QObject> viewer = m_viewer;
  // Start time 0 makes the parts' times count from the start of the trip, not from a time of day.
  route->setParts(
      routing->getCombinedRouteParts(from, to, key),
      [viewer](unsigned long long id) -> ShapeObject* {
        auto* bridge = dynamic_cast<BridgeViewer*>(viewer.data());
        ShapeDatabase* database = bridge ? bridge->shapeDatabase() : nullptr;
        return database ? database->resolve(id) : nullptr;
      },
      0);
}

void Routing::updateCurrentRoute() {
  // The difficulty is an array index, so a number outside the four yields no route instead of a
  // read past the array.
  Route* route = m_difficulty >= FastRoute && m_difficulty <= HardRoute ? m_routes[m_difficulty].data() : nullptr;
  // The former route awaits deferred deletion while its successor is made, so the two addresses
  // differ and the change is noticed.
  if (route == m_currentRoute.data())
    return;
  m_currentRoute = route;
  emit currentRouteChanged();
}

// Uses the shape's first point only, with height 0 if the transformation returns none; anything
// that cannot be worked out resets the coordinate.
void Routing::updatePosition(ShapeObject* shape, GeoCoordinate* coordinate) {
  BridgeViewer* bridge = bridgeViewer();
  KorvaneApplication* application = bridge && bridge->datasetReady() ? bridge->heldKorvaneApplication() : nullptr;
  if (!shape || !application) {
    coordinate->reset();
    return;
  }
  std::string srs;
  const std::vector<Vector3<float>> points = shape->getGeometry(srs);
  std::vector<GeodCoordT<float>> latLons;
  std::vector<float> heights;
  if (points.empty() ||
      !application->getGeographyAPI()->transformProjectedToWGS84(points, srs, latLons, heights) || latLons.empty()) {
    coordinate->reset();
    return;
  }
  coordinate->setLatLonHeight(latLons.front().lat, latLons.front().lon, heights.empty() ? 0.0 : heights.front());
}

} // namespace qmlbridge
