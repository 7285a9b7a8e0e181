/*
 * Makes the GeoProcessing service on request from two services leased from the subsystem's
 * manager, and reports failure through the return value and the subsystem's last error.
 */
#include "engine/tracks/GeoProcessingProvider.h"

#include "engine/foundation/framework/Subsystem.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/tracks/GeoProcessing.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"

#include <stdexcept>

GeoProcessingProvider::GeoProcessingProvider()
    : SubsystemAPIProvider<GeoProcessingAPI>("GeoProcessingAPI", "vanilla",
                                             {"GeographyAPI", "LegacyCollisionAPI"}) {}

bool GeoProcessingProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                              std::shared_ptr<GeoProcessingAPI>& out) {
  // No exception leaves this method. Since out is assigned only after both leases succeeded, a
  // failed lease leaves it untouched. Exceptions not derived from std::runtime_error fall to the
  // second handler, which records a fixed text.
  try {
    SubsystemManager* manager = subsystem->getManager();
    std::shared_ptr<GeographyAPI> geography = manager->leaseAPI<GeographyAPI>();
    std::shared_ptr<LegacyCollisionAPI> collision = manager->leaseAPI<LegacyCollisionAPI>();
    out = std::make_shared<GeoProcessing>(geography, collision);
    return true;
  } catch (const std::runtime_error& e) {
    LOG_ERROR(e.what());
    subsystem->setLastError(e.what());
  } catch (...) {
    LOG_ERROR("Unknown exception occured.");
    subsystem->setLastError("Unknown exception occured.");
  }
  return false;
}

void registerGeoProcessingAPIProviders() { static GeoProcessingProvider theGeoProcessingProvider; }
