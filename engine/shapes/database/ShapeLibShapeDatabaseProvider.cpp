/*
 * Builds the shape database and offers it to the engine as a subsystem. The constructor names the
 * API, its flavor and the services that have to exist first. createAPIInstance then leases those
 * same services from the subsystem's manager, passes them to a new database and starts it. The
 * registration function holds the single static provider.
 */
#include "engine/shapes/database/ShapeLibShapeDatabaseProvider.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/foundation/network/NetworkAPI.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/interfaces/ServerCommunicationAPI.h"
#include "engine/shapes/database/ShapeLibShapeDatabase.h"

#include <utility>

ShapeLibShapeDatabaseProvider::ShapeLibShapeDatabaseProvider()
    : SubsystemAPIProvider<ShapeDatabaseAPI>("ShapeDatabaseAPI", "shapetoc") {
  // These six names match the six leases in createAPIInstance. A lease added there needs its name
  // here too, or the service may not be up when it is requested.
  addDependency("ConfigurationAPI");
  addDependency("NetworkAPI");
  addDependency("GeographyAPI");
  addDependency("InternationalizationAPI");
  addDependency("KorvaneRendererAPI");
  addDependency("ServerCommunicationAPI");
}

bool ShapeLibShapeDatabaseProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                                      std::shared_ptr<ShapeDatabaseAPI>& out) {
  return createCatching(subsystem, false, [&subsystem, &out]() {
    SubsystemManager* manager = subsystem->getManager();
    auto configuration = manager->leaseAPI<ConfigurationAPI>();
    auto network = manager->leaseAPI<NetworkAPI>();
    auto renderer = manager->leaseAPI<KorvaneRendererAPI>();
    auto geography = manager->leaseAPI<GeographyAPI>();
    auto internationalization = manager->leaseAPI<InternationalizationAPI>();
    auto serverCommunication = manager->leaseAPI<ServerCommunicationAPI>();
    auto database = std::make_shared<ShapeLibShapeDatabase>(configuration, network, geography, renderer,
                                                            internationalization, serverCommunication);
    database->start();
    // Assigned only after start() returns, so a start that throws leaves out as the caller passed
    // it.
    out = std::move(database);
    return true;
  });
}

void registerShapeDatabaseAPIProviders() { static ShapeLibShapeDatabaseProvider theShapeLibProvider; }
