/*
 * Builds the routing service over four services leased from the subsystem's manager. The names
 * given to addDependency in the constructor are those of the services createAPIInstance leases, so
 * a change to one list needs the same change in the other.
 */
#include "engine/shapes/routing/RoutingAPIProvider.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"

RoutingAPIProvider::RoutingAPIProvider() : SubsystemAPIProvider<RoutingAPI>("RoutingAPI", "vanilla") {
  addDependency("GeographyAPI");
  addDependency("GeoProcessingAPI");
  addDependency("ConfigurationAPI");
  addDependency("ShapeDatabaseAPI");
}

bool RoutingAPIProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<RoutingAPI>& out) {
  return createCatching(subsystem, true, [&subsystem, &out]() {
    SubsystemManager* manager = subsystem->getManager();
    auto geography = manager->leaseAPI<GeographyAPI>();
    auto geoProcessing = manager->leaseAPI<GeoProcessingAPI>();
    auto configuration = manager->leaseAPI<ConfigurationAPI>();
    auto shapeDatabase = manager->leaseAPI<ShapeDatabaseAPI>();
    // Assigned last, so an exception on the way here leaves the caller's pointer as it was.
    out = std::make_shared<RoutingAPI>(geoProcessing, geography, configuration, shapeDatabase);
    return true;
  });
}

void registerRoutingAPIProviders() { static RoutingAPIProvider theRoutingProvider; }
