/*
 * Builds the track manager service for the subsystem framework. Construction declares the
 * subsystems the service needs; createAPIInstance then leases their APIs from the manager and
 * passes them to a MultiFileTrackManager, whose constructor loads the tracks. An exception on the
 * way becomes a logged error, a last-error text on the subsystem and a false result.
 */
#include "engine/tracks/MultiFileTrackManagerProvider.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/framework/Subsystem.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/interfaces/ServerCommunicationAPI.h"
#include "engine/tracks/MultiFileTrackManager.h"

#include <stdexcept>

namespace {

// The shape database's interface is not known to this library; a required
// dependency has started before us, so its service is taken from its
// subsystem by name instead of by type.
std::shared_ptr<ShapeDatabaseAPI> shapeDatabaseOf(SubsystemManager& manager) {
  std::shared_ptr<Subsystem> subsystem = manager.getSubsystem("ShapeDatabaseAPI");
  // Thrown rather than returned as null, so createAPIInstance reports the reason and builds no
  // track manager.
  if (!subsystem) throw std::runtime_error("API with type id 16ShapeDatabaseAPI not registered.");
  return subsystem->getAPI<ShapeDatabaseAPI>();
}

} // namespace

MultiFileTrackManagerProvider::MultiFileTrackManagerProvider()
    : SubsystemAPIProvider<TrackManagerAPI>("TrackManagerAPI", "vanilla") {
  for (const char* dependency :
       {"ConfigurationAPI", "GeoProcessingAPI", "KorvaneRendererAPI", "GeographyAPI", "ShapeDatabaseAPI"})
    addDependency(dependency);
}

MultiFileTrackManagerProvider::~MultiFileTrackManagerProvider() { m_api.reset(); }

bool MultiFileTrackManagerProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                                      std::shared_ptr<TrackManagerAPI>& out) {
  try {
    SubsystemManager& manager = *subsystem->getManager();
    auto configuration = manager.leaseAPI<ConfigurationAPI>();
    auto renderer = manager.leaseAPI<KorvaneRendererAPI>();
    auto geoprocessing = manager.leaseAPI<GeoProcessingAPI>();
    auto shapeDatabase = shapeDatabaseOf(manager);
    auto geography = manager.leaseAPI<GeographyAPI>();
    // Not a declared dependency: the lease starts it when it has not started.
    auto serverCommunication = manager.leaseAPI<ServerCommunicationAPI>();
    // The caller's pointer is assigned only after the constructor has finished, so a failure
    // leaves it as it was.
    out = std::make_shared<MultiFileTrackManager>(configuration, renderer, geoprocessing, shapeDatabase,
                                                  geography, serverCommunication);
    return true;
  } catch (const std::runtime_error& e) {
    LOG_ERROR(e.what());
    subsystem->setLastError(e.what());
  } catch (...) {
    // Exceptions not derived from std::runtime_error end here and lose their own text, for example
    // the std::invalid_argument thrown for a missing storage.
    LOG_ERROR("Unknown exception occured.");
    subsystem->setLastError("Unknown exception occured.");
  }
  return false;
}

void registerTrackManagerAPIProviders() { static MultiFileTrackManagerProvider theMultiFileProvider; }
