/*
 * Creates the collision service from the leased configuration and geography services and tops up
 * its iso files once the renderer is up. Creation only constructs the object; the files are loaded
 * by delayedInit or by the renderer event, in either order, because paths already loaded are
 * skipped.
 */
#include "engine/navigation/collision/LegacyCollisionAPIProvider.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/navigation/collision/LegacyCollision.h"

LegacyCollisionAPIProvider::LegacyCollisionAPIProvider()
    : SubsystemAPIProvider<LegacyCollisionAPI>("LegacyCollisionAPI", "legacy") {
  addDependency("GeographyAPI");
  addDependency("ConfigurationAPI");
  addOptionalDependency("KorvaneRendererAPI");
}

bool LegacyCollisionAPIProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                                   std::shared_ptr<LegacyCollisionAPI>& out) {
  // Exceptions end here: the message is logged and stored on the subsystem, and the caller sees
  // only false.
  try {
    SubsystemManager* manager = subsystem->getManager();
    std::shared_ptr<ConfigurationAPI> configuration = manager->leaseAPI<ConfigurationAPI>();
    std::shared_ptr<GeographyAPI> geography = manager->leaseAPI<GeographyAPI>();
    if (!configuration || !geography)
      throw std::runtime_error("LegacyCollisionAPI: configuration or geography missing.");
    // The configuration service owns the store and paths referred to here;
    // as a required dependency it outlives this service.
    auto collision = std::make_shared<LegacyCollision>(configuration->getConfiguration(),
                                                       configuration->getPaths(), geography,
                                                       manager->settings());
    // Shares ownership with collision, so the last release destroys a LegacyCollision; the
    // interface's own destructor is protected and cannot be used for that.
    out = std::shared_ptr<LegacyCollisionAPI>(
        collision, static_cast<LegacyCollisionAPI*>(collision.get()));
    return true;
  } catch (const std::exception& e) {
    LOG_ERROR(e.what());
    subsystem->setLastError(e.what());
    return false;
  }
}

void LegacyCollisionAPIProvider::onSubsystemEvent(std::shared_ptr<Subsystem>,
                                                  const std::string& name,
                                                  Subsystem::SubsystemEvent event) {
  // m_api is null when no instance has been created, and then there is nothing to load into.
  if (name != "KorvaneRendererAPI" || event != Subsystem::DependencyInitialized || !m_api)
    return;
  // initializeIsoFields is not part of the interface, hence the cast to the concrete class.
  if (auto* collision = dynamic_cast<LegacyCollision*>(m_api.get()))
    collision->initializeIsoFields();
}

void registerLegacyCollisionAPIProviders() {
  static LegacyCollisionAPIProvider theLegacyCollisionProvider;
}
